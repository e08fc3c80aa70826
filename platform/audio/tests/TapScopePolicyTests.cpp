#include "platform/audio/AudioAppIds.h"
#include "platform/audio/AudioProcessList.h"
#include "platform/audio/TapScopePolicy.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Process = TapScopePolicy::AudioProcess;
const std::optional<QString> ownID = QStringLiteral("tollvane");
const std::optional<QString> ownRoot = QStringLiteral("/opt/tollvane/bin");

Process process(uint32_t id, const char* bundle, bool input, const char* root = nullptr)
{
    Process p;
    p.objectID = id;
    if (bundle)
        p.bundleID = QString::fromUtf8(bundle);
    p.isRunningInput = input;
    if (root)
        p.appBundleRoot = QString::fromUtf8(root);
    return p;
}

AudioProcessList::Client client(uint32_t pid, const char* bundle, const char* executable = "")
{
    return {pid, QString::fromUtf8(bundle), QString::fromUtf8(executable)};
}

} // namespace

TEST(TapScopePolicy, AppRootIsTheExecutablesOwnFolderOnly)
{
    struct Case {
        std::optional<QString> path;
        std::optional<QString> root;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("/opt/zoom/zoom"), QStringLiteral("/opt/zoom")},
        {QStringLiteral("/opt/google/chrome/chrome"), QStringLiteral("/opt/google/chrome")},
        // Folders every program shares would tie unrelated programs into one family.
        {QStringLiteral("/usr/bin/firefox"), std::nullopt},
        {QStringLiteral("/usr/lib/pulseaudio"), std::nullopt},
        {QStringLiteral("/usr/lib/firefox/firefox"), QStringLiteral("/usr/lib/firefox")},
        {QStringLiteral("zoom"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TapScopePolicy::appBundleRoot(c.path), c.root)
            << c.path.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(TapScopePolicy, ScopeOverProcessRecords)
{
    using Scope = TapScopePolicy::TapScope;
    struct Case {
        const char* name;
        std::vector<Process> processes;
        QStringList seeds;
        Scope scope;
        QString fields;
    };
    const Case cases[] = {
        {"the call app and its helper, not the player",
            {process(10, "zoom", true, "/opt/zoom"), process(11, "ZoomWebviewHost", false, "/opt/zoom"),
                process(12, "spotify", false, "/opt/spotify")},
            {QStringLiteral("zoom")}, TapScopePolicy::Include {{10, 11}},
            QStringLiteral("apps=zoom include=zoom,ZoomWebviewHost")},
        {"only this application records: all but the players",
            {process(1, "tollvane", true, "/opt/tollvane/bin"), process(2, "org.videolan.VLC", false)}, {},
            TapScopePolicy::GlobalExclude {{2}}, QStringLiteral("processes=2 exclude=1")},
        {"a player id in other letters is still a player",
            {process(3, "com.Spotify.Client", false), process(4, "Com.spotify.client.Helper", false)}, {},
            TapScopePolicy::GlobalExclude {{3, 4}}, QStringLiteral("processes=2 exclude=2")},
        {"two call apps: both families",
            {process(5, "com.slack.Slack", true), process(6, "zoom", true, "/opt/zoom"),
                process(7, "com.slack.Slack.Helper", false), process(8, "rhythmbox", false)},
            {QStringLiteral("com.slack.Slack"), QStringLiteral("zoom")}, TapScopePolicy::Include {{5, 6, 7}},
            QStringLiteral("apps=zoom include=com.slack.Slack,zoom,com.slack.Slack.Helper")},
        {"the web engine's helpers join while its browser runs",
            {process(20, "WebKitWebProcess", true), process(21, "org.gnome.Epiphany", false),
                process(22, "WebKitNetworkProcess", false), process(23, "vlc", false)},
            {QStringLiteral("WebKitWebProcess")}, TapScopePolicy::Include {{20, 21, 22}},
            QStringLiteral("apps= include=WebKitWebProcess,org.gnome.Epiphany,WebKitNetworkProcess")},
        {"without the browser a helper stands alone",
            {process(20, "WebKitWebProcess", true), process(22, "WebKitNetworkProcess", false)},
            {QStringLiteral("WebKitWebProcess")}, TapScopePolicy::Include {{20}},
            QStringLiteral("apps= include=WebKitWebProcess")},
        {"a recording process with neither id nor root is never heard",
            {process(30, nullptr, true), process(31, "mpv", false)}, {}, TapScopePolicy::GlobalExclude {{31}},
            QStringLiteral("processes=2 exclude=1")},
        {"this application's helpers are never the call app",
            {process(40, "tollvane.helper", true), process(41, "flite", true, "/opt/tollvane/bin"),
                process(42, "call-app", true, "/work/tools")},
            {QStringLiteral("call-app")}, TapScopePolicy::Include {{42}},
            QStringLiteral("apps=tools include=call-app")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TapScopePolicy::meetingAppSeeds(c.processes, ownID, ownRoot), c.seeds) << c.name;
        const auto scope = TapScopePolicy::scope(c.processes, ownID, ownRoot);
        EXPECT_EQ(scope, c.scope) << c.name;
        EXPECT_EQ(TapScopePolicy::logFields(scope, c.processes), c.fields) << c.name;
    }
}

TEST(AudioAppIds, RecorderToolsByFamilyAndFragment)
{
    struct Case {
        const char* id;
        bool recorder;
    };
    const Case cases[]
        = {{"com.granola.app", true}, {"AI.KRISP", true}, {"ai.krispy", false}, {"com.obsproject.Studio", true},
            {"org.gnome.SoundRecorder", true}, {"MyNotetaker", true}, {"zoom", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(AudioAppIds::isRecorder(QString::fromUtf8(c.id)), c.recorder) << c.id;
    EXPECT_FALSE(AudioAppIds::isRecorder(std::nullopt));
}

TEST(AudioProcessList, RecordsEachProcessOnceWithTheInputsItRecords)
{
    // Source 9 is a sink's monitor: recording it is hearing the speakers, not capturing input.
    const auto list = AudioProcessList::from({client(10, "zoom", "/opt/zoom/zoom"), client(0, "ghost")},
        {{4, client(10, "zoom", "/opt/zoom/zoom")}, {4, client(10, "zoom")}, {2, client(10, "zoom")},
            {9, client(20, "obs")}, {3, client(0, "ghost")}},
        {9});
    ASSERT_EQ(list.processes.size(), 2u);
    EXPECT_EQ(list.processes[0], (Process {10, QStringLiteral("zoom"), true, QStringLiteral("/opt/zoom")}));
    EXPECT_EQ(list.processes[1], (Process {20, QStringLiteral("obs"), false, std::nullopt}));
    EXPECT_EQ(list.inputDevicesByObjectID, (std::map<uint32_t, std::vector<uint32_t>> {{10, {4, 2}}}));
}
