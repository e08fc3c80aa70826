#include "meetings/companion/views/MeetingCompanionWindow.h"

#include "testing/TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

TEST(MeetingCompanionWindow, StandsAtTheRightEdge)
{
    EXPECT_EQ(MeetingCompanionWindow::defaultFrame(QRect(0, 0, 1000, 800)), QRect(572, 16, 412, 768));
    EXPECT_EQ(MeetingCompanionWindow::defaultFrame(QRect(0, 0, 400, 600)), QRect(16, 16, 368, 568));
}

TEST(MeetingCompanionWindow, ClosingHidesTheSameWindowAndTheViewFollowsTheMeeting)
{
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    MeetingCompanionWindow companion({[&] { return now; }, [] { return true; }});
    companion.show();
    QWidget* window = companion.window();
    ASSERT_TRUE(window);
    MeetingCompanionView* view = companion.view();
    ASSERT_TRUE(test::waitFor([&] { return window->isVisible(); }, 5000));

    view->setMeetingState(MeetingState::recording);
    now = now.addSecs(65);
    view->tick();
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("meetingCompanionElapsed"))->text(), QStringLiteral("01:05"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("meetingCompanionTitle"))->text(), QStringLiteral("Meeting"));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("meetingCompanionConsent"))->isVisible());

    // A click on Live picks it; a pause brings Notes back.
    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Live"))
            b->click();
    EXPECT_EQ(view->state().selection(), MeetingCompanionTab::transcript);
    view->setMeetingState(MeetingState::paused);
    EXPECT_EQ(view->state().selection(), MeetingCompanionTab::myNotes);

    view->setVaultLocked(true);
    EXPECT_TRUE(view->showsLockedPlaceholder());
    view->setVaultLocked(false);
    EXPECT_FALSE(view->showsLockedPlaceholder());

    bool dismissed = false;
    QObject::connect(&companion, &MeetingCompanionWindow::dismissed, [&] { dismissed = true; });
    window->close();
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(companion.isShown());
    EXPECT_FALSE(window->isVisible());
    companion.show();
    EXPECT_EQ(companion.window(), window);
    EXPECT_EQ(companion.view(), view);
    EXPECT_TRUE(companion.isShown());
}

// Writes the window's faces (recording, paused, finishing, vault locked) in light and dark into
// $TOLLVANE_COMPANION_SHOTS, for a person to look at.
TEST(MeetingCompanionView, FacesCanBeLookedAt)
{
    const QString dir = qEnvironmentVariable("TOLLVANE_COMPANION_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "TOLLVANE_COMPANION_SHOTS names no folder";
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    for (const bool dark : {false, true}) {
        const struct {
            const char* name;
            MeetingState state;
            bool locked;
        } faces[] = {{"recording", MeetingState::recording, false}, {"paused", MeetingState::paused, false},
            {"finishing", MeetingState::transcribing, false}, {"locked", MeetingState::recording, true}};
        for (const auto& face : faces) {
            MeetingCompanionView view({[&] { return now; }, [] { return true; }});
            view.resize(412, 560);
            view.setDark(dark);
            view.setMeetingState(MeetingState::recording);
            now = now.addSecs(83);
            view.setMeetingState(face.state);
            view.setVaultLocked(face.locked);
            view.tick();
            view.show();
            QApplication::processEvents();
            EXPECT_TRUE(view.grab().save(
                dir + QStringLiteral("/companion-%1-%2.png").arg(QLatin1String(face.name), dark ? "dark" : "light")));
        }
    }
}

} // namespace
} // namespace tollvane
