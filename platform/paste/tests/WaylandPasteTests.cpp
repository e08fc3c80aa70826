// The paste layer in a Wayland session: headless sway with a Qt text client in front; the clipboard held through
// the compositor's data-control, the keys through its virtual keyboard, wl-clipboard as another program that reads
// and copies.
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/PasteChords.h"
#include "platform/paste/SessionPasteKeys.h"
#include "testing/HeadlessKWin.h"
#include "testing/HeadlessSway.h"
#include "testing/TestEnv.h"
#include "testing/WaylandTerminal.h"
#include "testing/WaylandTextClient.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// wl-paste's answer, our connection served meanwhile; none when it failed.
std::optional<QString> pasted(const QString& socket, const QStringList& arguments = {})
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("wl-paste"), QStringList {QStringLiteral("--no-newline")} + arguments);
    if (!test::waitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The user's copy as wl-copy makes it, into the clipboard or the primary selection.
bool copied(const QString& socket, const QString& text, bool primary = false)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("wl-copy"), (primary ? QStringList {QStringLiteral("--primary")} : QStringList()) << text);
    return test::waitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000) && tool.exitCode() == 0;
}

} // namespace

class WaylandPaste : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOLLVANE_START_HEADLESS_SWAY(sway);
        if (QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty()) {
            if (test::HeadlessSway::mustRun())
                FAIL() << "wl-clipboard is not installed";
            GTEST_SKIP() << "wl-clipboard is not installed";
        }
        session = std::make_unique<test::HeadlessSway::InSession>(sway);
    }
    test::HeadlessSway sway;
    std::unique_ptr<test::HeadlessSway::InSession> session;
};

TEST_F(WaylandPaste, TheHeldTextIsOnTheCompositorsClipboardAndThePreviousComesBackAfterARead)
{
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway.socket());
    copy.setProcessEnvironment(env);
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("copied before")});
    ASSERT_TRUE(copy.waitForFinished(5000));
    ASSERT_EQ(pasted(sway.socket()), QStringLiteral("copied before"));

    ClipboardHandoff handoff;
    EXPECT_EQ(handoff.holderName(), QStringLiteral("the compositor's data-control clipboard"));
    handoff.hold(QStringLiteral("dictated"));
    EXPECT_EQ(pasted(sway.socket()), QStringLiteral("dictated"));
    EXPECT_EQ(handoff.readCount(), 0) << "a read before the keys is nobody's paste";
    // Marked for Plasma's clipboard history, which then keeps no copy on disk.
    EXPECT_TRUE(pasted(sway.socket(), {QStringLiteral("--list-types")})
                    .value_or(QString())
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("x-kde-passwordManagerHint")));
    std::optional<bool> restored;
    handoff.restoreAfterRead(5000, [&](bool r) { restored = r; });
    // The history asking for the mark is no paste.
    EXPECT_EQ(pasted(sway.socket(), {QStringLiteral("--type"), QStringLiteral("x-kde-passwordManagerHint")}),
        QStringLiteral("secret"));
    EXPECT_EQ(handoff.readCount(), 0);
    EXPECT_EQ(pasted(sway.socket()), QStringLiteral("dictated")); // this read stands for the target's
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(restored, true);
    EXPECT_EQ(handoff.readCount(), 1);
    EXPECT_EQ(pasted(sway.socket()), QStringLiteral("copied before"));
    // What the user had copied comes back as it was: no dictation, nothing for the history to leave out.
    EXPECT_FALSE(pasted(sway.socket(), {QStringLiteral("--list-types")})
                     .value_or(QString())
                     .split(QLatin1Char('\n'))
                     .contains(QStringLiteral("x-kde-passwordManagerHint")));

    // A paste nobody read leaves its text, marked as dictated; the next one that is read gives that back.
    handoff.hold(QStringLiteral("not read"));
    restored.reset();
    handoff.restoreAfterRead(100, [&](bool r) { restored = r; });
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    handoff.leave(QStringLiteral("not read"));
    handoff.hold(QStringLiteral("read"));
    restored.reset();
    handoff.restoreAfterRead(5000, [&](bool r) { restored = r; });
    EXPECT_EQ(pasted(sway.socket()), QStringLiteral("read"));
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(pasted(sway.socket()), QStringLiteral("not read"));
    EXPECT_TRUE(pasted(sway.socket(), {QStringLiteral("--list-types")})
                    .value_or(QString())
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("x-kde-passwordManagerHint")));
}

TEST_F(WaylandPaste, TheSessionsKeysAreTheVirtualKeyboardAndPasteTheHeldTextIntoTheClientInFront)
{
    test::WaylandTextClient client(sway);
    ASSERT_TRUE(client.started()) << client.error().toStdString();
    std::unique_ptr<SyntheticKeys> keys = SessionPasteKeys::create();
    ASSERT_TRUE(keys->isAvailable()) << keys->unavailableReason().toStdString();
    EXPECT_EQ(PasteDelivery::of(*keys).kind, PasteDelivery::Kind::virtualKeyboard);
    EXPECT_EQ(PasteAccess::of(*keys, true).state, PasteAccess::State::granted);

    ClipboardHandoff handoff;
    const QString text = QStringLiteral("please send the quarterly report");
    handoff.hold(text);
    EXPECT_EQ(keys->postPaste(SyntheticKeys::PasteChord::controlV), std::nullopt);
    std::optional<bool> restored;
    handoff.restoreAfterRead(5000, [&](bool r) { restored = r; });
    EXPECT_TRUE(test::waitFor([&] { return client.text() == text; })) << "field: " << client.text().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(restored, true) << "the client's read gave the clipboard back";
}

// What the compositor says has the keyboard, where it lists its windows: the terminal rule needs the name, since
// the session names no front window. A terminal that gets Ctrl+V reads the control character, not the text.
TEST_F(WaylandPaste, TheFocusedWindowsApplicationIsTheCompositorsAndATerminalGetsTheTextNotCtrlV)
{
    const std::function<std::optional<QString>()> focused = SessionPasteKeys::focusedApplicationReader();
    ASSERT_TRUE(focused) << "sway lists its windows";
    test::WaylandTextClient client(sway);
    ASSERT_TRUE(client.started()) << client.error().toStdString();
    const std::optional<QString> field = focused();
    ASSERT_TRUE(field.has_value());
    EXPECT_FALSE(PasteChords::isTerminal(*field)) << field->toStdString();

    test::WaylandTerminal terminal(sway);
    if (!terminal.started()) {
        if (test::HeadlessSway::mustRun())
            FAIL() << terminal.error().toStdString();
        GTEST_SKIP() << terminal.error().toStdString();
    }
    EXPECT_TRUE(test::waitFor([&] { return focused() == QStringLiteral("foot"); })) << focused().value_or("none").toStdString();
    EXPECT_EQ(PasteChords::chordFor(QStringLiteral("foot")), SyntheticKeys::PasteChord::controlShiftV);

    std::unique_ptr<SyntheticKeys> keys = SessionPasteKeys::create();
    ClipboardHandoff handoff;
    handoff.hold(QStringLiteral("ls -la"));
    ASSERT_EQ(keys->postPaste(PasteChords::chordFor(*focused())), std::nullopt);
    EXPECT_TRUE(test::waitFor([&] { return terminal.received().contains("ls -la"); }))
        << terminal.received().toHex().toStdString();
    EXPECT_FALSE(terminal.received().contains('\x16'));
}

// A window the chord table does not know (foot under a name of its own) gets Shift+Insert, which pastes the
// compositor's primary selection there: the held text is on it too, a read of it is the paste's, and the user's
// clipboard and selection both come back afterwards.
TEST_F(WaylandPaste, AWindowOfAnUnknownNameGetsShiftInsertFromThePrimarySelectionAndBothComeBack)
{
    test::WaylandTerminal terminal(sway, QStringLiteral("scratch"));
    if (!terminal.started()) {
        if (test::HeadlessSway::mustRun())
            FAIL() << terminal.error().toStdString();
        GTEST_SKIP() << terminal.error().toStdString();
    }
    ASSERT_TRUE(copied(sway.socket(), QStringLiteral("copied before")));
    ASSERT_TRUE(copied(sway.socket(), QStringLiteral("selected before"), true));
    ASSERT_TRUE(test::waitFor(
        [&] { return pasted(sway.socket(), {QStringLiteral("--primary")}) == QStringLiteral("selected before"); }));
    const std::function<std::optional<QString>()> focused = SessionPasteKeys::focusedApplicationReader();
    ASSERT_TRUE(test::waitFor([&] { return focused() == QStringLiteral("scratch"); }))
        << focused().value_or("none").toStdString();
    EXPECT_EQ(PasteChords::chordFor(*focused()), SyntheticKeys::PasteChord::shiftInsert);

    std::unique_ptr<SyntheticKeys> keys = SessionPasteKeys::create();
    ClipboardHandoff handoff;
    handoff.hold(QStringLiteral("ls -la"));
    ASSERT_TRUE(handoff.holdOnSelectionToo());
    EXPECT_EQ(pasted(sway.socket(), {QStringLiteral("--primary")}), QStringLiteral("ls -la"));
    ASSERT_EQ(keys->postPaste(PasteChords::chordFor(*focused())), std::nullopt);
    std::optional<bool> restored;
    handoff.restoreAfterRead(5000, [&](bool r) { restored = r; });
    EXPECT_TRUE(test::waitFor([&] { return terminal.received().contains("ls -la"); }))
        << terminal.received().toHex().toStdString();
    EXPECT_FALSE(terminal.received().contains('\x16'));
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(restored, true) << "the terminal's read gave the clipboard back";
    EXPECT_EQ(pasted(sway.socket()), QStringLiteral("copied before"));
    EXPECT_EQ(pasted(sway.socket(), {QStringLiteral("--primary")}), QStringLiteral("selected before"));
    EXPECT_FALSE(pasted(sway.socket(), {QStringLiteral("--primary"), QStringLiteral("--list-types")})
                     .value_or(QString())
                     .contains(QStringLiteral("x-kde-passwordManagerHint")))
        << "the user's selection comes back as theirs, not as dictated text";
}

// Two windows of one application: the compositor's list tells which of them had the keyboard at a past moment, and
// that it is not the one with it now, so a paste goes only into the window its dictation began in.
TEST_F(WaylandPaste, TheCompositorsListTellsWhichOfTwoWindowsOfOneApplicationHadTheKeyboardWhen)
{
    const SessionPasteKeys::FocusedWindowReaders readers = SessionPasteKeys::focusedWindowReaders();
    ASSERT_TRUE(readers.windowAt) << "sway lists its windows with their activations";
    const auto now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    test::WaylandTextClient first(sway);
    ASSERT_TRUE(first.started()) << first.error().toStdString();
    std::optional<QString> firstWindow;
    ASSERT_TRUE(test::waitFor([&] { return (firstWindow = readers.windowAt(now())).has_value(); }));
    const std::optional<QString> firstApplication = readers.application();
    const qint64 inFirst = now();

    test::WaylandTextClient second(sway);
    ASSERT_TRUE(second.started()) << second.error().toStdString();
    std::optional<QString> secondWindow;
    ASSERT_TRUE(test::waitFor([&] { return (secondWindow = readers.windowAt(now())) != firstWindow; }));
    ASSERT_TRUE(secondWindow.has_value());
    EXPECT_EQ(readers.application(), firstApplication) << "one application, two windows";
    EXPECT_EQ(readers.windowAt(inFirst), firstWindow) << "the first had the keyboard before the second came";
    const qint64 inSecond = now();

    ASSERT_TRUE(sway.command(QStringLiteral("focus left")));
    EXPECT_TRUE(test::waitFor([&] { return readers.windowAt(now()) == firstWindow; }));
    EXPECT_EQ(readers.windowAt(inSecond), secondWindow);
    EXPECT_EQ(readers.windowAt(inFirst), firstWindow);
    EXPECT_EQ(readers.windowAt(0), std::nullopt) << "before the list was read, nothing is known";
}

TEST(WaylandPasteWithoutDataControl, AClipboardSetFromTheBackgroundIsNotTakenForConfirmed)
{
    // A Wayland desktop whose compositor offers no data-control and which runs no Xwayland, with no window of ours
    // in front.
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    const QByteArray x = qgetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qputenv("XDG_SESSION_TYPE", "wayland");
    {
        ClipboardHandoff handoff;
        EXPECT_EQ(handoff.holderName(), QStringLiteral("the desktop clipboard"));
        handoff.hold(QStringLiteral("dictated"));
        EXPECT_FALSE(handoff.confirmed()) << "Ctrl+V would paste what was there before";
    }
    qputenv("XDG_SESSION_TYPE", "x11");
    if (!x.isEmpty())
        qputenv("DISPLAY", x);
    {
        ClipboardHandoff handoff;
        handoff.hold(QStringLiteral("dictated"));
        EXPECT_TRUE(handoff.confirmed());
    }
    qputenv("WAYLAND_DISPLAY", display);
    qputenv("XDG_SESSION_TYPE", type);
    if (display.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    if (type.isEmpty())
        qunsetenv("XDG_SESSION_TYPE");
}

// On Plasma, with its clipboard manager running as the desktop runs it: a copy the paste reads no text from (an
// image; or wl-copy's copy of its input, whose type wl-copy names from the desktop's type finder and, where that
// finds none, names unreadably) comes back after the paste as its program offered it, not emptied.
TEST(WaylandPasteOnPlasma, ACopyWithoutTextWeReadComesBackAsItsProgramOfferedIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty()) {
        if (test::HeadlessKWin::mustRun())
            FAIL() << "wl-clipboard is not installed";
        GTEST_SKIP() << "wl-clipboard is not installed";
    }
    test::HeadlessKWin kwin;
    TOLLVANE_START_HEADLESS_KWIN(kwin);
    QString why;
    if (test::HeadlessKWin::clipboardManagerInstalled()) {
        ASSERT_TRUE(kwin.startClipboardManager(&why)) << why.toStdString();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    kwin.into(env);
    const auto tool = [&](const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!test::waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
            process.kill();
        process.waitForFinished(2000);
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
            ? std::optional<QByteArray>(process.readAllStandardOutput())
            : std::nullopt;
    };
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // In order: the text is what the manager keeps, the others it cannot read.
    const struct {
        const char* copy;
        QStringList arguments;
        QByteArray bytes;
    } copies[] = {
        {"a text", {QStringLiteral("copied earlier")}, QByteArray("copied earlier")},
        {"an image", {QStringLiteral("--type"), QStringLiteral("image/png")}, png},
        {"wl-copy's copy of its input", {}, QByteArray("  piped into wl-copy\n")},
    };
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("WAYLAND_DISPLAY", kwin.socket().toLocal8Bit());
    ClipboardHandoff handoff;
    qunsetenv("XDG_SESSION_TYPE");
    qunsetenv("WAYLAND_DISPLAY");
    for (const auto& each : copies) {
        SCOPED_TRACE(each.copy);
        // The types the clipboard offers, in any order (text comes back as our text types).
        const auto types = [&] {
            QList<QByteArray> listed = tool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")})
                                           .value_or(QByteArray())
                                           .split('\n');
            listed.removeAll(QByteArray());
            std::sort(listed.begin(), listed.end());
            listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
            return listed;
        };
        ASSERT_TRUE(tool(QStringLiteral("wl-copy"), each.arguments, each.bytes).has_value());
        const QList<QByteArray> offered = types();
        ASSERT_FALSE(offered.isEmpty());
        ASSERT_EQ(tool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), each.bytes);

        handoff.hold(QStringLiteral("dictated"));
        std::optional<bool> restored;
        handoff.restoreAfterRead(test::scaledMs(5000), [&](bool r) { restored = r; });
        EXPECT_EQ(tool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), QByteArray("dictated"));
        ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
        EXPECT_EQ(restored, true);
        // Its own, not a copy the manager made from its history while the clipboard stood empty.
        EXPECT_EQ(types(), offered);
        EXPECT_EQ(tool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), each.bytes);
    }
}
