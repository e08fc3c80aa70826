#include "meetings/callapp/BrowserFamily.h"
#include "meetings/callapp/CallAppMicFollowPlan.h"
#include "meetings/callapp/CallAppSources.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Candidate = CallAppMicFollowPlan::Candidate;

Candidate candidate(const char* bundle, const char* root = nullptr, std::vector<uint32_t> devices = {})
{
    Candidate c;
    if (bundle)
        c.bundleID = QString::fromUtf8(bundle);
    if (root)
        c.appBundleRoot = QString::fromUtf8(root);
    c.inputDeviceIDs = std::move(devices);
    return c;
}

QStringList idsOf(const std::vector<Candidate>& candidates)
{
    QStringList ids;
    for (const Candidate& c : candidates)
        ids << c.bundleID.value_or(QStringLiteral("<none>"));
    return ids;
}

} // namespace

TEST(CallAppSources, ProcessIdsAndFoldersNameTheirCall)
{
    struct Case {
        std::optional<QString> bundle;
        std::optional<QString> root;
        std::optional<CallSource> source;
    };
    const Case cases[] = {
        {QStringLiteral("us.zoom.Zoom"), std::nullopt, CallSource::zoom},
        {QStringLiteral("zoom"), QStringLiteral("/opt/zoom"), CallSource::zoom},
        // A helper of its own name is Zoom's by the folder it runs from.
        {QStringLiteral("ZoomWebviewHost"), QStringLiteral("/opt/zoom"), CallSource::zoom},
        {QStringLiteral("zoomer"), std::nullopt, std::nullopt},
        {QStringLiteral("com.slack.Slack"), std::nullopt, CallSource::slackHuddle},
        {QStringLiteral("slack"), QStringLiteral("/usr/lib/slack"), CallSource::slackHuddle},
        {QStringLiteral("teams-for-linux"), std::nullopt, CallSource::teams},
        {QStringLiteral("Discord"), QStringLiteral("/usr/share/discord"), CallSource::discordCall},
        {std::nullopt, QStringLiteral("/opt/Discord"), CallSource::discordCall},
        // Only the last folder counts: a program nested in another's folder is not that program.
        {std::nullopt, QStringLiteral("/usr/lib/slack/plugins"), std::nullopt},
        {QStringLiteral("chrome"), QStringLiteral("/opt/google/chrome"), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallAppSources::from(c.bundle, c.root), c.source)
            << c.bundle.value_or(QStringLiteral("<none>")).toStdString() << " "
            << c.root.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(BrowserFamily, BrowserIdsAndTheWebKitHelpersWhileTheirBrowserRuns)
{
    struct Case {
        const char* bundle;
        bool anchored;
        std::optional<BrowserFamily> family;
    };
    const Case cases[] = {
        {"chrome", false, BrowserFamily::chrome},
        {"com.google.Chrome", false, BrowserFamily::chrome},
        {"com.google.Chrome.Helper", false, BrowserFamily::chrome},
        {"com.google.Chromex", false, std::nullopt},
        {"chromium", false, BrowserFamily::chrome},
        {"brave", false, BrowserFamily::brave},
        {"msedge", false, BrowserFamily::edge},
        {"org.gnome.Epiphany", false, BrowserFamily::safari},
        {"WebKitWebProcess", false, std::nullopt},
        {"WebKitWebProcess", true, BrowserFamily::safari},
        {"firefox", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserFamilyInfo::from(QString::fromUtf8(c.bundle), c.anchored), c.family)
            << c.bundle << " anchored=" << c.anchored;
}

TEST(CallAppMicFollowPlan, OtherRecordingToolsAreSetAsideOnceEach)
{
    const std::vector<Candidate> candidates = {
        candidate("com.granola.Helper"),
        candidate("AI.KRISP"),
        candidate("ai.krispy"), // continues the family's name without a dot: no family member
        candidate("MyRecorderApp"),
        candidate("com.granola.Helper"),
        candidate("obs"),
        candidate(nullptr, "/opt/recorder"), // no id: never a recording tool
        candidate("zoom"),
    };
    const auto survivors = CallAppMicFollowPlan::callAppProcesses(candidates, std::nullopt, false);
    EXPECT_EQ(idsOf(survivors.candidates),
        (QStringList {QStringLiteral("ai.krispy"), QStringLiteral("<none>"), QStringLiteral("zoom")}));
    EXPECT_EQ(survivors.ignoredRecorders,
        (QStringList {QStringLiteral("com.granola.Helper"), QStringLiteral("AI.KRISP"), QStringLiteral("MyRecorderApp"),
            QStringLiteral("obs")}));
}

TEST(CallAppMicFollowPlan, TheSourceKeepsOnlyItsOwnProcesses)
{
    const std::vector<Candidate> processes = {
        candidate("zoom", "/opt/zoom"),
        candidate("chrome", "/opt/google/chrome"),
        candidate("WebKitWebProcess"),
        candidate(nullptr, "/opt/zoom"),
        candidate(nullptr, "/opt/other"),
        candidate("ZoomWebviewHost", "/opt/zoom"),
    };
    struct Case {
        const char* name;
        std::optional<CallSource> source;
        bool anchored;
        QStringList survivors;
    };
    const Case cases[] = {
        {"no source keeps every process", std::nullopt, false,
            {QStringLiteral("zoom"), QStringLiteral("chrome"), QStringLiteral("WebKitWebProcess"),
                QStringLiteral("<none>"), QStringLiteral("<none>"), QStringLiteral("ZoomWebviewHost")}},
        {"a web meeting keeps the browsers", CallSource::googleMeet, false, {QStringLiteral("chrome")}},
        {"the WebKit helper counts while its browser runs", CallSource::googleMeet, true,
            {QStringLiteral("chrome"), QStringLiteral("WebKitWebProcess")}},
        {"a native call keeps its own processes, by id or folder", CallSource::zoom, false,
            {QStringLiteral("zoom"), QStringLiteral("<none>"), QStringLiteral("ZoomWebviewHost")}},
        {"a call app that is not running keeps nothing", CallSource::teams, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            idsOf(CallAppMicFollowPlan::callAppProcesses(processes, c.source, c.anchored).candidates), c.survivors)
            << c.name;
}

TEST(CallAppMicFollowPlan, ThePlanCarriesEachCallProcessesInputs)
{
    const auto plan = CallAppMicFollowPlan::choose(
        {candidate("zoom", "/opt/zoom", {7}), candidate("com.loom.desktop", nullptr, {3}),
            candidate("ZoomWebviewHost", "/opt/zoom", {})},
        CallSource::zoom, false);
    const std::vector<MeetingInputDevicePolicy::CallProcess> expected
        = {{QStringLiteral("zoom"), {7}}, {QStringLiteral("ZoomWebviewHost"), {}}};
    EXPECT_EQ(plan.callProcesses, expected);
    EXPECT_EQ(plan.ignoredRecorders, QStringList {QStringLiteral("com.loom.desktop")});
}

TEST(CallAppMicFollowPlan, MuteProbeTargetIsTheFirstBrowserAmongTheCallsProcesses)
{
    using Browser = CallAppMicFollowPlan::Browser;
    using Unavailable = CallAppMicFollowPlan::Unavailable;
    const QString reason = QStringLiteral("no in-family browser");
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        std::optional<CallSource> source;
        bool anchored;
        CallAppMicFollowPlan::MuteProbeTarget target;
    };
    const Case cases[] = {
        {"a native call is never probed", {candidate("chrome"), candidate("zoom", "/opt/zoom")}, CallSource::zoom,
            false, Unavailable {QStringLiteral("zoom"), reason}},
        {"nothing survives", {candidate("com.granola")}, CallSource::zoom, false,
            Unavailable {QStringLiteral("none"), reason}},
        {"no source: the first browser, after a native process",
            {candidate("zoom"), candidate("brave"), candidate("chrome")}, std::nullopt, false,
            Browser {QStringLiteral("brave"), BrowserFamily::brave}},
        {"a web meeting in the WebKit browser", {candidate("WebKitWebProcess")}, CallSource::googleMeet, true,
            Browser {QStringLiteral("WebKitWebProcess"), BrowserFamily::safari}},
        {"the WebKit helper without its browser", {candidate("WebKitWebProcess")}, std::nullopt, false,
            Unavailable {QStringLiteral("WebKitWebProcess"), reason}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallAppMicFollowPlan::muteProbeTarget(c.candidates, c.source, c.anchored), c.target) << c.name;
}
