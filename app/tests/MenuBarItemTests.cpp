#include "app/MenuBarItem.h"
#include "app/MenuDictationMirror.h"
#include "cleanup/CleanupHealthModel.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/views/HUDMenuStatusSection.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "platform/pasteboard/MemoryPasteboard.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QAction>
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
    };
    const Case cases[] = {
        {MenuMeetingState::idle, false, true, true, false},
        {MenuMeetingState::recording, true, false, false, true},
        {MenuMeetingState::paused, true, false, false, true},
        {MenuMeetingState::transcribing, false, true, true, true},
        {MenuMeetingState::structuring, false, true, true, true},
        {MenuMeetingState::saved, false, true, true, false},
        {MenuMeetingState::failed, false, true, true, false},
    };
    for (const Case& c : cases) {
        meeting = c.state;
        item->refresh();
        SCOPED_TRACE(int(c.state));
        EXPECT_EQ(shown(item->stopMeetingAction()), c.stop);
        EXPECT_EQ(shown(item->startMeetingAction()), c.start);
        EXPECT_EQ(shown(item->recordInPersonAction()), c.inPerson);
        EXPECT_EQ(shown(item->startNewMeetingAction()), c.startNew);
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
    Pasteboard::setGeneral(pasteboard);
    item->refresh();
    EXPECT_FALSE(item->copyLastDictationAction()->isEnabled());

    newest = DictationHistoryRecord {QStringLiteral("2025-01-01T10:00:00Z"), QStringLiteral("100000-abcdefgh"),
        QStringLiteral("raw words"), QStringLiteral("Clean words."), QStringLiteral("claude"), std::nullopt};
    item->refresh();
    ASSERT_TRUE(item->copyLastDictationAction()->isEnabled());
    item->copyLastDictationAction()->trigger();
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Clean words."));

    newest->cleanedText = QString();
    item->copyLastDictationAction()->trigger();
    EXPECT_EQ(pasteboard->string(), QStringLiteral("raw words"));

    // Gone before the click: nothing happens and the pasteboard keeps what it had.
    newest.reset();
    item->copyLastDictationAction()->trigger();
    EXPECT_EQ(pasteboard->string(), QStringLiteral("raw words"));
    Pasteboard::setGeneral(nullptr);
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
