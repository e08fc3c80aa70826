#include "app/DictationWays.h"
#include "app/MenuBarItem.h"
#include "app/MenuDictationMirror.h"
#include "app/OnboardingShell.h"
#include "cleanup/CleanupHealthModel.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/views/HUDMenuStatusSection.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "platform/hotkeys/PortalHotkeys.h"
#include "platform/hotkeys/SessionMenu.h"
#include "platform/pasteboard/MemoryPasteboard.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/windows/SyntheticKeys.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A menu over a bar and mirror of its own, with the hooks the test installs; every hook is cleared afterwards.
struct MenuFixture : ::testing::Test {
    MarrowbeckBar bar;
    MenuDictationMirror mirror {bar.model()};
    MenuMeetingState meeting = MenuMeetingState::idle;
    std::optional<DictationHistoryRecord> newest;
    std::vector<QString> calls;
    std::unique_ptr<MenuBarItem> item;

    void SetUp() override
    {
        auto& h = MenuBarItem::hooks();
        h.startDictation = [this] { calls.push_back(QStringLiteral("start")); };
        h.stopDictation = [this] { calls.push_back(QStringLiteral("stop")); };
        h.meetingState = [this] { return meeting; };
        h.stopMeeting = [this] { calls.push_back(QStringLiteral("stopMeeting")); };
        h.startMeeting = [this](MenuMeetingMode m) {
            calls.push_back(m == MenuMeetingMode::call ? QStringLiteral("call") : QStringLiteral("inPerson"));
        };
        h.startNewMeeting = [this] { calls.push_back(QStringLiteral("newMeeting")); };
        h.meetingShortcut = [] { return KeyChord::fromString(QStringLiteral("Ctrl+Alt+M")); };
        h.newestDictation = [this] { return newest; };
        item = std::make_unique<MenuBarItem>(bar, mirror);
    }
    void TearDown() override
    {
        item.reset();
        MenuBarItem::hooks() = MenuCommandHooks {};
    }
    static bool shown(QAction* a) { return a->isVisible(); }
};

} // namespace

TEST_F(MenuFixture, StatusRowAppearsOnlyWhenTheControllerSaysMoreThanTheBar)
{
    mirror.setController(false, QStringLiteral("Ready"));
    item->refresh();
    EXPECT_FALSE(shown(item->statusAction())); // "Ready" is what the idle bar says
    EXPECT_EQ(item->hudSection()->statusAction()->text(), QStringLiteral("Ready"));
    mirror.setController(false, QStringLiteral("Transcribing…"));
    ASSERT_TRUE(shown(item->statusAction()));
    EXPECT_EQ(item->statusAction()->text(), QStringLiteral("Transcribing…"));
    // When the bar comes to say the same, the row goes.
    bar.set(BarState::transcribing(), QString());
    EXPECT_FALSE(shown(item->statusAction()));
}

// One status row: the idle bar's "Ready" gives way to what the controller said last ("Pasted ✓" stood above it); a
// bar with more to say keeps its row beside the controller's.
TEST_F(MenuFixture, TheMenuShowsOneStatusRowWhereTheIdleBarWouldSayReady)
{
    const auto statusRows = [&] {
        QStringList shownRows;
        for (QAction* row : {item->statusAction(), item->hudSection()->statusAction()})
            if (shown(row))
                shownRows << row->text();
        return shownRows;
    };
    mirror.setController(false, QStringLiteral("Ready"));
    item->refresh();
    EXPECT_EQ(statusRows(), QStringList {QStringLiteral("Ready")});
    mirror.setController(false, QStringLiteral("Pasted ✓"));
    item->refresh();
    EXPECT_EQ(statusRows(), QStringList {QStringLiteral("Pasted ✓")});
    bar.set(BarState::meetingDetected(CallSource::zoom), QString());
    item->refresh();
    EXPECT_EQ(statusRows().size(), 2) << statusRows().join(u'|').toStdString();
    bar.set(BarState::idle(), QString());
    meeting = MenuMeetingState::recording;
    item->refresh();
    EXPECT_EQ(statusRows().size(), 2) << "the meeting's line: " << statusRows().join(u'|').toStdString();
}

TEST_F(MenuFixture, DictationSlotFollowsRecordingAndCallsTheController)
{
    EXPECT_TRUE(shown(item->startDictationAction()));
    EXPECT_FALSE(shown(item->stopDictationAction()));
    item->startDictationAction()->trigger();
    mirror.setController(true, QStringLiteral("Listening…"));
    EXPECT_FALSE(shown(item->startDictationAction()));
    ASSERT_TRUE(shown(item->stopDictationAction()));
    EXPECT_EQ(item->stopDictationAction()->text(), QStringLiteral("Stop && Transcribe")) << "shown as one ampersand";
    // Failing cleanup would win over recording.
    const auto health = CleanupHealthModel::shared().state().kind;
    const bool failing = health == CleanupHealth::State::Kind::degraded || health == CleanupHealth::State::Kind::dead;
    EXPECT_EQ(item->label(), failing ? MenuBarItem::Label::warning : MenuBarItem::Label::waveform);
    item->stopDictationAction()->trigger();
    EXPECT_EQ(calls, (std::vector<QString> {QStringLiteral("start"), QStringLiteral("stop")}));
}

TEST_F(MenuFixture, MeetingRowsFollowTheMeetingState)
{
    struct Case {
        MenuMeetingState state;
        bool stop, start, inPerson, startNew;
        const char* status; // the bar's row
    };
    const Case cases[] = {
        {MenuMeetingState::idle, false, true, true, false, "Ready"},
        {MenuMeetingState::recording, true, false, false, true, "Recording meeting"},
        {MenuMeetingState::paused, true, false, false, true, "Meeting paused"},
        {MenuMeetingState::transcribing, false, true, true, true, "Finishing transcription…"},
        {MenuMeetingState::structuring, false, true, true, true, "Writing your meeting note…"},
        {MenuMeetingState::saved, false, true, true, false, "Ready"},
        {MenuMeetingState::failed, false, true, true, false, "Ready"},
    };
    for (const Case& c : cases) {
        meeting = c.state;
        item->refresh();
        SCOPED_TRACE(int(c.state));
        EXPECT_EQ(shown(item->stopMeetingAction()), c.stop);
        EXPECT_EQ(shown(item->startMeetingAction()), c.start);
        EXPECT_EQ(shown(item->recordInPersonAction()), c.inPerson);
        EXPECT_EQ(shown(item->startNewMeetingAction()), c.startNew);
        EXPECT_EQ(item->hudSection()->statusAction()->text(), QString::fromUtf8(c.status));
    }
    meeting = MenuMeetingState::idle;
    item->refresh();
    item->startMeetingAction()->trigger();
    item->recordInPersonAction()->trigger();
    // A stale Start New Meeting finds no capture live at click time and does nothing.
    item->startNewMeetingAction()->trigger();
    meeting = MenuMeetingState::paused;
    item->startNewMeetingAction()->trigger();
    item->stopMeetingAction()->trigger();
    EXPECT_EQ(calls,
        (std::vector<QString> {QStringLiteral("call"), QStringLiteral("inPerson"), QStringLiteral("newMeeting"),
            QStringLiteral("stopMeeting")}));
}

TEST_F(MenuFixture, MeetingTitlesCarryTheHotKeyHintUnlessItIsCleared)
{
    item->refresh();
    EXPECT_EQ(item->startMeetingAction()->text(), QStringLiteral("Start Meeting  Ctrl+Alt+M"));
    MenuBarItem::hooks().meetingShortcut = [] { return std::optional<KeyChord> {}; };
    item->refresh();
    EXPECT_EQ(item->startMeetingAction()->text(), QStringLiteral("Start Meeting"));
    EXPECT_EQ(MenuBarItem::meetingShortcutHint(KeyChord::fromString(QStringLiteral("Ctrl+Shift+K"))),
        QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(MenuBarItem::meetingShortcutHint(KeyChord::fromString(QStringLiteral("Shift+Alt+Ctrl+F5"))),
        QStringLiteral("Ctrl+Alt+Shift+F5"));
}

TEST_F(MenuFixture, CopyLastDictationCopiesTheCleanedTextElseTheRawAndIsOffWithoutARecord)
{
    auto pasteboard = std::make_shared<MemoryPasteboard>();
    bool desktopTakes = true;
    MenuBarItem::hooks().copyText = [&](const QString& text) {
        if (desktopTakes)
            pasteboard->setString(text);
        return desktopTakes;
    };
    item->refresh();
    EXPECT_FALSE(item->copyLastDictationAction()->isEnabled());

    newest = DictationHistoryRecord {QStringLiteral("2025-01-01T10:00:00Z"), QStringLiteral("100000-abcdefgh"),
        QStringLiteral("raw words"), QStringLiteral("Clean words."), QStringLiteral("claude"), std::nullopt};
    item->refresh();
    ASSERT_TRUE(item->copyLastDictationAction()->isEnabled());
    item->copyLastDictationAction()->trigger();
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Clean words."));

    // The menu is gone by then: the bar says the copy happened.
    EXPECT_TRUE(bar.model().state().is(BarState::Kind::captured));
    EXPECT_TRUE(bar.model().text().startsWith(QStringLiteral("Last dictation copied")))
        << bar.model().text().toStdString();

    // A live dictation keeps the bar; the copy still happens.
    bar.set(BarState::listening(), QString());
    newest->cleanedText = QString();
    item->copyLastDictationAction()->trigger();
    EXPECT_EQ(pasteboard->string(), QStringLiteral("raw words"));
    EXPECT_TRUE(bar.model().state().is(BarState::Kind::listening));

    // Gone before the click: nothing happens and the pasteboard keeps what it had.
    newest.reset();
    item->copyLastDictationAction()->trigger();
    EXPECT_EQ(pasteboard->string(), QStringLiteral("raw words"));

    // A desktop that does not take the clipboard (Wayland with another window in front): never said copied.
    newest = DictationHistoryRecord {QStringLiteral("2025-01-01T11:00:00Z"), QStringLiteral("110000-abcdefgh"),
        QStringLiteral("later words"), std::nullopt, QStringLiteral("none"), std::nullopt};
    desktopTakes = false;
    bar.set(BarState::idle(), QString());
    item->copyLastDictationAction()->trigger();
    EXPECT_TRUE(bar.model().state().is(BarState::Kind::attention));
    EXPECT_FALSE(bar.model().text().startsWith(QStringLiteral("Last dictation copied")))
        << bar.model().text().toStdString();
    MenuBarItem::hooks().copyText = nullptr;
}

// The bar says the copy over whatever it shows unless a dictation or a call holds it: with the speech model's offer
// standing it said nothing at all.
TEST_F(MenuFixture, TheBarSaysTheCopyUnlessADictationOrACallHoldsIt)
{
    MenuBarItem::hooks().copyText = [](const QString&) { return true; };
    newest = DictationHistoryRecord {QStringLiteral("2025-01-01T10:00:00Z"), QStringLiteral("100000-abcdefgh"),
        QStringLiteral("raw words"), std::nullopt, QStringLiteral("none"), std::nullopt};
    item->refresh();
    const struct {
        BarState before;
        bool said;
    } cases[] = {
        {BarState::idle(), true},
        {BarState::attention(), true},
        {BarState::captured(), true},
        {BarState::recovered(), true},
        {BarState::offer(), true},
        {BarState::downloading(), true},
        {BarState::listening(), false},
        {BarState::transcribing(), false},
        {BarState::cleaning(), false},
        {BarState::meetingDetected(CallSource::zoom), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.before.kind));
        bar.set(c.before, QStringLiteral("before"));
        item->copyLastDictationAction()->trigger();
        EXPECT_EQ(bar.model().state().is(BarState::Kind::captured), c.said);
        EXPECT_EQ(bar.model().text().startsWith(QStringLiteral("Last dictation copied")), c.said)
            << bar.model().text().toStdString();
    }
    MenuBarItem::hooks().copyText = nullptr;
}

TEST_F(MenuFixture, RowsThatComeWhileTheMenuIsOpenWaitForItsNextOpeningSoNothingMovesUnderThePointer)
{
    newest = DictationHistoryRecord {QStringLiteral("2025-01-01T10:00:00Z"), QStringLiteral("100000-abcdefgh"),
        QStringLiteral("raw words"), std::nullopt, QStringLiteral("none"), std::nullopt};
    QMenu* menu = item->menu();
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(menu->isVisible());
    const QRect copyRow = menu->actionGeometry(item->copyLastDictationAction());
    ASSERT_FALSE(copyRow.isEmpty());

    // A status of the controller's own and a detected call would each add rows above the commands.
    mirror.setController(false, QStringLiteral("Transcribing…"));
    bar.set(BarState::meetingDetected(CallSource::zoom), QString());
    item->refresh();
    EXPECT_EQ(menu->actionGeometry(item->copyLastDictationAction()), copyRow);
    EXPECT_FALSE(shown(item->statusAction()));
    EXPECT_FALSE(shown(item->hudSection()->startAction()));
    EXPECT_NE(item->hudSection()->statusAction()->text(), QStringLiteral("Ready")) << "texts still follow";

    menu->hide();
    menu->popup(QPoint(0, 0));
    EXPECT_TRUE(shown(item->statusAction()));
    EXPECT_TRUE(shown(item->hudSection()->startAction()));
    EXPECT_TRUE(shown(item->hudSection()->ignoreAction()));
    menu->hide();
}

TEST_F(MenuFixture, RowsOfUninstalledControllersStayDisabled)
{
    MenuBarItem::hooks() = MenuCommandHooks {};
    item->refresh();
    EXPECT_FALSE(item->startDictationAction()->isEnabled());
    EXPECT_FALSE(item->startMeetingAction()->isEnabled());
    EXPECT_TRUE(item->settingsAction()->isEnabled());
    EXPECT_EQ(item->settingsAction()->text(), QStringLiteral("Settings…\tCtrl+,"));
    EXPECT_EQ(item->quitAction()->text(), QStringLiteral("Quit Tollvane\tCtrl+Q"));
}

TEST(DictationWays, EachDesktopFamilyIsToldWhatItHasAndWhatItLacks)
{
    using Facts = DictationWays::Facts;
    struct Case {
        const char* desktop;
        Facts facts;
        QStringList lines;
    };
    const QString noShortcut
        = QStringLiteral("No shortcut: bind “tollvane --dictation toggle” in your desktop's keyboard settings");
    const QString keysThrough = QStringLiteral(
        "Paste: Ctrl+V through %1, Ctrl+Shift+V in terminals, Shift+Insert in xterm or an unknown window");
    const QString portal = QStringLiteral("the desktop's remote-desktop portal");
    // What a window the desktop does not name gets, each desktop's own.
    const QString plasmaKeys = QStringLiteral("Paste: Ctrl+V through %1, Ctrl+Shift+V in terminals, Shift+Insert in "
                                              "xterm, none in a window Plasma does not name")
                                   .arg(portal);
    const QString gnomeKeys = QStringLiteral("Paste: Ctrl+V through %1, Ctrl+Shift+V in terminals, Shift+Insert in "
                                             "xterm, none in a window GNOME does not name")
                                  .arg(portal);
    const QString asksFirst = QStringLiteral(" (at the first paste after each start of Tollvane the desktop asks "
                                             "whether it may press the paste keys in other applications)");
    const QString ctrlQ = GlobalHotkeys::applicationChordFailure(KeyChord {Qt::Key_Q, Qt::ControlModifier});
    const QString noKey
        = PortalGlobalHotkeys::noKeyFailure(KeyChord {Qt::Key_M, Qt::ControlModifier | Qt::AltModifier});
    const Case cases[] = {
        {"X11 with everything", {false, "Ctrl+Alt+Y", false, "Right Alt", "XTest"}, {}},
        {"X11 on a layout with AltGr", {false, "Ctrl+Alt+Y", false, "AltGr held alone", "XTest", true},
            {"Shortcut: Ctrl+Alt+Y", "Hold to talk: AltGr held alone", keysThrough.arg("XTest")}},
        {"X11 with the shortcut taken", {false, "", false, "Right Alt", "XTest"},
            {noShortcut, "Hold to talk: Right Alt", keysThrough.arg("XTest")}},
        {"X11 with everything but Ctrl+Q asked for quick capture",
            {false, "Ctrl+Alt+Y", false, "Right Alt", "XTest", false, true, false, false, "", "", {"", "", ctrlQ}},
            {"Shortcut: Ctrl+Alt+Y", "No quick capture shortcut: " + ctrlQ, "Hold to talk: Right Alt",
                keysThrough.arg("XTest")}},
        {"sway", {true, "", false, "", "the compositor's virtual keyboard"},
            {noShortcut, "No hold-to-talk on this desktop", keysThrough.arg("the compositor's virtual keyboard")}},
        {"a desktop whose portal asks at the first paste", {true, "Ctrl+Alt+Y", true, "", portal, false, true, true},
            {"Shortcut: Ctrl+Alt+Y (through the desktop)", "No hold-to-talk on this desktop",
                keysThrough.arg(portal)
                    + " (at the first paste after each start of Tollvane the desktop asks whether it may press the "
                      "paste keys in other applications)"}},
        {"GNOME, whose portal keys no clipboard backs", {true, "", false, "", portal, false, false},
            {noShortcut, "No hold-to-talk on this desktop",
                QStringLiteral("No paste on this desktop: use Copy Last Dictation in %1, then Ctrl+V")
                    .arg(SessionMenu::place())}},
        {"KDE Plasma keeping its keys, with the meeting's held by another program",
            {true, "Ctrl+Alt+Y", true, "", portal, false, true, true, true, "", "Ctrl+Alt+D",
                {"Ctrl+Alt+U", "Ctrl+Alt+J", ""}, {"", "", noKey}},
            {"Dictation: Ctrl+Alt+Y (the desktop kept it; Ctrl+Alt+D was not taken)",
                "Quick capture: Ctrl+Alt+U (the desktop kept it; Ctrl+Alt+J was not taken)",
                "No meeting shortcut: " + noKey, "No hold-to-talk on this desktop",
                plasmaKeys + " (Plasma allows it without asking and shows a notification)"}},
        {"GNOME, whose portal asks at the first paste",
            {true, "Ctrl+Alt+Y", true, "", portal, false, true, true, false, "", "", {}, {}, true},
            {"Shortcut: Ctrl+Alt+Y (through the desktop)", "No hold-to-talk on this desktop", gnomeKeys + asksFirst}},
        {"GNOME without any portal", {true, "", false, "", ""},
            {noShortcut, "No hold-to-talk on this desktop",
                "No paste keys: the text stays on the clipboard, paste it with Ctrl+V"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(DictationWays::lines(c.facts).join(u'\n').toStdString(), c.lines.join(u'\n').toStdString());
    }
    // How to bind the command: GNOME, KDE, and the wlroots compositors' own config line.
    EXPECT_TRUE(OnboardingShell::bindHelpLines().join(QLatin1Char('\n'))
            .contains(QStringLiteral("bindsym Ctrl+Alt+y exec tollvane --dictation toggle")));
}

// The facts as a desktop's shortcuts give them: Plasma's kept key is the one that starts dictation.
TEST(DictationWays, TheKeyTheDesktopKeptIsTheShortcutThatWorks)
{
    struct KeptHotkeys final : GlobalHotkeys {
        explicit KeptHotkeys(UserDefaults& defaults)
            : GlobalHotkeys(defaults)
        {
        }
        bool isAvailable() const override { return true; }
        QString unavailableReason() const override { return {}; }
        std::optional<KeyChord> keptChord(const QString& name) const override
        {
            return name == QLatin1String("dictate") ? KeyChord::fromString(QStringLiteral("Ctrl+Alt+Y")) : std::nullopt;
        }
        void tellKept() { setFailure(QStringLiteral("dictate"), QStringLiteral("the desktop keeps Ctrl+Alt+Y")); }

    protected:
        std::optional<QString> grab(const QString&, const KeyChord&) override { return std::nullopt; }
        void ungrab(const QString&, const KeyChord&) override { }
    };
    MemoryUserDefaults defaults;
    KeptHotkeys keys(defaults);
    keys.declare(QStringLiteral("dictate"), KeyChord::fromString(QStringLiteral("Ctrl+Alt+K")));
    keys.declare(QStringLiteral("quickCapture"), KeyChord {Qt::Key_U, Qt::ControlModifier | Qt::AltModifier});
    keys.setBinding(QStringLiteral("quickCapture"), KeyChord {Qt::Key_Q, Qt::ControlModifier});
    keys.tellKept();
    struct NoKeys final : SyntheticKeys {
        bool isAvailable() const override { return false; }
        QString unavailableReason() const override { return QStringLiteral("none here"); }
        std::optional<QString> postPaste(PasteChord) override { return unavailableReason(); }
    } synthetic;
    const DictationWays::Facts facts = DictationWays::of(&keys, nullptr, synthetic, true);
    EXPECT_EQ(facts.shortcut, QStringLiteral("Ctrl+Alt+Y"));
    EXPECT_EQ(facts.shortcutAsked, QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(
        facts.quickCapture.failure, GlobalHotkeys::applicationChordFailure(KeyChord {Qt::Key_Q, Qt::ControlModifier}));
    EXPECT_TRUE(facts.meeting.failure.isEmpty()) << "a shortcut never declared is nothing to tell";
    // A trigger reaches the application: the first run's and Settings' bind help is not added.
    EXPECT_TRUE(OnboardingShell::keysFacts(facts).talk.shortcut == QStringLiteral("Ctrl+Alt+Y"));
}

TEST_F(MenuFixture, WhatTheDesktopGivesDictationShowsBelowTheDictationSlot)
{
    QStringList ways;
    MenuBarItem::hooks().dictationWays = [&] { return ways; };
    item->refresh();
    // For looking at: the menu as a light and a dark desktop draw it.
    const auto keepPictures = [&](const QString& name) {
        const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
        if (shots.isEmpty())
            return;
        for (const bool dark : {false, true}) {
            QPalette palette = QApplication::style()->standardPalette();
            if (dark) {
                palette.setColor(QPalette::Window, QColor(0x2e, 0x34, 0x40));
                palette.setColor(QPalette::WindowText, QColor(0xec, 0xef, 0xf4));
                palette.setColor(QPalette::Base, QColor(0x3b, 0x42, 0x52));
                palette.setColor(QPalette::Text, QColor(0xec, 0xef, 0xf4));
                palette.setColor(QPalette::ButtonText, QColor(0xec, 0xef, 0xf4));
                palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9a, 0xa3, 0xb5));
                palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9a, 0xa3, 0xb5));
                palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9a, 0xa3, 0xb5));
            }
            item->menu()->setPalette(palette);
            item->menu()->adjustSize();
            item->menu()->grab().save(
                shots + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        }
    };
    const auto shownRows = [&] {
        QStringList rows;
        for (QAction* row : item->dictationWaysActions())
            if (shown(row))
                rows << row->text();
        return rows;
    };
    EXPECT_TRUE(shownRows().isEmpty()) << "nothing to say where nothing is missing";

    // The longest line a desktop gives: its rows keep the menu narrower than half the roads' 1280-pixel screen, so
    // a menu opened at the screen's right edge stays on it.
    ways = DictationWays::lines(
        {true, QString(), true, QString(), QStringLiteral("the desktop's remote-desktop portal"), false, true, true,
            true, PortalGlobalHotkeys::noKeyFailure(KeyChord {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier})});
    item->refresh();
    QStringList rows;
    for (const QString& line : ways)
        rows << MenuBarItem::wrapped(line);
    EXPECT_GT(rows.size(), ways.size());
    EXPECT_EQ(shownRows(), rows);
    EXPECT_EQ(rows.join(QLatin1Char(' ')).simplified(), ways.join(QLatin1Char(' ')).simplified()) << "no word lost";
    for (QAction* row : item->dictationWaysActions())
        EXPECT_FALSE(row->isEnabled()) << "a line to read, not a command";
    const QList<QAction*> all = item->menu()->actions();
    EXPECT_EQ(
        all.indexOf(item->dictationWaysActions().first()), all.indexOf(item->copyLastDictationAction()) - rows.size())
        << "the rows stand between the dictation slot and Copy Last Dictation";
    item->menu()->adjustSize();
    EXPECT_LE(item->menu()->sizeHint().width(), 640);
    keepPictures(QStringLiteral("tray-no-key"));

    // Fewer lines later: the rows past them go.
    ways = DictationWays::lines(
        {true, QString(), false, QString(), QStringLiteral("the compositor's virtual keyboard")});
    item->refresh();
    rows.clear();
    for (const QString& line : ways)
        rows << MenuBarItem::wrapped(line);
    EXPECT_EQ(shownRows(), rows);
    keepPictures(QStringLiteral("tray"));
}
