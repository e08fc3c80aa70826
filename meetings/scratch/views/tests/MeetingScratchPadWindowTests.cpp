#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/MarkdownTextView.h"
#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "meetings/scratch/views/MeetingScratchPadEditor.h"
#include "meetings/scratch/views/MeetingScratchPadWindow.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/settings/UserDefaults.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

// A pad over a temporary drafts folder, its window, and a meeting that records while `capturing` says so. Saves
// wait no time; the provider answers with `reply` once `release` is set.
struct PadRig {
    QTemporaryDir root;
    MeetingScratchDraftStore store {root.filePath("meeting-scratch")};
    bool capturing = true;
    std::optional<QString> reply;
    std::atomic<bool> release {true};
    std::unique_ptr<MeetingScratchPadRegistry> pad;
    std::unique_ptr<MeetingScratchPadWindow> window;

    PadRig()
    {
        MeetingScratchPadRegistry::Hooks hooks;
        hooks.restartSaveTimer = [](double, std::function<void()> due) { QTimer::singleShot(0, std::move(due)); };
        hooks.lockState = [] { return VaultLockState::plaintext(); };
        hooks.isCapturing = [this] { return capturing; };
        hooks.complete = [this](const QString&, const QString&, const QString&) {
            while (!release)
                QThread::msleep(5);
            return reply;
        };
        hooks.log = [](const QString&) {};
        UserDefaults::standard().set("cleanupProvider", "ollama");
        pad = std::make_unique<MeetingScratchPadRegistry>(store, hooks);
        window = std::make_unique<MeetingScratchPadWindow>(*pad, [] { return ColorScheme::light; });
        pad->beginSession("s1");
    }
    ~PadRig()
    {
        window.reset();
        pad.reset();
    }
    MeetingScratchPadEditor& editor() { return *window->editor(); }
    void enhanceAndWait()
    {
        editor().enhanceButton()->click();
        ASSERT_TRUE(test::waitFor([&] { return !pad->isEnhancing(); }, 5000));
    }
};

} // namespace

TEST(MeetingScratchPadWindow, IsBuiltOnTheFirstShowAndShowsTheSameWindowAndTextAgain)
{
    PadRig rig;
    EXPECT_EQ(rig.window->window(), nullptr);
    rig.window->show();
    QWidget* first = rig.window->window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "My meeting notes");
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(first->size(), QSize(420, 520));
    EXPECT_EQ(rig.editor().hint()->text(), "Anything you type here is added to this meeting's note when it ends.");
    EXPECT_EQ(rig.editor().editor()->textView().state().emptyBlockHintText, "Type '/' for commands");
    EXPECT_TRUE(rig.editor().placeholder()->isVisible());
    EXPECT_EQ(rig.editor().placeholder()->text(), "Type '/' for commands");

    rig.pad->setText("### Today\nship it");
    EXPECT_EQ(rig.editor().editor()->text(), "### Today\nship it");
    EXPECT_FALSE(rig.editor().placeholder()->isVisible());
    first->close();
    EXPECT_FALSE(first->isVisible());
    first->showMinimized();
    rig.window->show();
    EXPECT_EQ(rig.window->window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(rig.editor().editor()->text(), "### Today\nship it");
}

TEST(MeetingScratchPadWindow, KeepsThePlaceAndSizeTheUserGaveIt)
{
    const QRect chosen(100, 80, 500, 600);
    {
        PadRig rig;
        rig.window->show();
        rig.window->window()->setGeometry(chosen);
        QCoreApplication::processEvents();
        EXPECT_TRUE(UserDefaults::standard().string("meetingScratchPad").has_value());
    }
    PadRig again;
    again.window->show();
    EXPECT_EQ(again.window->window()->size(), chosen.size());
    UserDefaults::standard().remove("meetingScratchPad");
}

TEST(MeetingScratchPadWindow, EditorChangesReachThePadAndThePadsWritesReachTheEditor)
{
    PadRig rig;
    rig.window->show();
    QSignalSpy saved(rig.pad.get(), &MeetingScratchPadRegistry::persisted);
    rig.editor().editor()->setFocus();
    QTest::keyClicks(&rig.editor().editor()->textView(), "abc");
    EXPECT_EQ(rig.pad->text(), "abc");
    ASSERT_TRUE(test::waitFor([&] { return !saved.isEmpty(); }, 2000));
    ASSERT_TRUE(rig.store.load("s1", VaultLockState::plaintext()));
    EXPECT_EQ(rig.store.load("s1", VaultLockState::plaintext())->text, "abc");

    rig.pad->seed("### Today\n");
    EXPECT_EQ(rig.editor().editor()->text(), "### Today\n");
    EXPECT_FALSE(rig.pad->lastEnhancedText());
}

TEST(MeetingScratchPadWindow, EnhanceIsDisabledWithTheBlockingReasonAsItsTooltip)
{
    struct Case {
        bool capturing;
        QString text;
        bool enabled;
        QString tooltip;
    };
    const Case cases[] = {
        {false, "notes", false, "Enhance needs a meeting that is still recording."},
        {true, "  \n", false, "Type a few notes first, then press Enhance."},
        {true, "notes", true, "Rewrite your notes using what the meeting has said so far. You can undo it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        PadRig rig;
        rig.capturing = c.capturing;
        rig.window->show();
        rig.pad->setText(c.text);
        EXPECT_EQ(rig.editor().enhanceButton()->isEnabled(), c.enabled);
        EXPECT_EQ(rig.editor().enhanceButton()->toolTip(), c.tooltip);
        EXPECT_TRUE(rig.editor().undoButton()->isHidden());
    }
}

TEST(MeetingScratchPadWindow, AnUntouchedSkeletonBlocksEnhanceUntilALineIsTyped)
{
    PadRig rig;
    rig.window->show();
    rig.pad->seed("### Yesterday\n\n### Today\n\n### Blockers\n");
    EXPECT_FALSE(rig.editor().enhanceButton()->isEnabled());
    rig.pad->setText("### Yesterday\n\n### Today\nship the pad\n### Blockers\n");
    EXPECT_TRUE(rig.editor().enhanceButton()->isEnabled());
}

TEST(MeetingScratchPadWindow, AfterEnhanceUndoIsShownDisabledWhileAnotherRunsAndBringsTheNotesBack)
{
    PadRig rig;
    rig.window->show();
    rig.pad->setText("ship pad tmrw");
    rig.reply = "Ship the pad tomorrow.";
    rig.enhanceAndWait();
    EXPECT_EQ(rig.editor().editor()->text(), "Ship the pad tomorrow.");
    EXPECT_FALSE(rig.editor().undoButton()->isHidden());
    EXPECT_TRUE(rig.editor().undoButton()->isEnabled());

    rig.release = false;
    rig.reply = "Ship the pad tomorrow, Ana said.";
    rig.editor().enhanceButton()->click();
    EXPECT_TRUE(rig.pad->isEnhancing());
    EXPECT_FALSE(rig.editor().undoButton()->isEnabled());
    EXPECT_FALSE(rig.editor().enhanceButton()->isEnabled());
    EXPECT_EQ(rig.editor().statusLine()->text(), "Enhancing your notes...");
    rig.release = true;
    ASSERT_TRUE(test::waitFor([&] { return !rig.pad->isEnhancing(); }, 5000));

    rig.editor().undoButton()->click();
    EXPECT_EQ(rig.editor().editor()->text(), "ship pad tmrw");
    EXPECT_EQ(rig.editor().statusLine()->text(), "Your original notes are back.");
    EXPECT_TRUE(rig.editor().undoButton()->isHidden());
}

TEST(MeetingScratchPadWindow, ARefusalWhileTheGateIsShutShowsWhy)
{
    PadRig rig;
    rig.window->show();
    rig.pad->setText("notes");
    rig.capturing = false;
    rig.pad->enhance();
    EXPECT_EQ(rig.pad->enhanceStatus(), ScratchEnhance::Status::refused);
    EXPECT_EQ(rig.editor().statusLine()->text(), "Enhance needs a meeting that is still recording.");
}

TEST(MeetingScratchPadWindow, GoesWhenTheMeetingEndsAndShowsTheNextMeetingsPad)
{
    PadRig rig;
    rig.window->show();
    rig.pad->setText("first meeting");
    rig.pad->applyAfterMeeting(MeetingScratchPad::Merged {});
    EXPECT_FALSE(rig.window->window()->isVisible());
    rig.pad->beginSession("s2");
    rig.window->show();
    EXPECT_TRUE(rig.window->window()->isVisible());
    EXPECT_EQ(rig.editor().editor()->text(), "");
}
