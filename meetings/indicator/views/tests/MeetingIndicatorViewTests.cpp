#include "meetings/indicator/views/MeetingIndicatorWindow.h"

#include "design/Brand.h"
#include "meetings/companion/views/MeetingCompanionWindow.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct Rig {
    Rig()
        : indicator(MeetingIndicatorWindow::factory())
    {
    }
    MeetingIndicatorView* view() const { return static_cast<MeetingIndicatorWindow*>(indicator.panel())->view(); }
    MeetingIndicator indicator;
};

// Each face's title, secondary line and pills, with and without a Notes callback.
TEST(MeetingIndicatorView, EachFaceShowsItsTitleAndPills)
{
    const QString loading = QStringLiteral("Loading speech model…");
    const QString warning = QStringLiteral("Mic not picking up your voice. Check your microphone.");
    const QString notice = QStringLiteral("Finish dictating first, then resume the meeting.");
    const struct {
        const char* name;
        std::function<void(MeetingIndicator&)> drive;
        QString title;
        QStringList pills;
    } cases[] = {
        {"loading", [&](MeetingIndicator& i) { i.showProcessing(loading); }, loading, {}},
        {"recording", [](MeetingIndicator& i) { i.show(std::nullopt); }, "Recording meeting", {"Pause", "Stop"}},
        {"recording a call", [](MeetingIndicator& i) { i.show(CallSource::googleMeet); }, "Recording Google Meet",
            {"Pause", "Stop"}},
        {"mic warning",
            [&](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setMicWarning(warning);
            },
            warning, {"Pause", "Stop"}},
        {"idle nudge",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setIdleNudgeVisible(true);
            },
            "Still meeting?", {"Keep going", "End"}},
        {"paused with the nudge still set shows the paused face",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setIdleNudgeVisible(true);
                i.showPaused();
            },
            "Paused", {"Resume", "Stop"}},
        {"paused with a notice, never the warning",
            [&](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setMicWarning(warning);
                i.showPaused();
                i.showNotice(notice);
            },
            notice, {"Resume", "Stop"}},
        {"finishing",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setProcessing(QStringLiteral("Finishing transcription…"));
            },
            "Finishing transcription…", {}},
        {"a failed start",
            [&](MeetingIndicator& i) {
                i.showProcessing(loading);
                i.showFailure(QStringLiteral("Connection refused"));
            },
            "Couldn't start recording", {"Close"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.drive(rig.indicator);
        const auto face = rig.view()->face();
        EXPECT_EQ(face.title, c.title) << c.name;
        EXPECT_EQ(rig.view()->pillTitles(), c.pills) << c.name;
        EXPECT_EQ(face.mark == MeetingIndicatorView::Face::Mark::badge, bool(rig.indicator.model().source)) << c.name;
    }
    // With a scratch pad installed, Notes comes first on the recording and paused faces.
    Rig rig;
    rig.indicator.onScratchPad = [] {};
    rig.indicator.show(std::nullopt);
    EXPECT_EQ(rig.view()->pillTitles(), (QStringList {"Notes", "Pause", "Stop"}));
}

TEST(MeetingIndicatorView, PillsCallTheirButtonsAndTheClockShowsMinutesAndSeconds)
{
    Rig rig;
    int paused = 0;
    rig.indicator.onPause = [&] { ++paused; };
    rig.indicator.show(std::nullopt);
    EXPECT_TRUE(rig.view()->pressPill(QStringLiteral("Pause")));
    EXPECT_FALSE(rig.view()->pressPill(QStringLiteral("Resume")));
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(rig.view()->face().secondary, QStringLiteral("00:00"));
}

// After Pause a second click where Pause was used to hit Stop: now Resume takes Pause's place, Stop keeps its own,
// and the window moves by itself neither between faces nor into the saved place.
TEST(MeetingIndicatorView, PauseAndResumeKeepEveryControlWhereItWas)
{
    Rig rig;
    rig.indicator.onScratchPad = [] {};
    rig.indicator.show(std::nullopt);
    MeetingIndicatorView* view = rig.view();
    view->move(400, 8);
    const auto placed = [&](const QString& title) {
        for (const MeetingIndicatorView::Pill& p : view->face().pills)
            if (p.title == title)
                return p.rect.translated(view->pos());
        return QRectF();
    };
    const QRectF pause = placed(QStringLiteral("Pause"));
    const QRectF stop = placed(QStringLiteral("Stop"));
    const QRectF notes = placed(QStringLiteral("Notes"));
    const QPoint origin = view->pos();
    const std::optional<QString> saved = Prefs::d().string(QStringLiteral("panelOrigin.meeting"));
    ASSERT_FALSE(stop.isEmpty());
    rig.indicator.showPaused();
    EXPECT_EQ(placed(QStringLiteral("Resume")), pause);
    EXPECT_EQ(placed(QStringLiteral("Stop")), stop);
    EXPECT_EQ(placed(QStringLiteral("Notes")), notes);
    rig.indicator.showResumed();
    EXPECT_EQ(placed(QStringLiteral("Pause")), pause);
    EXPECT_EQ(placed(QStringLiteral("Stop")), stop);
    rig.indicator.showProcessing(QStringLiteral("Finishing transcription…"));
    EXPECT_EQ(view->pos(), origin) << "a face of another width grows to the right";
    EXPECT_EQ(Prefs::d().string(QStringLiteral("panelOrigin.meeting")), saved) << "only a drag is saved";
}

// The indicator stands in for the companion window: off screen while the companion shows, back where it stood when
// the user closes the companion or the controller puts it away; a meeting that ends with the companion open keeps
// its save on the companion and never brings the indicator back.
TEST(MeetingIndicatorView, StandsInForTheCompanionWindowOnlyWhileThatWindowIsAway)
{
    MeetingCompanionWindow companion;
    Rig rig;
    MeetingIndicatorWindow::followCompanion(rig.indicator, companion);
    const auto onScreen = [&] { return rig.indicator.hasPanel() && rig.view()->isVisible(); };
    bool everShown = false;
    QObject::connect(&rig.indicator.model(), &IndicatorModel::changed, [&] { everShown |= onScreen(); });

    // A meeting starts with the companion up: the loading and recording faces stay off screen.
    companion.show();
    rig.indicator.showProcessing(QStringLiteral("Loading speech model…"));
    rig.indicator.show(std::nullopt);
    EXPECT_FALSE(everShown);
    EXPECT_FALSE(rig.indicator.model().panelVisible);

    // Closed by the user: the indicator takes its place.
    companion.window()->close();
    ASSERT_FALSE(companion.isShown());
    EXPECT_TRUE(onScreen());
    EXPECT_TRUE(rig.indicator.model().panelVisible);
    rig.view()->move(300, 500); // where the user dragged it
    const QPoint place = rig.view()->pos();
    // Shown again, then put away by the controller: the indicator goes, then comes back where it stood.
    companion.show();
    EXPECT_FALSE(onScreen());
    companion.orderOut();
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(rig.view()->pos(), place);
    rig.indicator.showPaused();
    companion.show();
    EXPECT_FALSE(onScreen()) << "a pause does not bring it over the companion";

    // Stopped with the companion up, as the controller ends it: the save's steps, the end, the companion put away.
    everShown = false;
    rig.indicator.setProcessing(QStringLiteral("Finishing transcription…"));
    rig.indicator.setProcessing(QStringLiteral("Writing your meeting note…"));
    rig.indicator.hide();
    companion.orderOut();
    EXPECT_FALSE(everShown);
    EXPECT_FALSE(onScreen());

    // The next meeting started while the companion stays closed shows the indicator at once.
    rig.indicator.show(std::nullopt);
    EXPECT_TRUE(onScreen());
}

TEST(MeetingIndicatorView, TheInkShadowKeepsAVisibleEdgeOnADarkDesktop)
{
    Rig rig;
    rig.indicator.show(std::nullopt);
    MeetingIndicatorView* view = rig.view();
    const QSize size = view->sizeHint();
    const QColor desktop(0x141414); // as dark as the ink itself
    QImage image(size, QImage::Format_ARGB32);
    image.fill(desktop);
    QPainter p(&image);
    view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    // Along the shadow's right edge, halfway down, and along its bottom edge, in the middle: a pixel or two of rim.
    const QRectF capsule = view->face().capsule;
    const auto brightest = [&](QPointF from, QPointF step) {
        int most = 0;
        for (int i = 0; i < 4; ++i)
            most = std::max(most, image.pixelColor((from + step * i).toPoint()).lightness());
        return most;
    };
    EXPECT_GT(brightest(QPointF(capsule.right() + 3, capsule.center().y()), QPointF(1, 0)), desktop.lightness() + 60);
    EXPECT_GT(brightest(QPointF(capsule.center().x(), capsule.bottom() + 3), QPointF(0, 1)), desktop.lightness() + 60);
}

bool inXChild()
{
    return qEnvironmentVariable("TOLLVANE_INDICATOR_X_CHILD") == QLatin1String("1");
}

// Without a compositing manager X shows a translucent window's clear pixels black: the capsule sat in a black box.
TEST(MeetingIndicatorOnX, WithoutACompositorTheCapsulesCornersShowTheDesktopNotBlack)
{
    if (!inXChild())
        GTEST_SKIP() << "runs in the X server child of MeetingIndicatorOnX.CornersShowTheDesktopUnderX";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const QRgb desktop : {qRgb(0xf0, 0xf0, 0xf0), qRgb(0x1d, 0x27, 0x33)}) {
        SCOPED_TRACE(QColor(desktop).name().toStdString());
        ASSERT_TRUE(test::PrivateXServer::paintDesktop(qEnvironmentVariable("DISPLAY"), desktop));
        Rig rig;
        rig.indicator.show(std::nullopt);
        MeetingIndicatorView* view = rig.view();
        // The recording face, then the wider paused one with a notice: the cut must follow the new size.
        for (const bool paused : {false, true}) {
            SCOPED_TRACE(paused ? "paused with a notice" : "recording");
            if (paused) {
                rig.indicator.showPaused();
                rig.indicator.showNotice(QStringLiteral("Finish dictating first, then resume the meeting."));
            }
            const QRectF capsule = view->face().capsule;
            const QPoint face = QPointF(capsule.left() + 5, capsule.center().y()).toPoint();
            QImage shot;
            const auto grab = [&] {
                QCoreApplication::processEvents();
                const QRect at = view->geometry();
                shot = QGuiApplication::primaryScreen()
                           ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                           .toImage();
                return shot.size() == at.size() && shot.pixelColor(face) == Brand::paper();
            };
            ASSERT_TRUE(test::waitFor(grab)) << "the face never showed its paper";
            const QPoint corners[]
                = {{1, 1}, {shot.width() - 2, 1}, {1, shot.height() - 2}, {shot.width() - 2, shot.height() - 2},
                    (capsule.topLeft() + QPointF(3, 3)).toPoint(), (capsule.bottomLeft() + QPointF(3, -3)).toPoint()};
            for (const QPoint& corner : corners)
                EXPECT_EQ(shot.pixel(corner) & 0xFFFFFF, desktop & 0xFFFFFF)
                    << "at " << corner.x() << "," << corner.y();
        }
    }
}

TEST(MeetingIndicatorOnX, CornersShowTheDesktopUnderX)
{
    if (inXChild())
        GTEST_SKIP() << "the child shows the indicator itself";
    test::PrivateXServer x;
    TOLLVANE_START_PRIVATE_X(x);
    test::expectChildPassed(test::runTestsInChild(QStringLiteral("MeetingIndicatorOnX.WithoutACompositor*"),
                                {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
                                    QStringLiteral("TOLLVANE_INDICATOR_X_CHILD=1")}),
        1);
}

// Writes every face on a light and a dark backdrop into $TOLLVANE_INDICATOR_SHOTS, for a person to look at.
TEST(MeetingIndicatorView, FacesCanBeLookedAt)
{
    const QString dir = qEnvironmentVariable("TOLLVANE_INDICATOR_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "set TOLLVANE_INDICATOR_SHOTS to a folder to get the pictures";
    QDir().mkpath(dir);
    const std::vector<std::pair<const char*, std::function<void(MeetingIndicator&)>>> faces = {
        {"loading", [](MeetingIndicator& i) { i.showProcessing(QStringLiteral("Loading speech model…")); }},
        {"recording", [](MeetingIndicator& i) { i.show(std::nullopt); }},
        {"mic-warning",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setMicWarning(QStringLiteral("Mic not picking up your voice. Check your microphone."));
            }},
        {"idle-nudge",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setIdleNudgeVisible(true);
            }},
        {"paused",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.showPaused();
            }},
        {"paused-notice",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.showPaused();
                i.showNotice(QStringLiteral("Finish dictating first, then resume the meeting."));
            }},
        {"finishing",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setProcessing(QStringLiteral("Writing your meeting note…"));
            }},
        {"start-failed",
            [](MeetingIndicator& i) {
                i.showProcessing(QStringLiteral("Loading speech model…"));
                i.showFailure(QStringLiteral("Connection refused"));
            }},
    };
    for (const auto& [name, drive] : faces) {
        Rig rig;
        drive(rig.indicator);
        const QSize size = rig.view()->sizeHint();
        for (const auto& [scheme, backdrop] :
            {std::pair {"light", QColor(0xf2f2f2)}, std::pair {"dark", QColor(0x1e1e1e)}}) {
            QImage image(size + QSize(24, 24), QImage::Format_ARGB32);
            image.fill(backdrop);
            QPainter p(&image);
            rig.view()->resize(size);
            rig.view()->render(&p, QPoint(12, 12), QRegion(), QWidget::DrawChildren);
            p.end();
            EXPECT_TRUE(image.save(QStringLiteral("%1/indicator-%2-%3.png").arg(dir, name, scheme)));
        }
    }
}

} // namespace
