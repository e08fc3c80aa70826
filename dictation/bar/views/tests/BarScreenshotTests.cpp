#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/tests/BarTestSupport.h"
#include "dictation/bar/views/BarPanelWindow.h"
#include "dictation/bar/views/XwaylandBarWindow.h"
#include "testing/PrivateXServer.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

bool inChild()
{
    return qEnvironmentVariable("TOLLVANE_BAR_CHILD") == QLatin1String("1");
}

// Share of pixels whose channels differ by more than a quarter of their range.
// The panel as it shows on the desktop, over a plain backdrop.
QImage shot(BarPanelWindow& window)
{
    const QPixmap pixels = window.view()->grab();
    QImage image(pixels.size(), QImage::Format_RGB32);
    image.fill(QColor(0xD8, 0xDC, 0xE0));
    QPainter p(&image);
    p.drawPixmap(0, 0, pixels);
    return image;
}

void runInChild(const char* filter, bool windowManager, int count)
{
    test::PrivateXServer x(test::PrivateXServer::Options {windowManager});
    if (!x.started()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << x.error().toStdString();
        GTEST_SKIP() << x.error().toStdString();
    }
    QStringList env {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
        QStringLiteral("TOLLVANE_BAR_CHILD=1")};
    if (qEnvironmentVariableIsSet("TOLLVANE_UPDATE_SCREENSHOTS"))
        env << QStringLiteral("TOLLVANE_UPDATE_SCREENSHOTS=") + qEnvironmentVariable("TOLLVANE_UPDATE_SCREENSHOTS");
    test::expectChildPassed(test::runTestsInChild(QString::fromLatin1(filter), env), count);
}

} // namespace

// Runs in a child on the private X server; TOLLVANE_UPDATE_SCREENSHOTS=1 writes the stored images anew.
TEST(BarScreenshots, StatesRenderAsStored)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the X server child of BarScreenshots.MatchTheStoredImagesUnderX";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::clearBarPrefs();
    Prefs::d().set(QStringLiteral("hudCollapsed"), false);
    test::ManualBarScheduler clock;
    MarrowbeckBar bar(clock);
    bar.setPanelFactory(BarPanelWindow::factory(clock));
    bar.ensurePanel();
    auto* window = static_cast<BarPanelWindow*>(bar.panel());
    // The small animations are pinned half-way through their swing.
    window->view()->setAnimationClock([] { return 0.3; });

    struct Shot {
        const char* name;
        std::function<void()> setUp;
    };
    const Shot shots[] = {
        {"bar-idle.png", [&] { bar.set(BarState::idle(), QString()); }},
        {"bar-listening.png",
            [&] {
                bar.model().setLocalBadge(false);
                bar.set(BarState::listening(), QStringLiteral("Meet me at noon"));
                clock.advance(75); // the one-second ticks carry the elapsed time to 01:15
            }},
        {"bar-transcribing.png", [&] { bar.set(BarState::transcribing(), QString()); }},
        // Work under way that says more than its name.
        {"bar-paste-waiting.png",
            [&] { bar.set(BarState::transcribing(), QStringLiteral("Waiting for the desktop to allow 2 pastes…")); }},
        {"bar-cleaning-local.png",
            [&] {
                bar.set(BarState::cleaning(), QString());
                bar.model().setLocalBadge(true);
            }},
        {"bar-captured.png", [&] { bar.set(BarState::captured(), QString()); }},
        {"bar-meeting.png", [&] { bar.set(BarState::meetingDetected(CallSource::zoom), QString()); }},
        // What went wrong, said where the user looks.
        {"bar-not-pasted.png",
            [&] {
                bar.set(BarState::attention(), QStringLiteral("Window closed, not pasted. Text is on the clipboard."));
            }},
        {"bar-mic-error.png",
            [&] {
                bar.set(BarState::attention(), QStringLiteral("Mic error: microphone unavailable: no audio server"));
            }},
        {"bar-cleanup-fell-back.png",
            [&] {
                bar.set(BarState::attention(), QStringLiteral("Pasted as spoken: tidying up with Claude Code failed."));
            }},
        {"bar-model-offer.png",
            [&] { bar.set(BarState::offer(), QStringLiteral("Punctuation with Whisper (466 MB)")); }},
        {"bar-model-downloading.png",
            [&] { bar.set(BarState::downloading(), QStringLiteral("Downloading Whisper small.en… 42%")); }},
        {"bar-sliver-top.png",
            [&] {
                Prefs::d().set(QStringLiteral("hudCollapsed"), true);
                bar.set(BarState::idle(), QString());
            }},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        s.setUp();
        ASSERT_TRUE(test::waitFor([&] { return window->view()->isVisible(); }));
        QCoreApplication::processEvents();
        const QImage image = shot(*window);
        // Font hinting differs a little between machines; a broken row changes far more.
        EXPECT_TRUE(test::matchesStoredImage(
            image, QStringLiteral("dictation/bar/views/tests/data/") + QString::fromLatin1(s.name), 0.02));
    }
    test::clearBarPrefs();
}

TEST(BarScreenshots, MatchTheStoredImagesUnderX)
{
    if (inChild())
        GTEST_SKIP() << "the child renders the bar itself";
    runInChild("BarScreenshots.StatesRenderAsStored", false, 1);
}

// The bar must never take the keyboard from the window the text will be pasted into.
TEST(BarFocus, ShowingAndClickingTheBarLeavesTheKeyboardWithTheFrontWindow)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the X server child of BarFocus.NeverTakesKeyboardFocusUnderAWindowManager";
    test::clearBarPrefs();
    QLineEdit editor;
    editor.setWindowTitle(QStringLiteral("paste target"));
    editor.resize(300, 40);
    editor.move(100, 300);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return editor.hasFocus() && QApplication::activeWindow() == &editor; }));

    MarrowbeckBar bar;
    bar.setPanelFactory(BarPanelWindow::factory());
    bar.set(BarState::listening(), QStringLiteral("hello"));
    auto* window = static_cast<BarPanelWindow*>(bar.panel());
    ASSERT_TRUE(
        test::waitFor([&] { return window->view()->windowHandle() && window->view()->windowHandle()->isExposed(); }));
    EXPECT_TRUE(window->view()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->view()->testAttribute(Qt::WA_ShowWithoutActivating));

    // Asking the window manager to activate the bar, as a click on it would, is refused by the window itself.
    window->view()->windowHandle()->requestActivate();
    window->view()->activateWindow();
    bar.set(BarState::transcribing(), QString());
    // A window the manager did activate would come back here through a round trip; an ordinary window asked the
    // same way does, so the wait is for that one event, never a sleep.
    QLineEdit other;
    other.move(500, 500);
    other.show();
    ASSERT_TRUE(test::waitFor([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }));
    editor.activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == &editor; }));
    EXPECT_NE(QGuiApplication::focusWindow(), window->view()->windowHandle());
    EXPECT_TRUE(editor.hasFocus());
    EXPECT_FALSE(window->view()->isActiveWindow());
    test::clearBarPrefs();
}

TEST(BarFocus, NeverTakesKeyboardFocusUnderAWindowManager)
{
    if (inChild())
        GTEST_SKIP() << "the child runs the focus check itself";
    runInChild("BarFocus.ShowingAndClickingTheBarLeavesTheKeyboardWithTheFrontWindow", true, 1);
}

// Without a compositing manager X shows a translucent window's clear pixels black: the pill and the sliver sat in a
// black box.
TEST(BarOnX, WithoutACompositorThePillsAndSliversCornersShowTheDesktopNotBlack)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the X server child of BarOnX.CornersShowTheDesktopUnderX";
    for (const quint32 desktop : {0xf0f0f0u, 0x1d2733u}) {
        SCOPED_TRACE(QColor(desktop).name().toStdString());
        ASSERT_TRUE(test::PrivateXServer::paintDesktop(qEnvironmentVariable("DISPLAY"), desktop));
        for (const bool collapsed : {false, true}) {
            SCOPED_TRACE(collapsed ? "sliver" : "pill");
            test::clearBarPrefs();
            Prefs::d().set(QStringLiteral("hudCollapsed"), collapsed);
            MarrowbeckBar bar;
            bar.setPanelFactory(BarPanelWindow::factory());
            bar.set(BarState::idle(), QString());
            BarView* view = static_cast<BarPanelWindow*>(bar.panel())->view();
            ASSERT_TRUE(test::waitFor([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
            const QPainterPath outline = view->outline();
            // Just inside the outline's left edge, halfway down: the face's own colour once it is drawn.
            const QPoint inside
                = QPointF(outline.boundingRect().left() + 5, outline.boundingRect().center().y()).toPoint();
            QImage shot;
            ASSERT_TRUE(test::waitFor([&] {
                QCoreApplication::processEvents();
                const QRect at = view->geometry();
                shot = QGuiApplication::primaryScreen()
                           ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                           .toImage();
                const QRgb face = shot.size() == at.size() ? shot.pixel(inside) & 0xFFFFFF : 0;
                return face != 0 && face != desktop;
            })) << "the face was never drawn";
            int outside = 0;
            for (const QPoint corner : {QPoint(1, 1), QPoint(shot.width() - 2, 1), QPoint(1, shot.height() - 2),
                     QPoint(shot.width() - 2, shot.height() - 2)}) {
                if (outline.contains(QPointF(corner) + QPointF(0.5, 0.5)))
                    continue;
                ++outside;
                EXPECT_EQ(shot.pixel(corner) & 0xFFFFFF, desktop) << "at " << corner.x() << "," << corner.y();
            }
            EXPECT_GE(outside, 2);
        }
    }
    test::clearBarPrefs();
}

TEST(BarOnX, CornersShowTheDesktopUnderX)
{
    if (inChild())
        GTEST_SKIP() << "the child shows the bar itself";
    runInChild("BarOnX.WithoutACompositor*", false, 1);
}

// GNOME's shell redrew the screen for every picture of the bar: the whole window went out thirty times a second
// while the pill was shown. Now only the part that moves goes out, at the animations' pace, and nothing while
// nothing moves.
TEST(BarOnX, TheXwaylandWindowSendsOnlyWhatMovesAtTheAnimationsPace)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the X server child of BarOnX.RedrawsAtASaneRate";
    test::clearBarPrefs();
    BarModel model;
    BarView view(model, {});
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(320, 64);
    view.show();
    std::unique_ptr<XwaylandBarWindow> window = XwaylandBarWindow::open(&view);
    ASSERT_TRUE(window) << "no translucent X window";
    window->setGeometry(QRect(100, 100, 320, 64));
    window->show();
    // The pace is read over the time that really passed: a loaded run's waits are stretched.
    double elapsed = 0;
    const auto framesOver = [&](double seconds) {
        const int before = window->framesSent();
        QElapsedTimer clock;
        clock.start();
        test::waitFor([] { return false; }, int(seconds * 1000));
        elapsed = clock.elapsed() / 1000.0;
        return window->framesSent() - before;
    };
    model.setState(BarState::idle());
    framesOver(0.3);
    EXPECT_LE(framesOver(1.5), 1) << "an idle pill that does not move sends nothing";
    for (const BarState& state : {BarState::listening(), BarState::transcribing()}) {
        SCOPED_TRACE(int(state.kind));
        model.setState(state);
        const int frames = framesOver(2.0);
        EXPECT_LE(frames, elapsed * 12 + 2) << "about a dozen pictures a second at most, over " << elapsed << " s";
        EXPECT_GE(frames, 2) << "the pip and the dots move";
        const QRect sent = window->lastSent();
        EXPECT_LT(sent.width() * sent.height(), 320 * 64 / 3) << sent.width() << "x" << sent.height();
    }
    test::clearBarPrefs();
}

TEST(BarOnX, RedrawsAtASaneRate)
{
    if (inChild())
        GTEST_SKIP() << "the child shows the bar itself";
    runInChild("BarOnX.TheXwaylandWindowSendsOnlyWhatMovesAtTheAnimationsPace", false, 1);
}
