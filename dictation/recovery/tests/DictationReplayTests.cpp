#include "diagnostics/MarrowbeckLog.h"
#include "dictation/recovery/DictationReplay.h"
#include "dictation/recovery/WAVEncoder.h"
#include "dictation/recovery/tests/RecoveryTestFiles.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;
using Gate = DictationReplayGate;

namespace {

QString reasonOf(const Gate::Decision& decision)
{
    if (std::holds_alternative<Gate::Ignore>(decision))
        return QStringLiteral("ignore");
    if (const auto* run = std::get_if<Gate::Run>(&decision))
        return QStringLiteral("run ") + run->request.file
            + (run->request.holdSeconds ? QStringLiteral(" hold=%1").arg(*run->request.holdSeconds) : QString());
    return Gate::rejectLine(std::get<Gate::Reject>(decision).reason);
}

} // namespace

TEST(DictationReplayGate, RecognisesOnlyItsOwnURL)
{
    EXPECT_TRUE(Gate::isReplayURL(QUrl(QStringLiteral("tollvane://DEBUG/replay-dictation?file=/tmp/a.wav"))));
    EXPECT_TRUE(Gate::isReplayURL(QUrl(QStringLiteral("TollVane://debug/replay-dictation"))));
    EXPECT_FALSE(Gate::isReplayURL(QUrl(QStringLiteral("tollvane://debug/Replay-Dictation"))));
    EXPECT_FALSE(Gate::isReplayURL(QUrl(QStringLiteral("tollvane:/replay-dictation"))));
    EXPECT_FALSE(Gate::isReplayURL(QUrl(QStringLiteral("https://debug/replay-dictation"))));
}

TEST(DictationReplayGate, DecidesInOrderAndOnlyForFilesInTheApplicationsFolders)
{
    const QString app = test::makeTempDir(QStringLiteral("app-support"));
    const QString outside = test::makeTempDir(QStringLiteral("elsewhere"));
    const QString inside = app + QStringLiteral("/take1.wav");
    QFile(inside).open(QIODevice::WriteOnly);
    QFile(outside + QStringLiteral("/x.wav")).open(QIODevice::WriteOnly);
    // A link inside the folder that points out of it is outside.
    QFile::link(outside + QStringLiteral("/x.wav"), app + QStringLiteral("/link.wav"));
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    const QString base = QStringLiteral("tollvane://debug/replay-dictation");
    const QString prefix = QStringLiteral("dictation replay: ignored, ");
    struct Case {
        QString query;
        bool enabled;
        QString expected;
    };
    const QList<Case> cases {
        {QStringLiteral("?file=") + inside, false, prefix + "DebugDictationReplayEnabled is off"},
        {QString(), false, prefix + "DebugDictationReplayEnabled is off"},
        {QString(), true, prefix + "no file parameter"},
        {QStringLiteral("?file="), true, prefix + "no file parameter"},
        {QStringLiteral("?file"), true, prefix + "no file parameter"},
        {QStringLiteral("?file=a.wav"), true, prefix + "file must be an absolute path"},
        {QStringLiteral("?file=") + inside + "&hold=0", true,
            prefix + "hold must be a number of seconds above 0 and at most 120"},
        {QStringLiteral("?file=") + inside + "&hold=-1", true,
            prefix + "hold must be a number of seconds above 0 and at most 120"},
        {QStringLiteral("?file=") + inside + "&hold=121", true,
            prefix + "hold must be a number of seconds above 0 and at most 120"},
        {QStringLiteral("?file=") + inside + "&hold=abc", true,
            prefix + "hold must be a number of seconds above 0 and at most 120"},
        {QStringLiteral("?file=") + inside + "&hold=%205", true,
            prefix + "hold must be a number of seconds above 0 and at most 120"},
        {QStringLiteral("?file=") + inside + "&hold=", true,
            prefix + "hold must be a number of seconds above 0 and at most 120"},
        {QStringLiteral("?file=") + inside + "&hold=inf", true,
            prefix + "hold must be a number of seconds above 0 and at most 120"},
        {QStringLiteral("?file=") + app + "/missing.wav&hold=abc", true,
            prefix + "hold must be a number of seconds above 0 and at most 120"},
        {QStringLiteral("?file=") + app + "/missing.wav", true, prefix + "file not found"},
        {QStringLiteral("?file=") + outside + "/x.wav", true,
            prefix + "file must lie inside the application's own folders"},
        {QStringLiteral("?file=") + app + "/../" + QFileInfo(outside).fileName() + "/x.wav", true,
            prefix + "file must lie inside the application's own folders"},
        {QStringLiteral("?file=") + app + "/link.wav", true,
            prefix + "file must lie inside the application's own folders"},
        {QStringLiteral("?file=/etc/passwd"), true, prefix + "file must lie inside the application's own folders"},
        {QStringLiteral("?file=") + inside + "&hold=120", true, "run " + inside + " hold=120"},
        {QStringLiteral("?file=") + inside + "&hold=0.5", true, "run " + inside + " hold=0.5"},
        {QStringLiteral("?file=") + inside + "&hold", true, "run " + inside},
        {QStringLiteral("?file=") + inside, true, "run " + inside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(reasonOf(Gate::decide(QUrl(base + c.query), c.enabled, exists, {app})), c.expected);
    }
    EXPECT_EQ(reasonOf(Gate::decide(QUrl(QStringLiteral("tollvane://other/x")), true, exists, {app})), "ignore");
}

TEST(DictationReplayState, StaysLiveFromArmingUntilDisarmedOrExpired)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    DictationReplayState state([&] { return now; });
    EXPECT_FALSE(state.isLive());
    EXPECT_EQ(state.beginCapture(), std::nullopt);
    state.arm({0.5f, 0.25f}, 2.0);
    EXPECT_TRUE(state.isLive());
    const auto armed = state.beginCapture();
    ASSERT_TRUE(armed);
    EXPECT_EQ(armed->samples, (std::vector<float> {0.5f, 0.25f}));
    EXPECT_EQ(state.beginCapture(), std::nullopt); // taken once
    EXPECT_TRUE(state.isLive());
    now = now.addMSecs(61999);
    EXPECT_TRUE(state.isLive());
    now = now.addMSecs(1);
    EXPECT_FALSE(state.isLive());
    state.arm({1.0f}, 1.0);
    state.disarm();
    EXPECT_FALSE(state.isLive());
    EXPECT_EQ(state.beginCapture(), std::nullopt);
}

TEST(DictationReplayPacing, CutsOrPadsToTheHoldInBuffersOf1600)
{
    const std::vector<float> threeSeconds(48000, 0.5f);
    const auto held = DictationReplayPacing::buffers(threeSeconds, 3.4);
    ASSERT_EQ(held.size(), 34u);
    for (size_t i = 30; i < 34; ++i)
        EXPECT_EQ(held[i], std::vector<float>(1600, 0.0f));
    EXPECT_EQ(held[29], std::vector<float>(1600, 0.5f));
    EXPECT_EQ(DictationReplayPacing::buffers(threeSeconds, 1.0).size(), 10u);
    const auto ragged = DictationReplayPacing::buffers(std::vector<float>(100, 1.0f), 0.1001);
    ASSERT_EQ(ragged.size(), 2u);
    EXPECT_EQ(ragged[1][1], 0.0f);
    EXPECT_EQ(ragged[1][0], 0.0f);
    EXPECT_EQ(DictationReplayOutput::doneLine(812, 57),
        QStringLiteral("dictation replay: done paste_ready_ms=812 text_chars=57"));
}

TEST(DictationReplayWav, ReadsAStereo48kFileAsTheMeanResampledTo16k)
{
    const QString dir = test::makeTempDir(QStringLiteral("replay-wav"));
    const QString mono = dir + QStringLiteral("/mono.wav");
    const QString stereo = dir + QStringLiteral("/stereo.wav");
    QFile file(mono);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*WAVEncoder::encode(QList<float>(48000, 0.5f), 48000));
    file.close();
    QString why;
    // Left 0.5, right silence: the mean is 0.25.
    ASSERT_TRUE(test::sox({mono, stereo, QStringLiteral("remix"), QStringLiteral("1"), QStringLiteral("0")}, &why))
        << why.toStdString();
    const auto loaded = DictationReplayWav::load(stereo);
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(loaded));
    const auto& samples = std::get<std::vector<float>>(loaded);
    EXPECT_NEAR(double(samples.size()), 16000.0, 64.0);
    EXPECT_NEAR(samples[8000], 0.25f, 0.01f);
    const auto missing = DictationReplayWav::load(dir + QStringLiteral("/none.wav"));
    ASSERT_TRUE(std::holds_alternative<DictationReplayWav::LoadError>(missing));
    EXPECT_EQ(
        DictationReplayWav::errorName(std::get<DictationReplayWav::LoadError>(missing)), QStringLiteral("unreadable"));
}

namespace {

// The dictation controller is not built yet; this stands in for its busy flag and push-to-talk events.
class FakeController final : public DictationReplayController {
public:
    bool busy = false;
    int busyLooksLeft = 0; // stays busy for this many looks after the release
    QStringList events;
    DictationReplayState* state = nullptr;
    bool isRecordingOrProcessing() const override
    {
        if (busyLooksLeft > 0) {
            --const_cast<FakeController*>(this)->busyLooksLeft;
            return true;
        }
        return busy;
    }
    void pushToTalkPressed() override
    {
        events.append(QStringLiteral("press"));
        if (state) {
            const auto armed = state->beginCapture();
            events.append(QStringLiteral("captured %1").arg(armed ? armed->samples.size() : 0));
        }
    }
    void pushToTalkReleased() override { events.append(QStringLiteral("release")); }
};

} // namespace

TEST(DictationReplayRunner, PressesHoldsReleasesWaitsAndDisarms)
{
    const QString wav = test::makeTempDir(QStringLiteral("replay-run")) + QStringLiteral("/take.wav");
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*WAVEncoder::encode(QList<float>(3200, 0.1f), 16000));
    file.close();

    DictationReplayState state;
    FakeController controller;
    controller.state = &state;
    QStringList log;
    bool done = false;
    DictationReplayRunner::Timing fast {20, 10, 121};
    controller.busyLooksLeft = 0;
    DictationReplayRunner::run(
        {wav, 0.05}, controller, state, [&](const QString& l) { log.append(l); }, fast, [&] { done = true; });
    controller.busyLooksLeft = 3; // the session processes for a few looks after the release
    ASSERT_TRUE(test::waitFor([&] { return done; }, 5000));
    EXPECT_EQ(controller.events, QStringList({"press", "captured 3200", "release"}));
    EXPECT_EQ(log, QStringList {"dictation replay: press"});
    EXPECT_FALSE(state.isLive());

    log.clear();
    done = false;
    controller.busy = true;
    DictationReplayRunner::run(
        {wav, std::nullopt}, controller, state, [&](const QString& l) { log.append(l); }, fast, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(log, QStringList {"dictation replay: ignored, a dictation is already running"});

    controller.busy = false;
    log.clear();
    done = false;
    DictationReplayRunner::run(
        {wav + QStringLiteral(".gone"), std::nullopt}, controller, state, [&](const QString& l) { log.append(l); },
        fast, [&] { done = true; });
    ASSERT_TRUE(test::waitFor([&] { return done; }, 5000));
    EXPECT_EQ(log, QStringList {"dictation replay: ignored, could not read " + wav + ".gone (unreadable)"});
    EXPECT_FALSE(state.isLive());
}

TEST(DictationReplayRunner, HandleLogsTheRefusalWhileThePreferenceIsOff)
{
    Prefs::d().remove(QString::fromLatin1(DictationReplayGate::preferenceKey));
    FakeController controller;
    DictationReplayRunner::handle(
        QUrl(QStringLiteral("tollvane://debug/replay-dictation?file=/tmp/a.wav")), controller);
    DictationReplayRunner::handle(QUrl(QStringLiteral("tollvane://debug/other")), controller);
    MarrowbeckLog::flush();
    const QByteArray log = test::readAll(MarrowbeckLog::url());
    EXPECT_TRUE(log.contains("dictation replay: ignored, DebugDictationReplayEnabled is off"));
    EXPECT_TRUE(controller.events.isEmpty());
}
