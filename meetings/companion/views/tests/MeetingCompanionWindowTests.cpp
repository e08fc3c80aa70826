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
    EXPECT_EQ(MeetingCompanionWindow::defaultFrame(QRect(0, 0, 1440, 900)), QRect(1012, 16, 412, 868));
    // Narrower, it would share the top with the bar's pill (340 to 660): it starts below it.
    EXPECT_EQ(MeetingCompanionWindow::defaultFrame(QRect(0, 0, 1000, 800)), QRect(572, 84, 412, 700));
    // A title bar of 36 above the inside: the inside starts that much lower, and the whole window ends 16 above
    // the bottom (placed with none, the title bar stood at y = -20).
    EXPECT_EQ(
        MeetingCompanionWindow::defaultFrame(QRect(0, 0, 1280, 800), QMargins(0, 36, 0, 0)), QRect(852, 52, 412, 732));
}

// Whatever the screen and the desktop's decoration, the whole window (title bar and borders too) is on the usable
// area and clear of the bar's pill centred at its top.
TEST(MeetingCompanionWindow, TheWholeWindowIsOnTheUsableAreaAndClearOfTheBar)
{
    const struct {
        QRect available;
        QMargins decoration;
    } cases[] = {
        {QRect(0, 0, 1280, 800), QMargins(0, 36, 0, 0)}, // KWin's title bar
        {QRect(0, 32, 1280, 768), QMargins(1, 37, 1, 1)}, // under GNOME's top bar, thin borders
        {QRect(1920, 0, 1024, 768), QMargins(4, 30, 4, 4)}, // a second, narrower screen
        {QRect(0, 0, 400, 600), QMargins(0, 36, 0, 0)}, // narrower than the window
        {QRect(0, 0, 1000, 800), QMargins()},
    };
    for (const auto& c : cases) {
        const QRect inside = MeetingCompanionWindow::defaultFrame(c.available, c.decoration);
        const QRect whole = inside.marginsAdded(c.decoration);
        const QRect pill(c.available.center().x() + 1 - 160, c.available.top() + 12, 320, 64);
        EXPECT_TRUE(c.available.contains(whole))
            << whole.x() << "," << whole.y() << " " << whole.width() << "x" << whole.height() << " in "
            << c.available.x() << "," << c.available.y();
        EXPECT_FALSE(whole.intersects(pill)) << whole.x() << "," << whole.y() << " on " << c.available.x();
        EXPECT_LE(inside.width(), MeetingCompanionWindow::defaultWidth);
    }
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
