// The paste into real applications: a private X server with a window manager, the paste target application and
// xterm in processes of their own, and the paster with XTest and the X11 clipboard. The paster runs in a child
// of this test executable on the xcb platform (the suite's own runs use the offscreen one, whose clipboard no
// other process can read).
#include "dictation/delivery/Paster.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "platform/paste/ClipboardHandoff.h"
#include "platform/windows/X11SyntheticKeys.h"
#include "platform/windows/X11Workspace.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"

#include <QClipboard>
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

TEST(PasteIntoApplication, ATerminalGetsCtrlShiftV)
{
    runUnderX11("Terminal", true);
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

TEST(PasteUnderX11, DISABLED_Terminal)
{
    X11Paste x;
    const QString out = test::makeTempDir(QStringLiteral("xterm")) + QStringLiteral("/typed");
    QProcess xterm;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    xterm.setProcessEnvironment(environment);
    // The terminal as a user who pastes with Ctrl+Shift+V has it; the shell reads each byte as it comes.
    xterm.start(QStringLiteral("xterm"),
        {QStringLiteral("-xrm"), QStringLiteral("XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                                                "insert-selection(CLIPBOARD)"),
            QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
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
    EXPECT_EQ(outcome.message, Paster::onClipboardMessage());
    test::waitFor([] { return false; }, 600); // time for any stray keys to arrive
    EXPECT_EQ(ours.text(), QString()) << "nothing was pasted into the window in front";
    EXPECT_EQ(ours.clipboard(), text) << "the text waits on the clipboard";
}
