#include "app/DictationWays.h"
#include "app/MenuBarItem.h"
#include "app/MenuDictationMirror.h"
#include "app/OnboardingShell.h"
#include "cleanup/CleanupHealthModel.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/views/HUDMenuStatusSection.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "platform/hotkeys/SessionMenu.h"
#include "platform/pasteboard/MemoryPasteboard.h"
#include "platform/pasteboard/Pasteboard.h"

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
    EXPECT_EQ(item->settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(item->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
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
    const Case cases[] = {
        {"X11 with everything", {false, "Ctrl+Alt+Y", false, "Right Alt", "XTest"}, {}},
        {"X11 on a layout with AltGr", {false, "Ctrl+Alt+Y", false, "AltGr held alone", "XTest", true},
            {"Shortcut: Ctrl+Alt+Y", "Hold to talk: AltGr held alone", "Paste: Ctrl+V through XTest"}},
        {"X11 with the shortcut taken", {false, "", false, "Right Alt", "XTest"},
            {noShortcut, "Hold to talk: Right Alt", "Paste: Ctrl+V through XTest"}},
        {"sway", {true, "", false, "", "the compositor's virtual keyboard"},
            {noShortcut, "No hold-to-talk on this desktop", "Paste: Ctrl+V through the compositor's virtual keyboard"}},
        {"KDE Plasma", {true, "Ctrl+Alt+Y", true, "", "the desktop's remote-desktop portal", false, true, true},
            {"Shortcut: Ctrl+Alt+Y (through the desktop)", "No hold-to-talk on this desktop",
                "Paste: Ctrl+V through the desktop's remote-desktop portal (at the first paste the desktop asks once "
                "whether Tollvane may press the paste keys in other applications)"}},
        {"GNOME, whose portal keys no clipboard backs", {true, "", false, "", "the desktop's remote-desktop portal", false, false},
            {noShortcut, "No hold-to-talk on this desktop",
                QStringLiteral("No paste on this desktop: use Copy Last Dictation in %1, then Ctrl+V")
                    .arg(SessionMenu::place())}},
        {"KDE Plasma keeping another key",
            {true, "", true, "", "the desktop's remote-desktop portal", false, true, true, true,
                "the desktop keeps Ctrl+Alt+Y for it, not Ctrl+Alt+D: change it in System Settings → Shortcuts"},
            {"No shortcut: the desktop keeps Ctrl+Alt+Y for it, not Ctrl+Alt+D: change it in System Settings → "
             "Shortcuts",
                "No hold-to-talk on this desktop",
                "Paste: Ctrl+V through the desktop's remote-desktop portal (Plasma allows it without asking and shows "
                "a notification)"}},
        {"GNOME without any portal", {true, "", false, "", ""},
            {noShortcut, "No hold-to-talk on this desktop",
                "No paste keys: the text stays on the clipboard, paste it with Ctrl+V"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(DictationWays::lines(c.facts), c.lines);
    }
    // How to bind the command: GNOME, KDE, and the wlroots compositors' own config line.
    EXPECT_TRUE(OnboardingShell::bindHelpLines().join(QLatin1Char('\n'))
            .contains(QStringLiteral("bindsym Ctrl+Alt+y exec tollvane --dictation toggle")));
}

TEST_F(MenuFixture, WhatTheDesktopGivesDictationShowsBelowTheDictationSlot)
{
    QStringList ways;
    MenuBarItem::hooks().dictationWays = [&] { return ways; };
    item->refresh();
    for (QAction* row : item->dictationWaysActions())
        EXPECT_FALSE(shown(row)) << "nothing to say where nothing is missing";

    ways = DictationWays::lines(
        {true, QString(), false, QString(), QStringLiteral("the compositor's virtual keyboard")});
    item->refresh();
    ASSERT_EQ(item->dictationWaysActions().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(shown(item->dictationWaysActions().at(i)));
        EXPECT_FALSE(item->dictationWaysActions().at(i)->isEnabled()) << "a line to read, not a command";
        EXPECT_EQ(item->dictationWaysActions().at(i)->text(), ways.at(i));
    }
    // For looking at: the menu as a light and a dark desktop draw it.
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
            shots + (dark ? QStringLiteral("/tray-dark.png") : QStringLiteral("/tray-light.png")));
    }
}
