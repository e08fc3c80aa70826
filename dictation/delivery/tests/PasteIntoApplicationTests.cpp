// The paste into real applications: a private X server with a window manager, the paste target application and
// xterm in processes of their own, and the paster with XTest and the X11 clipboard. The paster runs in a child
// of this test executable on the xcb platform (the suite's own runs use the offscreen one, whose clipboard no
// other process can read).
#include "cleanup/tests/FakeClaude.h"
#include "dictation/delivery/CaptureCompletion.h"
#include "dictation/delivery/DictationTelemetry.h"
#include "dictation/delivery/Paster.h"
#include "dictation/delivery/StopAndProcess.h"
#include "dictation/delivery/tests/DeliveryTestSupport.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/SessionPasteKeys.h"
#include "platform/windows/X11SyntheticKeys.h"
#include "platform/windows/X11Workspace.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"
#include "testing/XTestKeys.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void runUnderX11(const char* childTest, bool needsXterm = false)
{
    if (needsXterm && QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << "xterm is missing";
        GTEST_SKIP() << "xterm is missing";
    }
    test::PrivateXServer server({.windowManager = true});
    if (!server.started()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << qPrintable(server.error());
        GTEST_SKIP() << qPrintable(server.error());
    }
    const test::ChildTestRun run = test::runTestsInChild(QStringLiteral("PasteUnderX11.DISABLED_") + childTest,
        {QStringLiteral("DISPLAY=") + server.display(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
            QStringLiteral("XDG_SESSION_TYPE=x11"), QStringLiteral("GTEST_ALSO_RUN_DISABLED_TESTS=1")});
    ASSERT_TRUE(run.notRun.isEmpty()) << qPrintable(run.notRun);
    test::expectChildPassed(run, 1);
}

// The paster's side, in the child: the session's own X connection, XTest keys and the X11 clipboard.
struct X11Paste {
    X11Paste()
        : display(qEnvironmentVariable("DISPLAY"))
        , workspace(X11Connection::open(nullptr, nullptr))
        , keys(X11Connection::open(nullptr, nullptr))
        , tracker(workspace, ApplicationIdentity::selfBundleId())
        , paster(tracker, keys, clipboard)
    {
        tracker.start();
    }
    bool frontIs(const QString& className)
    {
        return test::waitFor([&] {
            const std::optional<RunningApplication> front = workspace.frontmostApplication();
            return front && front->bundleId == className;
        });
    }
    PasteOutcome paste(const QString& text, const std::optional<QString>& capturedIn)
    {
        std::optional<PasteOutcome> outcome;
        paster.paste(text, capturedIn, [&](PasteOutcome o) { outcome = o; });
        EXPECT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
        return outcome.value_or(PasteOutcome {});
    }

    QString display;
    X11Workspace workspace;
    X11SyntheticKeys keys;
    ClipboardHandoff clipboard;
    PasteTargetTracker tracker;
    Paster paster;
};

} // namespace

TEST(PasteIntoApplication, TheTextLandsInTheFocusedFieldAndTheClipboardComesBack)
{
    runUnderX11("TextField");
}

TEST(PasteIntoApplication, ThePasteKeysWaitWhileTheUserHoldsRightAltAndNeverGoOutAsAltCtrlV)
{
    runUnderX11("HeldRightAlt");
}

TEST(PasteIntoApplication, AStockXtermGetsShiftInsertWithTheTextOnThePrimarySelection)
{
    runUnderX11("Terminal", true);
}

TEST(PasteIntoApplication, ADictationIsCleanedPastedAndKept)
{
    runUnderX11("Dictation");
}

TEST(PasteIntoApplication, ATargetClosedBeforeDeliveryGetsNothingAndNothingGoesElsewhere)
{
    runUnderX11("TargetClosed");
}

TEST(PasteUnderX11, DISABLED_TextField)
{
    X11Paste x;
    ASSERT_TRUE(x.keys.isAvailable()) << qPrintable(x.keys.unavailableReason());
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
    test::PasteTargetProcess editor(x.display, QStringLiteral("Editor"), QStringLiteral("notes.txt"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    ASSERT_TRUE(x.frontIs(QStringLiteral("Editor")));

    const QString text = QStringLiteral("Meet me at the café at nine — bring the notes.");
    const PasteOutcome outcome = x.paste(text, QStringLiteral("Editor"));
    EXPECT_TRUE(outcome.pasted()) << qPrintable(outcome.message);
    EXPECT_EQ(outcome.destination, QStringLiteral("Editor"));
    EXPECT_TRUE(editor.waitForText(text)) << qPrintable(editor.text());
    ASSERT_TRUE(test::waitFor([&] { return x.paster.clipboardRestored().has_value(); }));
    EXPECT_EQ(x.paster.clipboardRestored(), true);
    EXPECT_EQ(editor.clipboard(), QStringLiteral("what the user copied"));
    EXPECT_EQ(editor.text(), text) << "pasted once";
}

// Right Alt held for the next dictation while this one is pasted: the chord would reach the field as Alt+Ctrl+V.
TEST(PasteUnderX11, DISABLED_HeldRightAlt)
{
    X11Paste x;
    test::PasteTargetProcess editor(x.display, QStringLiteral("Editor"), QStringLiteral("notes.txt"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    ASSERT_TRUE(x.frontIs(QStringLiteral("Editor")));
    std::unique_ptr<X11Connection> user = X11Connection::open(nullptr, nullptr);
    ASSERT_TRUE(user);
    const unsigned char rightAlt = user->keycodesFor(0xffea).value(0);
    ASSERT_NE(rightAlt, 0);
    test::postKey(user->connection(), rightAlt, true);
    ASSERT_TRUE(x.keys.userHoldsAModifier());

    const QString text = QStringLiteral("The second press waits.");
    std::optional<PasteOutcome> outcome;
    x.paster.paste(text, QStringLiteral("Editor"), [&](PasteOutcome o) { outcome = o; });
    test::waitFor([&] { return outcome.has_value(); }, 600);
    EXPECT_FALSE(outcome.has_value()) << "the keys went out while right Alt was held";
    EXPECT_EQ(editor.text(), QString());
    test::postKey(user->connection(), rightAlt, false);
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->pasted()) << qPrintable(outcome->message);
    EXPECT_TRUE(editor.waitForText(text)) << qPrintable(editor.text());
}

TEST(PasteUnderX11, DISABLED_Terminal)
{
    X11Paste x;
    const QString out = test::makeTempDir(QStringLiteral("xterm")) + QStringLiteral("/typed");
    QProcess xterm;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    xterm.setProcessEnvironment(environment);
    // The terminal as it comes, with no paste binding of its own; the shell reads each byte as it comes.
    xterm.start(QStringLiteral("xterm"),
        {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(x.frontIs(QStringLiteral("XTerm")));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out); }));

    const QString command = QStringLiteral("git status --short");
    const PasteOutcome outcome = x.paste(command, QStringLiteral("XTerm"));
    EXPECT_TRUE(outcome.pasted()) << qPrintable(outcome.message);
    auto typed = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(test::waitFor([&] { return typed() == command; })) << qPrintable(typed());
    xterm.kill();
    xterm.waitForFinished();
}

TEST(PasteUnderX11, DISABLED_TargetClosed)
{
    X11Paste x;
    test::PasteTargetProcess editor(x.display, QStringLiteral("Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    ASSERT_TRUE(x.frontIs(QStringLiteral("Editor")));
    // The capture began in the editor; then our own window (with a text field of its own) came to the front.
    test::PasteTargetProcess ours(x.display, QStringLiteral("Tollvane"));
    ASSERT_TRUE(ours.started()) << qPrintable(ours.error());
    ASSERT_TRUE(x.frontIs(QStringLiteral("Tollvane")));
    editor.close();
    test::waitFor([&] { return x.workspace.runningApplications(QStringLiteral("Editor")).isEmpty(); });

    const QString text = QStringLiteral("This must not land in the wrong window.");
    const PasteOutcome outcome = x.paste(text, QStringLiteral("Editor"));
    EXPECT_FALSE(outcome.pasted());
    EXPECT_EQ(outcome.message, Paster::originGoneMessage());
    test::waitFor([] { return false; }, 600); // time for any stray keys to arrive
    EXPECT_EQ(ours.text(), QString()) << "nothing was pasted into the window in front";
    EXPECT_EQ(ours.clipboard(), text) << "the text waits on the clipboard";
}

// From the key release on: the finalized transcript of a stopped capture, cleanup through the Claude Code tool
// (the fake one, a real child process), the paste into the editor, the history and the vault note.
TEST(PasteUnderX11, DISABLED_Dictation)
{
    test::FakeClaude fakeClaude;
    test::TestPrefs prefs(fakeClaude.path());
    prefs.set("hasOnboarded", true);
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    prefs.set("vaultFolderPath", vault);
    X11Paste x;
    test::PasteTargetProcess editor(x.display, QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    ASSERT_TRUE(x.frontIs(QStringLiteral("Editor")));

    test::RecordingFeedback feedback;
    CaptureCompletion::Services c;
    c.paster = &x.paster;
    c.workspace = &x.workspace;
    c.feedback = &feedback;
    c.pasteAccess = [&] { return PasteAccess::of(x.keys, false); };
    const QString historyDir = test::makeTempDir(QStringLiteral("history"));
    c.history = DictationHistoryLog {historyDir};
    c.partials = PartialStore {test::makeTempDir(QStringLiteral("partials"))};
    c.spills = AudioSpillStore {c.partials.dir};
    c.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
    CaptureCompletion completion(c);
    DictationTelemetry telemetry(DictationTelemetry::standardServices());
    const std::unique_ptr<ClaudeDictationCleaner> claude = StopAndProcess::claudeToolCleaner();
    StopAndProcess::Services s;
    s.cleanup.claude = claude.get();
    s.completion = &completion;
    s.telemetry = &telemetry;
    s.feedback = &feedback;
    std::optional<DictationCompletionContext> done;
    s.completed = [&](const DictationCompletionContext& context) { done = context; };
    StopAndProcess pipeline(s);

    test::ScriptedCapture capture;
    capture.finalized = {QStringLiteral("um the quarterly numbers are ready for review"), 3};
    capture.facts.dictationSessionID = QStringLiteral("101500-0000abcd");
    capture.facts.captureStartBundleID = QStringLiteral("Editor");
    pipeline.stopAndProcess(capture, true);
    ASSERT_TRUE(test::waitFor([&] { return done.has_value(); }, 20000));

    const QString cleaned = QStringLiteral("The quarterly numbers are ready for review.");
    EXPECT_EQ(done->text, cleaned);
    EXPECT_EQ(done->destination->windowTitle, QStringLiteral("draft.txt — Editor"));
    EXPECT_TRUE(editor.waitForText(cleaned)) << qPrintable(editor.text());
    ASSERT_TRUE(test::waitFor([&] { return feedback.status() == QString::fromUtf8(CaptureCompletion::pastedStatus); }));

    const QList<DictationHistoryRecord> history
        = DictationHistoryLog {historyDir}.allRecords(vaultcrypto::VaultLockState::plaintext());
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().cleanedText, cleaned);
    EXPECT_EQ(history.first().provider, QStringLiteral("claude"));
    auto filed = [&] {
        QDirIterator it(vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(cleaned))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(test::waitFor(filed, 30000)) << "the vault keeps the dictation";
    DictationTelemetry::waitForBackgroundWork();
}
