// Dictation from end to end with the application's own binary: a private X server with a window manager and a
// private PulseAudio server; the application in a child process with a home of its own; the paste target (or
// xterm) in front; right Alt held through XTest while flite speaks into the virtual microphone; the text read
// back from the field it was pasted into, and the history the application wrote.
#include "cleanup/tests/FakeClaude.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/x11/X11Connection.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/PrivateXServer.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace tollvane;

namespace {

const QString kSentence = QStringLiteral("please send the quarterly report to the marketing team before friday");
constexpr unsigned XK_Alt_R = 0xffea;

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
    void set(bool down)
    {
        const unsigned char code = m_x->keycodesFor(XK_Alt_R).value(0);
        xcb_test_fake_input(
            m_x->connection(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_x->connection());
        std::free(xcb_get_input_focus_reply(m_x->connection(), xcb_get_input_focus(m_x->connection()), nullptr));
    }

private:
    std::unique_ptr<X11Connection> m_x;
    QString m_error;
};

// The application's binary with a home of its own, its preferences written before it starts.
class Application {
public:
    Application(const QString& home, const QString& display, const QString& pulseServer, const QJsonObject& prefs)
        : m_home(home)
    {
        QDir().mkpath(configDir());
        QFile file(configDir() + QStringLiteral("/preferences.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(prefs).toJson());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TOLLVANE_APP_EXECUTABLE));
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
    }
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
    QList<DictationHistoryRecord> history() const
    {
        return DictationHistoryLog {dataDir()}.allRecords(vaultcrypto::VaultLockState::plaintext());
    }
    // The session ids of the checkpoints on disk: a new one appears once a capture records.
    QStringList checkpoints() const
    {
        return QDir(partialsDir()).entryList({QStringLiteral("*.md")}, QDir::Files);
    }

private:
    QString m_home;
    QProcess m_process;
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
        REQUIRE_OR_SKIP(x->started(), x->error().toStdString());
        TOLLVANE_START_PRIVATE_PULSE(pulse);
        QString why;
        wav = test::makeTempDir(QStringLiteral("speech")) + QStringLiteral("/sentence.wav");
        REQUIRE_OR_SKIP(test::canSpeak(QStringLiteral("slt"), &why), why.toStdString());
        ASSERT_TRUE(test::speak(kSentence, QStringLiteral("slt"), wav, &why)) << why.toStdString();
        key = std::make_unique<RightAlt>(x->display());
        ASSERT_TRUE(key->ready()) << key->error().toStdString();
        vault = test::makeTempDir(QStringLiteral("vault"));
    }
    void TearDown() override
    {
        if (key && key->ready())
            key->set(false);
    }

    // Onboarded (so the keys are live), the vault set, cleanup on or off.
    void launch(bool cleanup)
    {
        QJsonObject prefs;
        prefs.insert(QStringLiteral("hasOnboarded"), true);
        prefs.insert(QStringLiteral("useClaude"), cleanup);
        prefs.insert(QStringLiteral("vaultFolderPath"), vault);
        prefs.insert(QStringLiteral("claudePath"), fakeClaude.path());
        app = std::make_unique<Application>(
            test::makeTempDir(QStringLiteral("home")), x->display(), pulse.serverAddress(), prefs);
        ASSERT_TRUE(app->waitUntilLaunched()) << app->log().toStdString();
    }

    // Holds right Alt until the capture records (the first presses may only load the model), speaks the
    // sentence, releases. `whileHeld` runs after the speech, before the release.
    void dictate(const std::function<void()>& whileHeld = {})
    {
        const QStringList before = app->checkpoints();
        bool recording = false;
        for (int attempt = 0; attempt < 60 && !recording; ++attempt) {
            key->set(true);
            recording = test::waitFor([&] { return app->checkpoints().size() > before.size(); }, 2000);
            if (!recording) {
                key->set(false);
                test::waitFor([] { return false; }, 1000);
            }
        }
        ASSERT_TRUE(recording) << "the capture never began\n" << app->log().toStdString();
        test::waitFor([] { return false; }, 300);
        QString error;
        ASSERT_TRUE(pulse.play(wav, &error)) << error.toStdString();
        test::waitFor([] { return false; }, 600); // the last words reach the capture
        if (whileHeld)
            whileHeld();
        key->set(false);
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

    std::unique_ptr<test::PrivateXServer> x;
    test::PrivatePulseAudio pulse;
    test::FakeClaude fakeClaude;
    QString wav;
    QString vault;
    std::unique_ptr<RightAlt> key;
    std::unique_ptr<Application> app;
};

// The field's text once it has settled after the paste.
QString settledText(test::PasteTargetProcess& field, int timeoutMs)
{
    if (!test::waitFor([&] { return !field.text().isEmpty(); }, timeoutMs))
        return {};
    // Settled once two reads half a second apart agree.
    QString last;
    for (int i = 0; i < 10; ++i) {
        test::waitFor([] { return false; }, 500);
        const QString now = field.text();
        if (now == last)
            break;
        last = now;
    }
    return field.text();
}

} // namespace

TEST_F(DictationRoad, TheSpokenSentenceLandsInTheFieldInFrontWithCleanupOffAndOn)
{
    for (const bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup ? "cleanup on" : "cleanup off");
        launch(cleanup);
        test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
        ASSERT_TRUE(editor.started()) << qPrintable(editor.error());

        dictate();
        const QString text = settledText(editor, 60000);
        EXPECT_LE(test::wordErrorRate(kSentence, text), 0.2) << "field: " << text.toStdString() << "\n"
                                                              << app->log().toStdString();
        const std::optional<DictationHistoryRecord> record = recorded();
        ASSERT_TRUE(record.has_value()) << app->log().toStdString();
        EXPECT_LE(test::wordErrorRate(kSentence, record->rawTranscript), 0.2) << record->rawTranscript.toStdString();
        if (cleanup) {
            // The fake tool's cleaning: a capital first letter and a full stop.
            EXPECT_TRUE(text.endsWith(QLatin1Char('.'))) << text.toStdString();
            EXPECT_EQ(record->cleanedText, text);
            EXPECT_FALSE(fakeClaude.calls().isEmpty()) << "the cleanup went through the Claude Code tool";
        } else {
            EXPECT_TRUE(fakeClaude.calls().isEmpty()) << "nothing went to the tool with cleanup off";
        }
        EXPECT_TRUE(test::waitFor([&] { return vaultHolds(text); }, 30000)) << "the vault keeps the dictation";
        EXPECT_TRUE(app->checkpoints().isEmpty()) << "the recovery files go once the text is safe";
        app.reset();
    }
}

TEST_F(DictationRoad, ATerminalInFrontGetsTheSentenceThroughCtrlShiftV)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty(), "xterm is missing");
    launch(false);
    const QString out = test::makeTempDir(QStringLiteral("xterm")) + QStringLiteral("/typed");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x->display());
    xterm.setProcessEnvironment(env);
    // As a user who pastes with Ctrl+Shift+V has the terminal; the shell reads each byte as it comes.
    xterm.start(QStringLiteral("xterm"),
        {QStringLiteral("-xrm"),
            QStringLiteral("XTerm*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)"),
            QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out); }, 10000));
    test::waitFor([] { return false; }, 500); // the window manager gives it the focus

    dictate();
    auto typed = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return !typed().isEmpty(); }, 60000)) << app->log().toStdString();
    test::waitFor([] { return false; }, 500);
    EXPECT_LE(test::wordErrorRate(kSentence, typed()), 0.2) << "typed: " << typed().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("XTerm"))) << app->log().toStdString();
    ASSERT_TRUE(recorded().has_value());
    xterm.kill();
    xterm.waitForFinished();
}

TEST_F(DictationRoad, ATargetClosedBeforeDeliveryGetsNothingAndTheTextStaysOnTheClipboard)
{
    launch(false);
    auto editor = std::make_unique<test::PasteTargetProcess>(x->display(), QStringLiteral("Editor"));
    ASSERT_TRUE(editor->started()) << qPrintable(editor->error());
    std::unique_ptr<test::PasteTargetProcess> other;

    // The capture begins in the editor; before the release the user goes to a window of ours (the window
    // manager names it by our class, as it names the application's own windows) and the editor goes away. A
    // window of ours in front sends the paste back to where the capture began, which is no longer there.
    dictate([&] {
        other = std::make_unique<test::PasteTargetProcess>(x->display(), QStringLiteral("Tollvane"));
        editor->close();
    });
    ASSERT_TRUE(other && other->started()) << (other ? qPrintable(other->error()) : "");
    const std::optional<DictationHistoryRecord> record = recorded();
    ASSERT_TRUE(record.has_value()) << app->log().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, record->rawTranscript), 0.2) << record->rawTranscript.toStdString();
    test::waitFor([] { return false; }, 1000); // time for any stray keys to arrive
    EXPECT_EQ(other->text(), QString()) << "nothing was pasted into the window in front";
    const std::optional<QString> clipboard = other->clipboard();
    ASSERT_TRUE(clipboard.has_value());
    EXPECT_LE(test::wordErrorRate(kSentence, *clipboard), 0.2) << "clipboard: " << clipboard->toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("nothing posted"))) << app->log().toStdString();
}
