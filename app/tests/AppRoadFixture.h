// The application's own binary on the road a user takes: a private X server with a window manager and a private
// PulseAudio server; the application in a child process with a home of its own; right Alt held through XTest while
// flite speaks into the virtual microphone. Shared by the end-to-end dictation tests.
#pragma once
#include "cleanup/tests/FakeClaude.h"
#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/x11/X11Connection.h"
#include "testing/BuildTree.h"
#include "testing/HeadlessSway.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/PrivateSessionBus.h"
#include "testing/PrivateXServer.h"
#include "testing/SanitizerReport.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"
#include "testing/XTestKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace tollvane::approad {

inline const QString kSentence = QStringLiteral("please send the quarterly report to the marketing team before friday");
inline constexpr unsigned XK_Alt_R = 0xffea;

#define REQUIRE_OR_SKIP(condition, why)                                                                                \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                   \
                FAIL() << (why);                                                                                       \
            GTEST_SKIP() << (why);                                                                                     \
        }                                                                                                              \
    } while (0)

// Right Alt from a client of its own, as another keyboard user would press it.
class RightAlt {
public:
    explicit RightAlt(const QString& display)
    {
        const QByteArray name = display.toUtf8();
        m_x = X11Connection::open(name.constData(), &m_error);
    }
    bool ready() const { return m_x != nullptr; }
    QString error() const { return m_error; }
    void set(bool down) { test::postKey(m_x->connection(), m_x->keycodesFor(XK_Alt_R).value(0), down); }

private:
    std::unique_ptr<X11Connection> m_x;
    QString m_error;
};

// The application's binary with a home of its own, its preferences written before it starts.
class Application {
public:
    // `adjust` changes the environment last (another session bus, another display server).
    Application(const QString& home, const QString& display, const QString& pulseServer, const QJsonObject& prefs,
        const std::function<void(QProcessEnvironment&)>& adjust = {}, const QStringList& arguments = {})
        : m_home(home)
    {
        QDir().mkpath(configDir());
        // No preferences at all: a first start, or a later one that keeps what the run before stored.
        if (!prefs.isEmpty()) {
            QFile file(configDir() + QStringLiteral("/preferences.json"));
            if (file.open(QIODevice::WriteOnly))
                file.write(QJsonDocument(prefs).toJson());
        }
        QProcessEnvironment env = test::homeEnvironment(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (adjust)
            adjust(env);
        // A bus of its own unless `adjust` gave it one; a second start in the session shares it.
        m_bus = test::PrivateSessionBus::unlessNamed(env);
        if (m_bus && !m_bus->isUp())
            ADD_FAILURE() << "no session bus for the application: " << m_bus->error().toStdString();
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(test::buildPath(QStringLiteral(TOLLVANE_APP_EXECUTABLE)), arguments);
    }
    // A second start in the same session, as a link opened from outside starts it: it hands its arguments to
    // this copy and leaves. True when it left normally.
    bool openInRunningCopy(const QStringList& arguments)
    {
        QProcess second;
        second.setProcessEnvironment(m_process.processEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(test::buildPath(QStringLiteral(TOLLVANE_APP_EXECUTABLE)), arguments);
        const bool finished = second.waitForFinished(test::scaledMs(20000));
        const bool clean = test::expectNoSanitizerReport(QString::fromLocal8Bit(second.readAll()), "a second start");
        return finished && clean && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }
    // Another start of the binary in the same session, as a desktop shortcut runs it: its exit code (-1 when it
    // did not finish) and what it printed.
    std::pair<int, QString> runInSession(const QStringList& arguments)
    {
        QProcess second;
        second.setProcessEnvironment(m_process.processEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(test::buildPath(QStringLiteral(TOLLVANE_APP_EXECUTABLE)), arguments);
        const bool done = second.waitForFinished(test::scaledMs(20000)) && second.exitStatus() == QProcess::NormalExit;
        const QString printed = QString::fromLocal8Bit(second.readAll());
        test::expectNoSanitizerReport(printed, "a second start");
        return {done ? second.exitCode() : -1, printed};
    }
    ~Application()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        checkOutput();
    }
    // As the desktop ends a session: a terminate signal, then the wait for the process to end by itself. False when
    // it did not end within `ms`.
    bool terminate(int ms = 20000)
    {
        m_process.terminate();
        const bool ended = m_process.waitForFinished(test::scaledMs(ms));
        checkOutput();
        return ended;
    }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    // What it printed since the last call.
    QString output()
    {
        const QByteArray fresh = m_process.readAll();
        m_output += fresh;
        return QString::fromLocal8Bit(fresh);
    }
    // As the system ends a process it must not outlive: no handler runs, nothing is flushed.
    void killHard()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
        checkOutput();
    }
    QString home() const { return m_home; }
    QString configDir() const { return m_home + QStringLiteral("/.config/Marrowbeck"); }
    QString dataDir() const { return m_home + QStringLiteral("/.local/share/Marrowbeck"); }
    QString partialsDir() const { return dataDir() + QStringLiteral("/partials"); }
    QString log() const
    {
        QFile f(m_home + QStringLiteral("/.local/state/Marrowbeck/Marrowbeck.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool waitUntilLaunched()
    {
        return test::waitFor([&] { return QFile::exists(dataDir() + QStringLiteral("/crash-sentinel")); }, 20000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QList<DictationHistoryRecord> history() const
    {
        return DictationHistoryLog {dataDir()}.allRecords(vaultcrypto::VaultLockState::plaintext());
    }
    // The session ids of the checkpoints on disk: a new one appears once a capture records.
    QStringList checkpoints() const { return QDir(partialsDir()).entryList({QStringLiteral("*.md")}, QDir::Files); }
    // The audio a capture spilled to disk, in samples.
    qsizetype spilledSamples(const QString& sessionID) const
    {
        return AudioSpillStore {partialsDir()}.sampleCount(sessionID);
    }
    QStringList spills() const { return AudioSpillStore {partialsDir()}.list(); }

private:
    // Once the program ended: a sanitizer's report in all it printed fails the road (once).
    void checkOutput()
    {
        if (m_process.state() != QProcess::NotRunning || m_reported)
            return;
        output();
        m_reported = !test::expectNoSanitizerReport(QString::fromLocal8Bit(m_output), "the application");
    }

    QString m_home;
    std::unique_ptr<test::PrivateSessionBus> m_bus; // outlives the process
    QProcess m_process;
    QByteArray m_output; // all it printed that was read
    bool m_reported = false;
};

// Everything one case needs: the servers, the spoken sentence, the application and the key.
class DictationRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        PocketsphinxRecognizer probe;
        REQUIRE_OR_SKIP(
            probe.availableModels().contains(QStringLiteral("en-us")), "pocketsphinx-en-us is not installed");
        x = std::make_unique<test::PrivateXServer>(test::PrivateXServer::Options {.windowManager = true});
        TOLLVANE_START_PRIVATE_X(*x);
        TOLLVANE_START_PRIVATE_PULSE(pulse);
        QString why;
        wav = test::makeTempDir(QStringLiteral("speech")) + QStringLiteral("/sentence.wav");
        REQUIRE_OR_SKIP(test::canSpeak(QStringLiteral("slt"), &why), why.toStdString());
        ASSERT_TRUE(test::speak(sentence(), QStringLiteral("slt"), wav, &why)) << why.toStdString();
        const auto spoken = AudioFileFeed::readWav(wav);
        ASSERT_TRUE(spoken.isOk()) << spoken.error().toStdString();
        sentenceSamples = qsizetype(spoken.value().size());
        key = std::make_unique<RightAlt>(x->display());
        ASSERT_TRUE(key->ready()) << key->error().toStdString();
        vault = test::makeTempDir(QStringLiteral("vault"));
    }
    // What flite says while right Alt is held.
    virtual QString sentence() const { return kSentence; }
    // Whether the delivery said how the paste ended (pasted or not) within `ms`.
    bool deliveryEnded(int ms = 60000) const
    {
        return test::waitFor(
            [&] {
                return app->log().contains(QStringLiteral("⏱ not pasted"))
                    || app->log().contains(QStringLiteral("⏱ paste ("));
            },
            ms);
    }

    void TearDown() override
    {
        if (key && key->ready())
            key->set(false);
    }

    // Onboarded (so the keys are live), the vault set, cleanup on or off.
    void launch(bool cleanup) { launchIn(test::makeTempDir(QStringLiteral("home")), cleanup); }

    // The same, in a given home: a second launch there finds what the first left behind.
    void launchIn(const QString& home, bool cleanup, bool waitForLaunch = true)
    {
        QJsonObject prefs;
        prefs.insert(QStringLiteral("hasOnboarded"), true);
        prefs.insert(QStringLiteral("useClaude"), cleanup);
        prefs.insert(QStringLiteral("vaultFolderPath"), vault);
        prefs.insert(QStringLiteral("claudePath"), fakeClaude.path());
        for (auto it = extraPrefs.begin(); it != extraPrefs.end(); ++it)
            prefs.insert(it.key(), it.value());
        app = std::make_unique<Application>(
            home, x->display(), pulse.serverAddress(), prefs, adjustEnvironment, launchArguments);
        if (waitForLaunch) {
            ASSERT_TRUE(app->waitUntilLaunched()) << app->log().toStdString();
        }
    }

    // Holds right Alt until the capture records (the first presses may only load the model), speaks the
    // sentence, releases once the capture holds it. `whileHeld` runs after the speech, before the release.
    void dictate(const std::function<void()>& whileHeld = {})
    {
        const QString id = pressUntilRecording();
        ASSERT_FALSE(id.isEmpty()) << "the capture never began\n" << app->log().toStdString();
        const qsizetype before = app->spilledSamples(id);
        test::waitFor([] { return false; }, 300);
        QString error;
        ASSERT_TRUE(pulse.play(wav, &error)) << error.toStdString();
        ASSERT_TRUE(waitUntilCaptured(id, before + sentenceSamples + kPauseAfterSpeech)) << app->log().toStdString();
        if (whileHeld)
            whileHeld();
        key->set(false);
    }

    // Launched on headless sway, which has mapped the main window; the bar is a surface on sway's top layer, no
    // window of sway's.
    void launchOnSway(test::HeadlessSway& sway)
    {
        const std::function<void(QProcessEnvironment&)> more = adjustEnvironment;
        adjustEnvironment = [&sway, more](QProcessEnvironment& env) {
            if (more)
                more(env);
            sway.into(env);
        };
        launch(false);
        ASSERT_TRUE(test::waitFor(
            [&] {
                return sway.windowCount(QStringLiteral("tollvane")) >= 1
                    && app->log().contains(QStringLiteral("dictation bar: shown on the compositor's top layer"));
            },
            20000))
            << app->log().toStdString();
        EXPECT_EQ(sway.windowCount(QStringLiteral("tollvane")), 1) << "the bar is no window sway tiles";
    }

    // Speaks the sentence between two `tollvane --dictation toggle` commands, as a bound shortcut would run them;
    // the second once the capture holds the sentence and the pause after it. `whileSpeaking` runs while the sentence
    // plays (the bar listening).
    void dictateByToggle(const std::function<void()>& whileSpeaking = {})
    {
        const auto toggle = [&] {
            const auto [exitCode, said] = app->runInSession({QStringLiteral("--dictation"), QStringLiteral("toggle")});
            EXPECT_EQ(exitCode, 0) << said.toStdString();
        };
        const QStringList before = app->checkpoints();
        toggle();
        QString id;
        ASSERT_TRUE(test::waitFor(
            [&] {
                for (const QString& each : app->checkpoints()) {
                    if (!before.contains(each))
                        id = each.chopped(3);
                }
                return !id.isEmpty();
            },
            30000))
            << "the capture never began\n"
            << app->log().toStdString();
        // Spoken once the microphone's samples flow into the capture.
        qsizetype spilled = app->spilledSamples(id);
        const qsizetype first = spilled;
        ASSERT_TRUE(test::waitFor([&] { return (spilled = app->spilledSamples(id)) > first; }, 30000))
            << app->log().toStdString();
        QString error;
        ASSERT_TRUE(pulse.play(wav, &error)) << error.toStdString();
        if (whileSpeaking)
            whileSpeaking();
        ASSERT_TRUE(waitUntilCaptured(id, spilled + sentenceSamples + kPauseAfterSpeech)) << app->log().toStdString();
        toggle();
    }

    // The pause a speaker leaves before letting go of the key.
    static constexpr qsizetype kPauseAfterSpeech = 16000 * 6 / 10;

    // Waits until the capture `sessionID` holds `samples` samples: its spill trails the microphone by a fraction of a
    // second, so once the spill has them the capture has them too, however slow the machine is.
    bool waitUntilCaptured(const QString& sessionID, qsizetype samples, int timeoutMs = 30000)
    {
        return test::waitFor([&] { return app->spilledSamples(sessionID) >= samples; }, timeoutMs);
    }

    // Holds right Alt until a capture records; its session id (the key stays down), empty when none began.
    QString pressUntilRecording()
    {
        QStringList before = app->checkpoints();
        const auto fresh = [&] {
            for (const QString& id : app->checkpoints()) {
                if (!before.contains(id))
                    return id;
            }
            return QString();
        };
        bool recording = false;
        QString id;
        for (int attempt = 0; attempt < 60 && !recording; ++attempt) {
            key->set(true);
            recording = test::waitFor([&] { return !(id = fresh()).isEmpty(); }, 2000);
            // A press released before its capture began still writes a checkpoint, and drops it at once: only one
            // that stays while the key is held is this capture's.
            if (recording) {
                test::waitFor([] { return false; }, 500);
                recording = app->checkpoints().contains(id);
            }
            if (!recording) {
                key->set(false);
                test::waitFor([] { return false; }, 1000);
                before = app->checkpoints();
            }
        }
        return recording ? id.chopped(3) : QString();
    }

    // The history's record of the dictation, once written.
    std::optional<DictationHistoryRecord> recorded()
    {
        std::optional<DictationHistoryRecord> record;
        test::waitFor(
            [&] {
                const QList<DictationHistoryRecord> all = app->history();
                if (!all.isEmpty())
                    record = all.last();
                return record.has_value();
            },
            30000);
        return record;
    }

    bool vaultHolds(const QString& text) const
    {
        QDirIterator it(vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
                return true;
        }
        return false;
    }

    QJsonObject extraPrefs; // more preferences for the next launch
    std::function<void(QProcessEnvironment&)> adjustEnvironment; // for the next launch
    QStringList launchArguments; // for the next launch (a note to open)
    std::unique_ptr<test::PrivateXServer> x;
    test::PrivatePulseAudio pulse;
    test::FakeClaude fakeClaude;
    QString wav;
    qsizetype sentenceSamples = 0; // the sentence's length at 16 kHz
    QString vault;
    std::unique_ptr<RightAlt> key;
    std::unique_ptr<Application> app;
};

} // namespace tollvane::approad
