// The paste decision, target tracking, the paster's rules over an in-memory desktop, and the paste layer's
// small tables.
#include "dictation/delivery/PasteDecision.h"
#include "dictation/delivery/PasteTargetTracker.h"
#include "dictation/delivery/Paster.h"
#include "dictation/delivery/tests/DeliveryTestSupport.h"
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/KWinActiveWindow.h"
#include "platform/paste/PasteChords.h"
#include "platform/paste/SessionPasteKeys.h"
#include "platform/windows/MemoryWorkspace.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tollvane;
using test::RecordingKeys;

namespace {

const QString self = QStringLiteral("com.omberlyn.tollvane");
const QString editor = QStringLiteral("org.example.Editor");
const QString browser = QStringLiteral("org.mozilla.firefox");

std::optional<QString> id(const char* text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

RunningApplication app(const QString& className, qint64 pid, quint32 window)
{
    return {className, className, pid, window};
}

} // namespace

TEST(PasteDecision, TheDecisionTable)
{
    struct Case {
        const char* start;
        const char* now;
        const char* self;
        const char* last;
        bool pinned;
        PasteTarget expected;
        const char* why;
    };
    const char* me = "com.omberlyn.tollvane";
    const char* ed = "org.example.Editor";
    const char* br = "org.mozilla.firefox";
    const std::vector<Case> cases {
        {ed, me, nullptr, br, false, PasteTarget::pasteHere(), "no own identifier"},
        {ed, me, "", br, true, PasteTarget::pasteHere(), "an empty own identifier is absent"},
        {me, ed, me, br, false, PasteTarget::pasteHere(), "started here, now elsewhere"},
        {me, me, me, br, true, PasteTarget::pasteHere(), "started in our own field (pinned)"},
        {me, nullptr, me, br, true, PasteTarget::pasteHere(), "pinned, front unknown"},
        {me, me, me, nullptr, false, PasteTarget::pasteHere(), "started here, no outside application seen"},
        {me, me, me, me, false, PasteTarget::pasteHere(), "started here, last is us"},
        {me, me, me, br, false, PasteTarget::refocus(browser), "started here unpinned: back to the browser"},
        {me, "", me, br, false, PasteTarget::refocus(browser), "started here, empty front is unknown"},
        {ed, nullptr, me, br, false, PasteTarget::pasteHere(), "started elsewhere, front unknown"},
        {ed, ed, me, br, false, PasteTarget::pasteHere(), "editor still in front"},
        {ed, br, me, ed, false, PasteTarget::refocus(editor), "another application in front: back to the origin"},
        {ed, br, me, br, false, PasteTarget::refocus(editor), "never into the application that took the focus"},
        {nullptr, br, me, ed, false, PasteTarget::pasteHere(), "origin unknown, another application in front"},
        {nullptr, nullptr, me, ed, false, PasteTarget::pasteHere(), "nothing known"},
        {ed, me, me, br, false, PasteTarget::refocus(editor), "clicked our window: back to the editor"},
        {ed, me, me, br, true, PasteTarget::refocus(editor), "a pin does not count when started elsewhere"},
        {nullptr, me, me, nullptr, false, PasteTarget::noTarget(), "origin unknown, nowhere to return to"},
        {"", me, me, "", false, PasteTarget::noTarget(), "empty identifiers are absent"},
        {nullptr, me, me, me, false, PasteTarget::noTarget(), "origin unknown, last is us"},
        {nullptr, me, me, br, false, PasteTarget::refocus(browser), "origin unknown, back to the last outside"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PasteDecision::decide(id(c.start), id(c.now), id(c.self), id(c.last), c.pinned), c.expected) << c.why;
    }
}

TEST(PasteFocus, OutsideTargetsAndSafariProcesses)
{
    EXPECT_FALSE(PasteFocus::isExternalTarget(QString(), self));
    EXPECT_FALSE(PasteFocus::isExternalTarget(std::nullopt, self));
    EXPECT_TRUE(PasteFocus::isExternalTarget(editor, std::nullopt));
    EXPECT_FALSE(PasteFocus::isExternalTarget(self, self));
    EXPECT_TRUE(PasteFocus::isExternalTarget(QStringLiteral("Com.omberlyn.tollvane"), self));

    for (const char* yes : {"com.apple.Safari", "COM.APPLE.SAFARI", "com.apple.Safari.SafeBrowsing",
             "com.apple.WebKit.WebContent", "com.apple.WebKit.WebContent.xpc", "com.apple.webkit.gpu"})
        EXPECT_TRUE(WebKitFamily::isSafariProcess(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"", "com.apple.WebKit.WebContentX", "com.apple.Safarix", "org.mozilla.firefox"})
        EXPECT_FALSE(WebKitFamily::isSafariProcess(QString::fromUtf8(no))) << no;
    EXPECT_FALSE(WebKitFamily::isSafariProcess(std::nullopt));
    EXPECT_FALSE(WebKitFamily::hasSafariAnchor({QStringLiteral("com.apple.WebKit.GPU")}));
    EXPECT_TRUE(WebKitFamily::hasSafariAnchor({QString(), QStringLiteral("com.apple.safari.History")}));
}

TEST(ApplicationIdentity, KnownClassNamesGetTheirIdentifiersOthersKeepTheirClass)
{
    EXPECT_EQ(ApplicationIdentity::bundleId(QStringLiteral("Slack")), QStringLiteral("com.tinyspeck.slackmacgap"));
    EXPECT_EQ(ApplicationIdentity::bundleId(QStringLiteral("Tollvane")), self);
    EXPECT_EQ(ApplicationIdentity::bundleId(QStringLiteral("firefox-esr")), browser);
    EXPECT_EQ(ApplicationIdentity::bundleId(QStringLiteral("XTerm")), QStringLiteral("XTerm"));
    EXPECT_EQ(ApplicationIdentity::classNamesFor(browser), (QStringList {"firefox", "firefox-esr", browser}));
    EXPECT_EQ(ApplicationIdentity::classNamesFor(QStringLiteral("XTerm")), QStringList {"XTerm"});
}

TEST(PasteTargetTracker, RemembersTheLastOutsideApplicationOnly)
{
    MemoryWorkspace workspace;
    workspace.front = app(QStringLiteral("Tollvane"), 10, 1);
    PasteTargetTracker tracker(workspace, self);
    tracker.start();
    EXPECT_EQ(tracker.lastExternal(), std::nullopt) << "we were in front at launch";

    workspace.bringToFront(app(QStringLiteral("kwrite"), 20, 2));
    workspace.bringToFront(app(QStringLiteral("Tollvane"), 10, 1));
    ASSERT_TRUE(tracker.lastExternal());
    EXPECT_EQ(tracker.lastExternal()->bundleId, QStringLiteral("kwrite"));
    workspace.bringToFront(app(QString(), 30, 3));
    EXPECT_EQ(tracker.lastExternal()->bundleId, QStringLiteral("kwrite")) << "no class name: never remembered";
    tracker.start();
    workspace.bringToFront(app(QStringLiteral("firefox"), 40, 4));
    EXPECT_EQ(tracker.lastExternal()->pid, 40);

    tracker.editableFocusPin.value = true;
    EXPECT_TRUE(tracker.takeEditableFocusPin());
    EXPECT_FALSE(tracker.takeEditableFocusPin()) << "a pin serves one paste";
}

TEST(DestinationProbe, TheFrontApplicationAsADestination)
{
    MemoryWorkspace workspace;
    EXPECT_EQ(DestinationProbe::current(workspace), std::nullopt);
    workspace.front = app(QStringLiteral("Slack"), 7, 1);
    workspace.titles.insert(7, QStringLiteral("general | Acme"));
    EXPECT_EQ(DestinationProbe::current(workspace),
        (DestinationRaw {"com.tinyspeck.slackmacgap", "Slack", QStringLiteral("general | Acme")}));
    workspace.front = RunningApplication {QString(), QString(), 8, 2};
    workspace.titles.insert(8, QString());
    const std::optional<DestinationRaw> nameless = DestinationProbe::current(workspace);
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->bundleId, QString()) << "empty, not absent";
    EXPECT_EQ(nameless->windowTitle, std::nullopt) << "an empty title is no title";
}

class PasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace.front = app(QStringLiteral("kwrite"), 20, 2);
        workspace.running = {app(QStringLiteral("kwrite"), 20, 2), app(QStringLiteral("Tollvane"), 10, 1)};
        tracker.start();
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
    }
    PasteOutcome pasteAndWait(const QString& text, const std::optional<QString>& capturedIn)
    {
        // Held by the callback too: an answer after the wait gave up lands in it, not in a frame gone.
        const auto outcome = std::make_shared<std::optional<PasteOutcome>>();
        paster.paste(text, capturedIn, [outcome](PasteOutcome o) { *outcome = o; });
        EXPECT_TRUE(test::waitFor([&] { return outcome->has_value(); }, 3000));
        return outcome->value_or(PasteOutcome {});
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    // A window of ours shown, active, and `view` in it holding the keyboard.
    static bool focusIn(QWidget& view)
    {
        view.show();
        view.activateWindow();
        view.setFocus();
        return test::waitFor([&] { return QGuiApplication::focusObject() == &view; });
    }

    MemoryWorkspace workspace;
    PasteTargetTracker tracker {workspace, self};
    RecordingKeys keys;
    ClipboardHandoff clipboard;
    Paster paster {tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300}};
};

TEST_F(PasterTest, PastesInPlaceAndGivesBackTheUsersClipboardOnceTheTargetHasReadIt)
{
    std::optional<QString> seenAtPost;
    QObject scope; // the target's read goes with the test
    // The target reads the clipboard once the keys have reached it.
    keys.onPost
        = [&](SyntheticKeys::PasteChord) { QTimer::singleShot(10, &scope, [&] { seenAtPost = clipboardText(); }); };
    const PasteOutcome outcome = pasteAndWait(QStringLiteral("Dictated words."), QStringLiteral("kwrite"));
    EXPECT_TRUE(outcome.pasted());
    EXPECT_EQ(outcome.destination, QStringLiteral("kwrite"));
    EXPECT_EQ(keys.posted, QList {SyntheticKeys::PasteChord::controlV});
    ASSERT_TRUE(test::waitFor([&] { return paster.clipboardRestored().has_value(); }));
    EXPECT_EQ(seenAtPost, QStringLiteral("Dictated words.")) << "the target read the dictated text";
    EXPECT_EQ(paster.clipboardRestored(), true);
    EXPECT_EQ(clipboardText(), QStringLiteral("what the user copied"));
}

TEST_F(PasterTest, KeysTheTargetNeverAnsweredAreNotAPasteAndTheTextStaysOnTheClipboard)
{
    keys.targetReads = false;
    const PasteOutcome outcome = pasteAndWait(QStringLiteral("Dictated words."), QStringLiteral("kwrite"));
    EXPECT_FALSE(outcome.pasted());
    EXPECT_EQ(outcome.message, Paster::notReadMessage(QStringLiteral("kwrite")));
    ASSERT_TRUE(test::waitFor([&] { return paster.clipboardRestored().has_value(); }));
    EXPECT_EQ(paster.clipboardRestored(), false);
    EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
}

TEST_F(PasterTest, ATargetThatNeverComesToTheFrontGetsNoKeysAndTheTextStaysOnTheClipboard)
{
    workspace.front = app(QStringLiteral("Tollvane"), 10, 1); // the user clicked our window
    workspace.activationWorks = false;
    QElapsedTimer timer;
    timer.start();
    const PasteOutcome outcome = pasteAndWait(QStringLiteral("Dictated words."), QStringLiteral("kwrite"));
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_FALSE(outcome.pasted());
    EXPECT_EQ(outcome.destination, QStringLiteral("kwrite"));
    EXPECT_TRUE(outcome.message.endsWith(Paster::onClipboardSuffix())) << outcome.message.toStdString();
    ASSERT_EQ(workspace.activations.size(), 1);
    EXPECT_EQ(workspace.activations.first().bundleId, QStringLiteral("kwrite"));
    EXPECT_TRUE(keys.posted.isEmpty()) << "nothing may go into our own window";
    EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
}

TEST_F(PasterTest, ATargetThatQuitGetsNoKeysAndNothingGoesWhereWeAre)
{
    workspace.bringToFront(app(QStringLiteral("Tollvane"), 10, 1));
    workspace.running = {app(QStringLiteral("Tollvane"), 10, 1)}; // the editor quit
    const PasteOutcome outcome = pasteAndWait(QStringLiteral("Dictated words."), QStringLiteral("kwrite"));
    EXPECT_FALSE(outcome.pasted());
    EXPECT_TRUE(workspace.activations.isEmpty());
    EXPECT_TRUE(keys.posted.isEmpty());
    EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
}

TEST_F(PasterTest, RefocusBringsTheTargetBackAndPastesWithItsChord)
{
    workspace.running.append(app(QStringLiteral("Konsole"), 30, 3));
    workspace.bringToFront(app(QStringLiteral("Konsole"), 30, 3));
    workspace.bringToFront(app(QStringLiteral("Tollvane"), 10, 1));
    const PasteOutcome outcome = pasteAndWait(QStringLiteral("ls -la"), std::nullopt); // origin unknown
    EXPECT_TRUE(outcome.pasted());
    EXPECT_EQ(outcome.destination, QStringLiteral("Konsole"));
    EXPECT_EQ(keys.posted, QList {SyntheticKeys::PasteChord::controlShiftV});
}

// xterm pastes the selection on Shift+Insert: where we cannot hold it (here Qt's offscreen clipboard has none, as a
// Wayland session without an X11 connection), the keys would paste whatever the user selected last.
TEST_F(PasterTest, AWindowThatPastesTheSelectionGetsNoKeysWhereTheSelectionCannotBeHeld)
{
    if (QGuiApplication::clipboard()->supportsSelection())
        GTEST_SKIP() << "this platform's clipboard holds the selection";
    workspace.running.append(app(QStringLiteral("XTerm"), 30, 3));
    workspace.bringToFront(app(QStringLiteral("XTerm"), 30, 3));
    const PasteOutcome outcome = pasteAndWait(QStringLiteral("ls -la"), QStringLiteral("XTerm"));
    EXPECT_FALSE(outcome.pasted());
    EXPECT_EQ(outcome.message, Paster::noSelectionMessage());
    EXPECT_TRUE(keys.posted.isEmpty());
    EXPECT_EQ(clipboardText(), QStringLiteral("ls -la"));
}

TEST_F(PasterTest, AFrontThatChangesBeforeTheKeysGetsNone)
{
    std::optional<PasteOutcome> outcome;
    paster.paste(QStringLiteral("Dictated words."), QStringLiteral("kwrite"), [&](PasteOutcome o) { outcome = o; });
    workspace.bringToFront(app(QStringLiteral("firefox"), 40, 4)); // within the 50 ms before the keys
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->pasted());
    EXPECT_TRUE(keys.posted.isEmpty());
}

TEST_F(PasterTest, NoTargetAndFailingKeysLeaveTheTextOnTheClipboard)
{
    workspace.bringToFront(app(QStringLiteral("Tollvane"), 10, 1));
    PasteTargetTracker fresh(workspace, self);
    fresh.start(); // we are in front, no outside application seen
    Paster lonely(fresh, keys, clipboard);
    std::optional<PasteOutcome> outcome;
    lonely.paste(QStringLiteral("Dictated words."), std::nullopt, [&](PasteOutcome o) { outcome = o; });
    ASSERT_TRUE(outcome) << "no target is known at once";
    EXPECT_FALSE(outcome->pasted());
    EXPECT_TRUE(keys.posted.isEmpty());
    EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));

    workspace.bringToFront(app(QStringLiteral("kwrite"), 20, 2));
    keys.failure = QStringLiteral("the keyboard map has no key for the paste chord");
    EXPECT_FALSE(pasteAndWait(QStringLiteral("Second."), QStringLiteral("kwrite")).pasted());
    EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words.\nSecond.")) << "both stay, in order";

    keys.failure.reset();
    keys.available = false;
    keys.reason = SessionPasteKeys::waylandNoKeysReason();
    const PasteOutcome wayland = pasteAndWait(QStringLiteral("Third."), QStringLiteral("kwrite"));
    EXPECT_FALSE(wayland.pasted());
    EXPECT_EQ(wayland.message, SessionPasteKeys::waylandNoKeysReason());
    EXPECT_TRUE(wayland.message.contains(QStringLiteral("clipboard")));
}

// The capture began in the editor's window 2; at paste time something else has the focus.
TEST_F(PasterTest, TextNeverGoesIntoAnotherWindowThanTheOneTheDictationBeganIn)
{
    struct Case {
        const char* why;
        QList<RunningApplication> running;
        RunningApplication front;
        bool pasted;
        QString message;
    };
    const RunningApplication origin = app(QStringLiteral("kwrite"), 20, 2);
    const RunningApplication firefox = app(QStringLiteral("firefox"), 40, 4);
    const RunningApplication otherEditorWindow = app(QStringLiteral("kwrite"), 20, 5);
    const std::vector<Case> cases {
        {"the origin closed and another application took the focus", {firefox}, firefox, false,
            Paster::originGoneMessage()},
        {"the origin closed and another window of the same application took the focus", {otherEditorWindow},
            otherEditorWindow, false, Paster::originGoneMessage()},
        {"another application in front, the origin still open: back to the origin", {origin, firefox}, firefox, true,
            QString()},
        {"the origin still in front", {origin, firefox}, origin, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
        keys.posted.clear();
        workspace.activations.clear();
        workspace.running = c.running;
        workspace.bringToFront(c.front);
        std::optional<PasteOutcome> outcome;
        paster.paste(QStringLiteral("Dictated words."), PasteOrigin {QStringLiteral("kwrite"), origin.window},
            [&](PasteOutcome o) { outcome = o; });
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 3000));
        EXPECT_EQ(outcome->pasted(), c.pasted);
        EXPECT_EQ(outcome->message, c.message);
        if (c.pasted) {
            EXPECT_EQ(keys.posted.size(), 1);
            EXPECT_EQ(workspace.front->window, origin.window) << "the keys went while the origin was in front";
        } else {
            EXPECT_TRUE(keys.posted.isEmpty());
            EXPECT_TRUE(workspace.activations.isEmpty());
            EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
        }
    }
}

TEST_F(PasterTest, TheOriginWindowIsCheckedAgainJustBeforeTheKeys)
{
    workspace.running = {app(QStringLiteral("kwrite"), 20, 2), app(QStringLiteral("kwrite"), 20, 5)};
    workspace.bringToFront(app(QStringLiteral("kwrite"), 20, 2));
    std::optional<PasteOutcome> outcome;
    paster.paste(QStringLiteral("Dictated words."), PasteOrigin {QStringLiteral("kwrite"), 2},
        [&](PasteOutcome o) { outcome = o; });
    // Within the 50 ms before the keys, another window of the same application comes to the front.
    workspace.front = app(QStringLiteral("kwrite"), 20, 5);
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->pasted());
    EXPECT_EQ(outcome->message, Paster::frontChangedMessage());
    EXPECT_TRUE(keys.posted.isEmpty());
}

// The desktop asks the user before the first keys; a second dictation ends while the question is open.
TEST_F(PasterTest, DictationsDuringTheDesktopsQuestionLandInOrderEachWithItsOwnText)
{
    keys.asks = true;
    QStringList seenAtPost;
    keys.onPost = [&](SyntheticKeys::PasteChord) { seenAtPost << clipboardText(); };
    QList<PasteOutcome> outcomes;
    paster.paste(QStringLiteral("First words."), PasteOrigin {QStringLiteral("kwrite"), 2},
        [&](PasteOutcome o) { outcomes << o; });
    ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }, 3000)) << "the paste never waited for the answer";
    EXPECT_TRUE(paster.waiting());
    // The event loop runs on while the question is open: the second dictation is taken and waits its turn.
    paster.paste(QStringLiteral("Second words."), PasteOrigin {QStringLiteral("kwrite"), 2},
        [&](PasteOutcome o) { outcomes << o; });
    test::waitFor([] { return false; }, 200);
    EXPECT_TRUE(keys.posted.isEmpty()) << "keys before the answer";
    EXPECT_TRUE(outcomes.isEmpty());
    keys.answer();
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 2; }, 5000));
    EXPECT_TRUE(outcomes.at(0).pasted());
    EXPECT_TRUE(outcomes.at(1).pasted());
    EXPECT_EQ(seenAtPost, (QStringList {"First words.", " Second words."}))
        << "each paste with its own text, in the order spoken, the second set off from the first";
    EXPECT_FALSE(paster.waiting());
}

// Where the desktop names no front window but tells which window had the keyboard when (KWin): the keys go only into
// the window the dictation began in, checked after the wait for the desktop's answer as well, and nowhere where that
// window is not known.
TEST_F(PasterTest, WhereTheDesktopTellsTheWindowADictationBeganInOnlyThatWindowGetsTheKeys)
{
    struct Case {
        const char* why;
        std::optional<QString> began; // the window with the keyboard at the start
        QString now; // the window with the keyboard at the paste
        bool asks; // the desktop asks first, and the user moves while it does
        QString message; // empty: pasted
    };
    const std::vector<Case> cases {
        {"still in the window it began in", QStringLiteral("7"), QStringLiteral("7"), false, {}},
        {"another window in front", QStringLiteral("7"), QStringLiteral("8"), false, Paster::frontChangedMessage()},
        {"another window in front once the desktop answered", QStringLiteral("7"), QStringLiteral("8"), true,
            Paster::frontChangedMessage()},
        {"back in it once the desktop answered", QStringLiteral("7"), QStringLiteral("7"), true, {}},
        {"no window known at the start", std::nullopt, QStringLiteral("8"), true, Paster::unknownFocusMessage()},
    };
    workspace.front.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
        keys.posted.clear();
        keys.asks = c.asks;
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch() - 1000;
        std::optional<QString> front = c.asks ? QStringLiteral("9") : c.now; // the question's window while it asks
        Paster plasma(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300, .focusBackLimitMs = 600});
        plasma.setFocusedApplication([] { return std::optional<QString>(QStringLiteral("org.kde.kwrite")); });
        plasma.setFocusedWindowAt([&](qint64 at) { return at <= startedAt ? c.began : front; });
        std::optional<PasteOutcome> outcome;
        plasma.paste(QStringLiteral("Dictated words."), PasteOrigin {std::nullopt, 0, startedAt},
            [&](PasteOutcome o) { outcome = o; });
        if (c.asks) {
            ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }, 3000));
            keys.answer();
            test::waitFor([] { return false; }, 100);
            EXPECT_TRUE(keys.posted.isEmpty()) << "keys while the question's window had the keyboard";
            front = c.now;
        }
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 5000));
        EXPECT_EQ(outcome->pasted(), c.message.isEmpty());
        EXPECT_EQ(outcome->message, c.message);
        EXPECT_EQ(keys.posted.size(), c.message.isEmpty() ? 1 : 0);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
        }
    }
}

// Where no window manager or compositor names the window with the keyboard (GNOME on Wayland): the accessibility bus's
// application and role, then Xwayland's active X11 window, pick the keys; where nothing does, Shift+Insert with the
// text on the selection too, never the Ctrl+V a terminal reads as a control character.
TEST_F(PasterTest, WhereNothingNamesTheWindowTheBusOrXwaylandPickTheKeysElseShiftInsert)
{
    using Chord = SyntheticKeys::PasteChord;
    using Focus = AccessibleFocus::Focus;
    struct Case {
        const char* why;
        std::optional<Focus> accessible;
        std::optional<QString> xwayland;
        Chord chord;
    };
    Focus vte {QStringLiteral("gnome-terminal-server"), 300, QStringLiteral("$ ls"), QStringLiteral(":1.5/w")};
    Focus terminalRole {QStringLiteral("Terminal"), 301, QStringLiteral("$ ls"), QStringLiteral(":1.6/w"), true};
    Focus field {QStringLiteral("gtk-field"), 302, QStringLiteral("Call Bob."), QStringLiteral(":1.7/w")};
    const std::vector<Case> cases {
        {"a terminal the bus names", vte, std::nullopt, Chord::controlShiftV},
        {"a terminal by its focused text's role", terminalRole, std::nullopt, Chord::controlShiftV},
        {"a field the bus names", field, QStringLiteral("XTerm"), Chord::controlV},
        {"xterm on Xwayland", std::nullopt, QStringLiteral("XTerm"), Chord::shiftInsert},
        {"a terminal on Xwayland", std::nullopt, QStringLiteral("kitty"), Chord::controlShiftV},
        {"nothing names it", std::nullopt, std::nullopt, Chord::shiftInsert},
    };
    workspace.front.reset();
    const bool selection = QGuiApplication::clipboard()->supportsSelection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        keys.posted.clear();
        Paster gnome(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300});
        gnome.setAccessibleFocus([&](bool) { return c.accessible; });
        gnome.setXwaylandClass([&] { return c.xwayland; });
        const auto outcome = std::make_shared<std::optional<PasteOutcome>>();
        gnome.paste(QStringLiteral("ls -la"), std::nullopt, [outcome](PasteOutcome o) { *outcome = o; });
        ASSERT_TRUE(test::waitFor([&] { return outcome->has_value(); }, 3000));
        // Shift+Insert goes only where the selection is ours to hold (not on Qt's offscreen clipboard).
        if (c.chord == Chord::shiftInsert && !selection) {
            EXPECT_TRUE(keys.posted.isEmpty());
            EXPECT_EQ((*outcome)->message, Paster::noSelectionMessage());
        } else {
            EXPECT_EQ(keys.posted, QList {c.chord});
        }
    }
}

// A window whose name the chord table does not know may be a terminal started under a name of its own: it never gets
// Ctrl+V unless the bus tells, of that window's own process, that its text is a field's.
TEST_F(PasterTest, AWindowOfANameNoTableKnowsGetsShiftInsertUnlessItsOwnProcessSaysWhatItIs)
{
    using Chord = SyntheticKeys::PasteChord;
    using Focus = AccessibleFocus::Focus;
    struct Case {
        const char* why;
        std::optional<Focus> accessible;
        std::optional<Chord> chord; // none: Shift+Insert, which this clipboard cannot back with the selection
    };
    const std::vector<Case> cases {
        {"nothing else tells", std::nullopt, std::nullopt},
        {"its process's text is a terminal's", Focus {QStringLiteral("scratch"), 30, QStringLiteral("$ "), {}, true},
            Chord::controlShiftV},
        {"its process's text is a field's", Focus {QStringLiteral("scratch"), 30, QStringLiteral("Dear ")},
            Chord::controlV},
        {"another process's field", Focus {QStringLiteral("mailer"), 77, QStringLiteral("Dear ")}, std::nullopt},
    };
    const RunningApplication scratch = app(QStringLiteral("scratch"), 30, 3);
    workspace.running = {scratch};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        workspace.bringToFront(scratch);
        keys.posted.clear();
        Paster x11(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300});
        x11.setAccessibleFocus([&](bool) { return c.accessible; });
        const auto outcome = std::make_shared<std::optional<PasteOutcome>>();
        x11.paste(QStringLiteral("ls -la"), PasteOrigin {QStringLiteral("scratch"), 3},
            [outcome](PasteOutcome o) { *outcome = o; });
        ASSERT_TRUE(test::waitFor([&] { return outcome->has_value(); }, 3000));
        if (c.chord) {
            EXPECT_EQ(keys.posted, QList {*c.chord});
        } else if (QGuiApplication::clipboard()->supportsSelection()) {
            EXPECT_EQ(keys.posted, QList {Chord::shiftInsert});
        } else {
            EXPECT_TRUE(keys.posted.isEmpty());
            EXPECT_EQ((*outcome)->message, Paster::noSelectionMessage());
        }
    }
}

// Quit while pastes wait for the desktop's answer: what did not go is left for the user as spoken, one a line, without
// the space set before it for the field.
TEST_F(PasterTest, PastesGivenUpAtQuitLeaveTheirSpokenTextsOnTheClipboard)
{
    ASSERT_TRUE(pasteAndWait(QStringLiteral("First words."), QStringLiteral("kwrite")).pasted());
    keys.asks = true;
    paster.paste(QStringLiteral("Second words."), QStringLiteral("kwrite"));
    ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }, 3000)) << "the paste never waited for the answer";
    paster.paste(QStringLiteral("Third words."), QStringLiteral("kwrite"));
    EXPECT_EQ(clipboardText(), QStringLiteral(" Second words.")) << "held for the field, after the first";
    paster.abandon();
    EXPECT_EQ(clipboardText(), QStringLiteral("Second words.\nThird words."));
    EXPECT_EQ(keys.posted.size(), 1) << "only the first's keys";
}

// After the answer the desktop hands the keyboard back; the keys go only once the window the dictation began in
// has it, and nowhere when another application came to the front meanwhile.
TEST_F(PasterTest, AfterTheDesktopsQuestionTheKeysGoOnlyToWhereTheDictationBegan)
{
    using Focus = AccessibleFocus::Focus;
    const Focus field {QStringLiteral("gtk-field"), 300, std::nullopt};
    const Focus otherField {QStringLiteral("gtk-field"), 301, std::nullopt};
    const Focus question {QStringLiteral("xdg-desktop-portal-gnome"), 200, std::nullopt};
    struct Case {
        const char* why;
        bool desktopNamesFront; // X11 windows, or only the accessibility bus (GNOME on Wayland)
        bool otherInFront; // another application has the keyboard after the answer
    };
    const std::vector<Case> cases {
        {"the origin has the keyboard back", true, false},
        {"another application came to the front", true, true},
        {"the origin has the keyboard back, as the accessibility bus tells", false, false},
        {"another window came to the front, as the accessibility bus tells", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
        keys.posted.clear();
        keys.asks = true;
        std::optional<Focus> focus = field;
        Paster gnome(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300, .focusBackLimitMs = 600});
        const RunningApplication origin = app(QStringLiteral("kwrite"), 20, 2);
        workspace.running = {origin, app(QStringLiteral("firefox"), 40, 4)};
        if (c.desktopNamesFront)
            workspace.bringToFront(origin);
        else {
            workspace.front.reset();
            gnome.setAccessibleFocus([&](bool) { return focus; });
        }
        std::optional<PasteOutcome> outcome;
        gnome.paste(QStringLiteral("Dictated words."),
            c.desktopNamesFront ? PasteOrigin {QStringLiteral("kwrite"), 2} : PasteOrigin {},
            [&](PasteOutcome o) { outcome = o; });
        ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }, 3000));
        // The question has the keyboard, then the answer; the keyboard goes back late, or elsewhere.
        focus = question;
        if (c.desktopNamesFront)
            workspace.front = app(QStringLiteral("xdg-desktop-portal-gnome"), 200, 9);
        keys.answer();
        test::waitFor([] { return false; }, 150);
        EXPECT_TRUE(keys.posted.isEmpty()) << "keys while the question's window had the keyboard";
        if (c.otherInFront) {
            focus = otherField;
            workspace.front = app(QStringLiteral("firefox"), 40, 4);
        } else {
            focus = field;
            workspace.front = origin;
        }
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 5000));
        EXPECT_EQ(outcome->pasted(), !c.otherInFront);
        EXPECT_EQ(keys.posted.size(), c.otherInFront ? 0 : 1);
        if (c.otherInFront) {
            EXPECT_EQ(outcome->message, Paster::frontChangedMessage());
            EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
        }
    }
}

// Where the desktop names no window and tells no window's history (GNOME on Wayland), the window the accessibility bus
// names active at the key press is the dictation's: the keys go only while it is active again, after every wait, and
// not while another window of the same application is. Qt's view that our own window still has the keyboard (mutter
// has left it so after activating another application's window) does not keep them from the window it was spoken in.
TEST_F(PasterTest, WhereOnlyTheBusNamesTheWindowTheKeysGoOnlyIntoTheOneActiveAtThePress)
{
    using Focus = AccessibleFocus::Focus;
    const Focus spokenIn {QStringLiteral("gtk-field"), 300, std::nullopt, QStringLiteral(":1.5/a")};
    const Focus another {QStringLiteral("gtk-field"), 300, std::nullopt, QStringLiteral(":1.5/b")};
    struct Case {
        const char* why;
        bool asks; // the desktop asks first; the user had moved to `another` before the paste was asked
        bool ownWindowKeyboard; // Qt says a window of ours has the keyboard
        Focus atPaste; // where the user is when the keys would go
        QString message; // empty: pasted
    };
    const std::vector<Case> cases {
        {"still in the window it was spoken in", false, false, spokenIn, {}},
        {"another window of the application active", false, false, another, Paster::frontChangedMessage()},
        {"moved before the desktop asked, still there at the answer", true, false, another,
            Paster::frontChangedMessage()},
        {"moved before the desktop asked, back at the answer", true, false, spokenIn, {}},
        {"Qt still gives our window the keyboard", false, true, spokenIn, {}},
    };
    workspace.front.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QWidget ours;
        if (c.ownWindowKeyboard) {
            ASSERT_TRUE(focusIn(ours));
        }
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
        keys.posted.clear();
        keys.asks = c.asks;
        Focus focus = spokenIn;
        // A read stands for the check before the keys however late the timers fire on a loaded machine.
        Paster gnome(tracker, keys, clipboard,
            Paster::Timing {.clipboardReadLimitMs = 5000, .focusBackLimitMs = 600, .pressWindowSeenMs = 5000});
        int reads = 0;
        gnome.setAccessibleFocus([&](bool) {
            ++reads;
            return std::optional(focus);
        });
        PasteOrigin origin;
        origin.startedAtMs = QDateTime::currentMSecsSinceEpoch();
        const std::function<FocusAtPress()> readAtPress = gnome.focusAtPress();
        ASSERT_TRUE(readAtPress);
        origin.atPress = readAtPress();
        ASSERT_TRUE(origin.atPress->accessible.has_value());
        focus = c.asks ? another : c.atPaste;
        reads = 0;
        std::optional<PasteOutcome> outcome;
        gnome.paste(QStringLiteral("Dictated words."), origin, [&](PasteOutcome o) { outcome = o; });
        if (c.asks) {
            ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }, 3000));
            focus = c.atPaste;
            keys.answer();
        }
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 5000));
        EXPECT_EQ(outcome->message, c.message);
        EXPECT_EQ(outcome->pasted(), c.message.isEmpty());
        EXPECT_EQ(keys.posted.size(), c.message.isEmpty() ? 1 : 0);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
        }
        if (!c.asks && !c.ownWindowKeyboard && c.message.isEmpty()) {
            EXPECT_EQ(reads, 1) << "the read for the text before the caret stands for the check before the keys";
        }
    }
}

// Where the desktop names no window (GNOME on Wayland), what the press told is read again before the keys: Xwayland's
// active window and the window the accessibility bus names. The keys go only where both tell the same; where the press
// named no window (foot, on no bus), a window named at the paste is one the keyboard moved to, and none named says
// nothing of where the keys would go. Either way nothing is posted and the text stays on the clipboard.
TEST_F(PasterTest, WhereOnlyThePressTellsTheWindowTheKeysGoOnlyWhereTheSameIsToldAgain)
{
    using Focus = AccessibleFocus::Focus;
    using Reading = AccessibleFocus::Reading;
    const Focus gtkField {QStringLiteral("gtk-field"), 300, std::nullopt, QStringLiteral(":1.5/a")};
    const RunningApplication xterm = app(QStringLiteral("XTerm"), 60, 0x400001);
    const RunningApplication otherXterm = app(QStringLiteral("XTerm"), 61, 0x600001);
    const Reading none {true, std::nullopt};
    const Reading silent {false, std::nullopt};
    const Reading field {true, gtkField};
    struct Case {
        const char* why;
        bool asks; // the desktop asks first, and the keyboard comes back after the answer
        Reading busAtPress;
        std::optional<RunningApplication> x11AtPress;
        Reading busAtPaste;
        std::optional<RunningApplication> x11AtPaste;
        QString message; // empty: pasted
    };
    const std::vector<Case> cases {
        {"nothing named at the press, a field named at the paste", false, none, std::nullopt, field, std::nullopt,
            Paster::frontChangedMessage()},
        {"the same, after the desktop's question", true, none, std::nullopt, field, std::nullopt,
            Paster::frontChangedMessage()},
        {"the bus names none at either", false, none, std::nullopt, none, std::nullopt,
            Paster::unknownFocusMessage()},
        {"the bus names none at either, after the desktop's question", true, none, std::nullopt, none, std::nullopt,
            Paster::unknownFocusMessage()},
        {"the bus did not answer at the press", false, silent, std::nullopt, field, std::nullopt,
            Paster::unknownFocusMessage()},
        {"xterm at the press, a field at the paste", false, none, xterm, field, std::nullopt,
            Paster::frontChangedMessage()},
        {"xterm at the press, another xterm at the paste", false, none, xterm, none, otherXterm,
            Paster::frontChangedMessage()},
        {"a field at the press, xterm at the paste", false, field, std::nullopt, none, xterm,
            Paster::frontChangedMessage()},
        {"xterm at the press and at the paste", false, none, xterm, none, xterm, {}},
        {"xterm at the press and back after the desktop's question", true, none, xterm, none, xterm, {}},
        {"a field at the press and at the paste, the bus silent then", false, field, std::nullopt, silent,
            std::nullopt, Paster::unknownFocusMessage()},
    };
    workspace.front.reset();
    const bool selection = QGuiApplication::clipboard()->supportsSelection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
        keys.posted.clear();
        keys.asks = c.asks;
        Reading bus = c.busAtPress;
        std::optional<RunningApplication> x11 = c.x11AtPress;
        Paster gnome(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 5000, .focusBackLimitMs = 600});
        gnome.setAccessibleReading([&](bool) { return bus; });
        gnome.setXwaylandFront([&] { return x11; });
        gnome.setXwaylandClass(
            [&] { return x11 ? std::optional(x11->bundleId) : std::optional<QString>(); });
        const std::function<FocusAtPress()> readAtPress = gnome.focusAtPress();
        ASSERT_TRUE(readAtPress);
        PasteOrigin origin;
        origin.startedAtMs = QDateTime::currentMSecsSinceEpoch();
        origin.atPress = readAtPress();
        std::optional<PasteOutcome> outcome;
        if (c.asks) {
            gnome.paste(QStringLiteral("Dictated words."), origin, [&](PasteOutcome o) { outcome = o; });
            ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }, 3000));
            // The question's window has the keyboard, then gives it to where the user is.
            bus = Reading {true, Focus {QStringLiteral("xdg-desktop-portal-gnome"), 200, std::nullopt, ":1.2/q"}};
            x11.reset();
            keys.answer();
            test::waitFor([] { return false; }, 100);
            bus = c.busAtPaste;
            x11 = c.x11AtPaste;
        } else {
            bus = c.busAtPaste;
            x11 = c.x11AtPaste;
            gnome.paste(QStringLiteral("Dictated words."), origin, [&](PasteOutcome o) { outcome = o; });
        }
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 5000));
        if (c.message.isEmpty() && !selection) {
            // xterm pastes the selection, which Qt's offscreen clipboard cannot hold.
            EXPECT_EQ(outcome->message, Paster::noSelectionMessage());
            continue;
        }
        EXPECT_EQ(outcome->message, c.message);
        EXPECT_EQ(keys.posted.size(), c.message.isEmpty() ? 1 : 0);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
        }
    }

    // A dictation over before its press's read came back: nothing tells where it was spoken.
    keys.asks = false;
    keys.posted.clear();
    FocusAtPress unread;
    PasteOrigin origin;
    origin.atPress = unread;
    Paster gnome(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300});
    gnome.setAccessibleReading([&](bool) { return field; });
    std::optional<PasteOutcome> outcome;
    gnome.paste(QStringLiteral("Dictated words."), origin, [&](PasteOutcome o) { outcome = o; });
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_EQ(outcome->message, Paster::unknownFocusMessage());
    EXPECT_TRUE(keys.posted.isEmpty());
}

// A second dictation ends while the question of the first is open, where the desktop names no window (GNOME): each
// goes only where it was spoken, the first to the field it began in, the second to the window with the keyboard when
// it was asked (the first's, while the question's own window had it). What does not go stays on the clipboard, in
// order, one a line.
TEST_F(PasterTest, EachDictationQueuedDuringTheDesktopsQuestionGoesOnlyWhereItWasSpoken)
{
    using Focus = AccessibleFocus::Focus;
    const Focus first {QStringLiteral("gtk-field"), 300, std::nullopt, QStringLiteral(":1.5/a")};
    const Focus second {QStringLiteral("gtk-field"), 301, std::nullopt, QStringLiteral(":1.6/b")};
    const Focus third {QStringLiteral("gtk-field"), 302, std::nullopt, QStringLiteral(":1.7/c")};
    const Focus question {QStringLiteral("xdg-desktop-portal-gnome"), 200, std::nullopt, QStringLiteral(":1.2/q")};
    struct Case {
        const char* why;
        Focus whenSecondEnded; // the window with the keyboard as the second dictation's text was ready
        Focus afterAnswer; // where the user is once the question is answered
        QStringList pasted; // what went, each into where it was spoken
        QString clipboard; // what is left for the user
    };
    const std::vector<Case> cases {
        {"spoken in another field, a third window in front at the answer", second, third, {},
            QStringLiteral("First words.\nSecond words.")},
        {"spoken in another field, the user back in the first", second, first, {QStringLiteral("First words.")},
            QStringLiteral("Second words.")},
        {"spoken in another field, the user there at the answer", second, second, {QStringLiteral("Second words.")},
            QStringLiteral("First words.")},
        {"spoken while the question had the keyboard", question, first,
            {QStringLiteral("First words."), QStringLiteral(" Second words.")}, QStringLiteral("what the user copied")},
    };
    workspace.front.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
        keys.posted.clear();
        keys.asks = true;
        Focus focus = first;
        QStringList pasted;
        keys.onPost = [&](SyntheticKeys::PasteChord) {
            // The keys reach the window with the keyboard, which pastes what the clipboard holds.
            EXPECT_TRUE(focus.sameWindow(first) || focus.sameWindow(second)) << "keys into the third window";
            pasted << clipboardText();
        };
        // Each read well within its limit however starved the machine: the cases that do not paste post no keys.
        Paster gnome(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 5000, .focusBackLimitMs = 600});
        gnome.setAccessibleFocus([&](bool) { return std::optional(focus); });
        QList<PasteOutcome> outcomes;
        gnome.paste(QStringLiteral("First words."), PasteOrigin {}, [&](PasteOutcome o) { outcomes << o; });
        ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }, 3000));
        focus = c.whenSecondEnded;
        gnome.paste(QStringLiteral("Second words."), PasteOrigin {}, [&](PasteOutcome o) { outcomes << o; });
        EXPECT_EQ(gnome.waitingCount(), 2);
        focus = c.afterAnswer;
        keys.answer();
        ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 2; }, 5000));
        EXPECT_EQ(outcomes.at(0).pasted(), c.pasted.contains(QStringLiteral("First words.")));
        EXPECT_EQ(pasted, c.pasted);
        // Once the last paste that went has been read and the clipboard given back: a look before is a read too.
        if (outcomes.last().pasted()) {
            ASSERT_TRUE(test::waitFor([&] { return gnome.clipboardRestored().has_value(); }, 3000));
        }
        EXPECT_EQ(clipboardText(), c.clipboard);
    }
}

// KWin names the desktop or a panel as the active window when no window has the focus: keys there would reach the
// desktop, which offers to save the clipboard as a file.
TEST_F(PasterTest, WithTheDesktopActiveNoKeysGoAndTheTextStaysOnTheClipboard)
{
    paster.setFocusedApplication(
        [] { return std::optional<QString>(QString::fromLatin1(KWinActiveWindow::desktopShell)); });
    // With no front window known (Wayland clients only), and with Xwayland's list naming the desktop's window.
    for (const bool xwaylandFront : {false, true}) {
        SCOPED_TRACE(xwaylandFront ? "Xwayland names the front window" : "no front window");
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
        if (xwaylandFront)
            workspace.bringToFront(app(QStringLiteral("plasmashell"), 50, 6));
        else
            workspace.front.reset();
        const PasteOutcome outcome = pasteAndWait(QStringLiteral("Dictated words."), std::nullopt);
        EXPECT_FALSE(outcome.pasted());
        EXPECT_EQ(outcome.message, Paster::desktopFocusedMessage());
        EXPECT_TRUE(keys.posted.isEmpty());
        EXPECT_EQ(clipboardText(), QStringLiteral("Dictated words."));
    }
}

// The space before a dictation follows the text before the caret where the accessibility bus tells it, on any desktop.
// Where nothing can be read, our own last dictation says what the caret follows while it went to this same window a
// moment ago and the user has not been elsewhere since; a first dictation into a window gets none.
TEST_F(PasterTest, TheSpaceBeforeADictationFollowsTheTextBeforeTheCaret)
{
    QStringList held;
    keys.onPost = [&](SyntheticKeys::PasteChord) { held << clipboardText(); };
    const auto pasteOne = [&](Paster& into, const QString& text, const PasteOrigin& origin) {
        const auto outcome = std::make_shared<std::optional<PasteOutcome>>();
        into.paste(text, origin, [outcome](PasteOutcome o) { *outcome = o; });
        EXPECT_TRUE(test::waitFor([&] { return outcome->has_value(); }, 3000));
    };
    const auto pasteAll = [&](Paster& into, const QStringList& texts) {
        held.clear();
        for (const QString& text : texts)
            pasteOne(into, text, PasteOrigin {});
        return held;
    };

    // A desktop that names the front window (X11 here), a field nothing reads.
    const RunningApplication field = app(QStringLiteral("kwrite"), 20, 2);
    const RunningApplication otherWindow = app(QStringLiteral("kwrite"), 20, 5);
    const RunningApplication firefox = app(QStringLiteral("firefox"), 40, 4);
    struct Step {
        RunningApplication front;
        const char* text;
        const char* pasted;
        bool userElsewhereBefore = false; // another application came to the front and went
    };
    struct Sequence {
        const char* why;
        std::vector<Step> steps;
        int followOnMs = 180000;
    };
    const std::vector<Sequence> sequences {
        {"twice into one field, then into another window",
            {{field, "The call is at three.", "The call is at three."},
                {field, "Please send the notes.", " Please send the notes."},
                {otherWindow, "Elsewhere.", "Elsewhere."}}},
        {"text that brings its own space or closing",
            {{field, "The slides.", "The slides."}, {field, ", and the notes.", ", and the notes."},
                {field, "\nNew line.", "\nNew line."}}},
        {"after the user was in another application",
            {{field, "The call is at three.", "The call is at three."},
                {field, "Please send the notes.", "Please send the notes.", true}}},
        {"minutes later",
            {{field, "The call is at three.", "The call is at three."},
                {field, "Please send the notes.", "Please send the notes."}},
            0},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.why);
        workspace.running = {field, otherWindow, firefox};
        workspace.bringToFront(field);
        Paster x11(
            tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300, .followOnMs = sequence.followOnMs});
        held.clear();
        QStringList expected;
        for (const Step& step : sequence.steps) {
            if (step.userElsewhereBefore)
                workspace.bringToFront(firefox);
            workspace.bringToFront(step.front);
            pasteOne(x11, QString::fromUtf8(step.text), PasteOrigin {QStringLiteral("kwrite"), step.front.window});
            expected << QString::fromUtf8(step.pasted);
        }
        EXPECT_EQ(held, expected);
    }
    // The bus reads the field there too: its text says, over our last dictation, and only the front window's own.
    {
        workspace.bringToFront(field);
        Paster x11(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300});
        std::optional<AccessibleFocus::Focus> focus;
        x11.setAccessibleFocus([&](bool) { return focus; });
        focus = AccessibleFocus::Focus {QStringLiteral("editor"), 20, QStringLiteral("Notes (")};
        held.clear();
        pasteOne(x11, QStringLiteral("one."), PasteOrigin {QStringLiteral("kwrite"), 2});
        pasteOne(x11, QStringLiteral("thanks to Bob"), PasteOrigin {QStringLiteral("kwrite"), 2});
        focus = AccessibleFocus::Focus {QStringLiteral("mailer"), 77, QStringLiteral("Dear ")};
        pasteOne(x11, QStringLiteral("and the notes."), PasteOrigin {QStringLiteral("kwrite"), 2});
        EXPECT_EQ(held,
            (QStringList {QStringLiteral("one."), QStringLiteral("thanks to Bob"), QStringLiteral(" and the notes.")}))
            << "another application's text is not the field's";
    }

    // GNOME: no front window; the field's text as the accessibility bus reads it.
    workspace.front.reset();
    struct Case {
        const char* why;
        std::optional<QString> before; // none: the field's text cannot be read
        QStringList texts;
        QStringList pasted;
    };
    const std::vector<Case> cases {
        {"after a word", QStringLiteral("We meet tonight."), {"Please bring the notes."}, {" Please bring the notes."}},
        {"an empty field, though our last dictation went elsewhere", QString(), {"Please bring the notes."},
            {"Please bring the notes."}},
        {"after a typed space", QStringLiteral("warm "), {"remember to buy milk"}, {"remember to buy milk"}},
        {"a comma goes on at once", QStringLiteral("Please send the notes."), {", and the slides."},
            {", and the slides."}},
        {"a new line", QStringLiteral("the slides."), {"\nNew line."}, {"\nNew line."}},
        {"after an opening bracket", QStringLiteral("Notes ("), {"thanks to Bob"}, {"thanks to Bob"}},
        {"after an opening quote", QStringLiteral("She said \""), {"see you"}, {"see you"}},
        {"after a closing quote", QStringLiteral("She said \"hi\""), {"and left."}, {" and left."}},
        {"nothing can be read: the first gets none, the one after it one", std::nullopt,
            {"We meet tonight.", "Please bring the notes."}, {"We meet tonight.", " Please bring the notes."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Paster gnome(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300});
        gnome.setAccessibleFocus([&](bool withText) {
            return std::optional(AccessibleFocus::Focus {QStringLiteral("gtk-field"), 300,
                withText ? c.before : std::nullopt, QStringLiteral(":1.7/org/a11y/atspi/accessible/1")});
        });
        EXPECT_EQ(pasteAll(gnome, c.texts), c.pasted);
    }

    // GNOME names no window of a terminal the bus does not know (foot), or only its application, or Xwayland only its
    // class: the next dictation may be into another terminal's fresh prompt, so our last one sets it off from nothing.
    struct Unnamed {
        const char* why;
        std::optional<AccessibleFocus::Focus> accessible;
        std::optional<QString> xwayland;
    };
    const std::vector<Unnamed> unnamed {
        {"the bus names the application, not its window",
            AccessibleFocus::Focus {QStringLiteral("gnome-terminal-server"), 300, std::nullopt, {}, true}, std::nullopt},
        {"Xwayland names the class of its window", std::nullopt, QStringLiteral("kitty")},
    };
    for (const Unnamed& c : unnamed) {
        SCOPED_TRACE(c.why);
        Paster gnome(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300});
        gnome.setAccessibleFocus([&](bool) { return c.accessible; });
        gnome.setXwaylandClass([&] { return c.xwayland; });
        EXPECT_EQ(pasteAll(gnome, {QStringLiteral("ls -la"), QStringLiteral("git status")}),
            (QStringList {QStringLiteral("ls -la"), QStringLiteral("git status")}));
    }
}

TEST(DictationSpacing, ASpaceGoesBeforeTheTextOnlyAfterAWord)
{
    struct Case {
        const char* line;
        int cursor;
        bool space;
    };
    const Case cases[] {
        {"Dear team", 9, true}, {"Dear team ", 10, false}, {"", 0, false}, {"Dear", 0, false}, // a line's start
        {"a\tb", 2, false}, {"(quoted", 1, false}, // after an opening bracket
        {"say \u201C", 5, false}, {"say \"", 5, false}, // a straight quote after a space opens
        {"(\"", 2, false}, {"\"done\"", 6, true}, // after a word it closes
        {"(done)", 6, true}, {"word", 7, false}, // a caret past the line is no caret
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationSpacing::needsLeadingSpace(QString::fromUtf8(c.line), c.cursor), c.space) << c.line;
}

namespace {

// An editor of our own as the note editor is: no stock text widget, only what it tells input methods.
class CaretOwner final : public QWidget {
public:
    CaretOwner()
    {
        setAttribute(Qt::WA_InputMethodEnabled);
        setFocusPolicy(Qt::StrongFocus);
        resize(200, 100);
    }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        case Qt::ImSurroundingText:
            return QStringLiteral("Dear team");
        case Qt::ImCursorPosition:
            return 9;
        default:
            return QWidget::inputMethodQuery(query);
        }
    }
};

} // namespace

TEST_F(PasterTest, OurOwnNoteEditorIsATextViewAndGetsTheTextAtItsCaretSetOffByASpace)
{
    CaretOwner editorView;
    ASSERT_TRUE(focusIn(editorView));
    workspace.bringToFront(app(QStringLiteral("Tollvane"), 10, 1));
    const PasteFocus::ResponderFacts facts = DestinationProbe::selfResponderFacts(workspace, self);
    EXPECT_TRUE(facts.frontmost && facts.keyWindow && facts.textView && facts.editable)
        << facts.frontmost << facts.keyWindow << facts.textView << facts.editable;

    // A capture begun there pins the focus. This editor ignores the typed-in text, and keys sent to ourselves
    // through the desktop would have our own window wait on our own clipboard: nothing is posted, the text waits
    // on the clipboard.
    tracker.editableFocusPin.value = true;
    std::optional<QString> atPost;
    keys.onPost = [&](SyntheticKeys::PasteChord) { atPost = clipboardText(); };
    const PasteOutcome outcome = pasteAndWait(QStringLiteral("please call me"), self);
    EXPECT_FALSE(outcome.pasted());
    EXPECT_EQ(outcome.message, Paster::ownWindowMessage());
    EXPECT_TRUE(workspace.activations.isEmpty()) << "nothing else was raised";
    EXPECT_EQ(atPost, std::nullopt) << "keys were sent to our own window";
    EXPECT_EQ(clipboardText(), QStringLiteral("please call me"));
}

namespace {

// A note editor that takes committed text as the real one does.
class CommitTaker final : public QWidget {
public:
    QString text = QStringLiteral("Dear team");
    CommitTaker()
    {
        setAttribute(Qt::WA_InputMethodEnabled);
        setFocusPolicy(Qt::StrongFocus);
        resize(200, 100);
    }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        case Qt::ImSurroundingText:
            return text;
        case Qt::ImCursorPosition:
            return int(text.size());
        default:
            return QWidget::inputMethodQuery(query);
        }
    }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        text += event->commitString();
        event->accept();
    }
};

} // namespace

TEST_F(PasterTest, TheMenuBarTakingTheFocusAsRightAltComesUpDoesNotKeepTheTextFromOurEditor)
{
    // Right Alt alone puts a window's menu bar in keyboard mode when it comes up, so at the paste the focus is on
    // the menu bar: the text still goes into the editor that had the focus at the start, typed in, no keys.
    QWidget window;
    window.resize(300, 200);
    auto* editorView = new CommitTaker;
    editorView->setParent(&window);
    auto* menu = new QWidget(&window);
    menu->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    editorView->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return QGuiApplication::focusObject() == editorView; }));
    workspace.bringToFront(app(QStringLiteral("Tollvane"), 10, 1));
    tracker.pinEditableFocus(true);
    menu->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return QGuiApplication::focusObject() == menu; }));
    const std::optional<QString> before = clipboardText();

    const PasteOutcome outcome = pasteAndWait(QStringLiteral("please call me"), self);
    EXPECT_TRUE(outcome.pasted());
    EXPECT_EQ(editorView->text, QStringLiteral("Dear team please call me"));
    EXPECT_TRUE(keys.posted.isEmpty()) << "no keys sent to ourselves";
    EXPECT_EQ(clipboardText(), before) << "the clipboard is left alone";
    EXPECT_EQ(QGuiApplication::focusObject(), editorView);
}

TEST_F(PasterTest, WhereTheDesktopNamesNoFrontApplicationOurFocusedEditorGetsTheSameSpace)
{
    // Wayland without a toplevel list: nothing names the front application, our own window has the focus.
    CommitTaker editorView;
    ASSERT_TRUE(focusIn(editorView));
    workspace.front = std::nullopt;
    // Our own window with the keyboard is the front one, so a capture started there pins our editor (GNOME).
    const PasteFocus::ResponderFacts facts = DestinationProbe::selfResponderFacts(workspace, self);
    EXPECT_TRUE(facts.frontmost && facts.keyWindow && facts.editable) << facts.frontmost << facts.keyWindow;
    tracker.pinEditableFocus(true);

    const PasteOutcome outcome = pasteAndWait(QStringLiteral("the weather"), std::nullopt);
    EXPECT_TRUE(outcome.pasted());
    EXPECT_EQ(editorView.text, QStringLiteral("Dear team the weather"));
    EXPECT_TRUE(keys.posted.isEmpty()) << "no keys sent to ourselves";

    // Without the pin (the capture began elsewhere, or in no editor) our own window still gets no keys through
    // the desktop: the desktop would ask for remote control and our window would wait on our own clipboard.
    const PasteOutcome second = pasteAndWait(QStringLiteral("and more"), std::nullopt);
    EXPECT_FALSE(second.pasted());
    EXPECT_EQ(second.message, Paster::ownWindowMessage());
    EXPECT_TRUE(keys.posted.isEmpty()) << "no keys sent to ourselves";
    EXPECT_EQ(clipboardText(), QStringLiteral("and more"));
}

TEST_F(PasterTest, WhereTheCompositorNamesAnotherFocusedApplicationOurWindowsOwnFocusIsNotBelieved)
{
    // Our window still holds the focus it had, the compositor having given the keyboard elsewhere, and the
    // compositor names the focused application. Another one there gets the keys, our own keeps the text.
    CommitTaker editorView;
    ASSERT_TRUE(focusIn(editorView));
    workspace.front = std::nullopt;
    std::optional<QString> focused;
    paster.setFocusedApplication([&] { return focused; });
    const struct {
        const char* focused;
        bool pinned;
        bool keysToIt;
    } cases[] = {
        {"org.kde.kwrite", false, true}, {"org.kde.kwrite", true, true}, {"tollvane", false, false},
        {"", false, false}, // named nothing: our window's own word stands
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.focused) + (each.pinned ? " pinned" : ""));
        focused = QString::fromLatin1(each.focused);
        tracker.pinEditableFocus(each.pinned);
        const QString before = editorView.text;
        const qsizetype posted = keys.posted.size();
        const PasteOutcome outcome = pasteAndWait(QStringLiteral("the weather"), std::nullopt);
        EXPECT_EQ(keys.posted.size() > posted, each.keysToIt);
        EXPECT_EQ(outcome.message == Paster::ownWindowMessage(), !each.keysToIt) << outcome.message.toStdString();
        EXPECT_EQ(editorView.text, before) << "typed into our editor behind another application";
    }
}
