// A surface of ours on sway's top layer: where it is put, what it shows, and the pointer over it.
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandLayerSurface.h"
#include "testing/HeadlessSway.h"
#include "testing/TestEnv.h"
#include "testing/WaylandPointer.h"
#include "testing/WaylandTextClient.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <linux/input-event-codes.h>
#include <vector>

using namespace tollvane;

namespace {

class WaylandLayerSurfaceOnSway : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOLLVANE_START_HEADLESS_SWAY(sway);
        on = std::make_unique<test::HeadlessSway::InSession>(sway);
        shot = test::makeTempDir(QStringLiteral("layer")) + QStringLiteral("/screen.png");
    }
    // The output as the user sees it now.
    QImage screen() const
    {
        QImage image;
        if (!sway.screenshot(shot) || !image.load(shot))
            return {};
        return image;
    }
    // Waits until the pixel at `at` is near `expected` (or, with `wanted` false, no longer is).
    bool shows(QPoint at, QColor expected, bool wanted = true) const
    {
        return test::waitFor(
            [&] {
                const QImage image = screen();
                if (image.isNull())
                    return false;
                const QColor c = image.pixelColor(at);
                const bool near = qAbs(c.red() - expected.red()) <= 3 && qAbs(c.green() - expected.green()) <= 3
                    && qAbs(c.blue() - expected.blue()) <= 3;
                return near == wanted;
            },
            10000);
    }

    test::HeadlessSway sway;
    std::unique_ptr<test::HeadlessSway::InSession> on;
    QString shot;
};

// A 100×40 picture: its left half opaque red, its right half white at half cover (premultiplied: 0x80808080).
std::vector<uint32_t> halfAndHalf()
{
    std::vector<uint32_t> pixels(100 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            pixels[size_t(y * 100 + x)] = x < 50 ? 0xffc82828u : 0x80808080u;
    return pixels;
}

} // namespace

TEST_F(WaylandLayerSurfaceOnSway, ShowsItsPictureWhereItIsPutAboveTheWindowsAndMovesAndHides)
{
    // A tiled window fills the output first: the surface must stand above it.
    test::WaylandTextClient window(sway);
    ASSERT_TRUE(window.started()) << window.error().toStdString();
    QString error;
    std::unique_ptr<WaylandLayerSurface> surface = WaylandLayerSurface::open(QStringLiteral("tollvane-test"), &error);
    ASSERT_TRUE(surface) << error.toStdString();
    const std::vector<uint32_t> pixels = halfAndHalf();
    const auto* bits = reinterpret_cast<const uchar*>(pixels.data());
    surface->setFrame(QRect(300, 20, 100, 40));
    ASSERT_TRUE(surface->present(bits, 400, QSize(100, 40)));
    EXPECT_TRUE(shows(QPoint(310, 40), QColor(0xc8, 0x28, 0x28))) << "the opaque half at the frame's place";
    const QImage image = screen();
    ASSERT_FALSE(image.isNull());
    // Half of white over what is beneath: the cover is not lost, nor applied twice.
    const QColor beneath = image.pixelColor(380, 200);
    const QColor blended = image.pixelColor(380, 40);
    EXPECT_NEAR(blended.red(), 128 + beneath.red() / 2, 4);
    EXPECT_NEAR(blended.blue(), 128 + beneath.blue() / 2, 4);
    EXPECT_NE(image.pixelColor(295, 40), QColor(0xc8, 0x28, 0x28)) << "nothing left of the frame";

    surface->setFrame(QRect(700, 300, 100, 40));
    ASSERT_TRUE(surface->present(bits, 400, QSize(100, 40)));
    EXPECT_TRUE(shows(QPoint(710, 320), QColor(0xc8, 0x28, 0x28))) << "moved";
    EXPECT_TRUE(shows(QPoint(310, 40), QColor(0xc8, 0x28, 0x28), false)) << "and gone from where it was";

    surface->hide();
    EXPECT_FALSE(surface->isShown());
    EXPECT_TRUE(shows(QPoint(710, 320), QColor(0xc8, 0x28, 0x28), false)) << "hidden";
    ASSERT_TRUE(surface->present(bits, 400, QSize(100, 40)));
    EXPECT_TRUE(shows(QPoint(710, 320), QColor(0xc8, 0x28, 0x28))) << "shown again";
}

TEST_F(WaylandLayerSurfaceOnSway, ThePointerOverItComesBackInItsOwnCoordinates)
{
    QString error;
    std::unique_ptr<WaylandLayerSurface> surface = WaylandLayerSurface::open(QStringLiteral("tollvane-test"), &error);
    ASSERT_TRUE(surface) << error.toStdString();
    const std::vector<uint32_t> pixels = halfAndHalf();
    surface->setFrame(QRect(500, 30, 100, 40));
    ASSERT_TRUE(surface->present(reinterpret_cast<const uchar*>(pixels.data()), 400, QSize(100, 40)));
    ASSERT_TRUE(test::waitFor([&] { return surface->isMapped(); }));

    struct Seen {
        QString what;
        QPointF at;
        int button = 0;
    };
    std::vector<Seen> seen;
    QObject::connect(surface.get(), &WaylandLayerSurface::pointerEntered, [&](QPointF at) {
        seen.push_back({QStringLiteral("enter"), at});
    });
    QObject::connect(surface.get(), &WaylandLayerSurface::pointerMoved, [&](QPointF at) {
        seen.push_back({QStringLiteral("move"), at});
    });
    QObject::connect(
        surface.get(), &WaylandLayerSurface::pointerLeft, [&] { seen.push_back({QStringLiteral("leave")}); });
    QObject::connect(surface.get(), &WaylandLayerSurface::pointerButton, [&](QPointF at, int button, bool pressed) {
        seen.push_back({pressed ? QStringLiteral("press") : QStringLiteral("release"), at, button});
    });
    // The seat has no pointer until the user's (virtual) one is there: the surface asks for it then.
    test::WaylandPointer pointer(sway.socket(), QSize(1280, 800));
    ASSERT_TRUE(pointer.ready()) << pointer.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return surface->connection().seatCapabilities() & WL_SEAT_CAPABILITY_POINTER; }));
    ASSERT_TRUE(surface->connection().roundtrip());
    ASSERT_TRUE(pointer.moveTo(QPoint(100, 400)));
    ASSERT_TRUE(pointer.moveTo(QPoint(520, 40)));
    ASSERT_TRUE(test::waitFor([&] { return !seen.empty(); })) << "the pointer never came";
    ASSERT_TRUE(pointer.moveTo(QPoint(530, 45)));
    ASSERT_TRUE(pointer.click());
    ASSERT_TRUE(pointer.moveTo(QPoint(900, 500)));
    ASSERT_TRUE(test::waitFor([&] { return !seen.empty() && seen.back().what == QLatin1String("leave"); }));

    QStringList kinds;
    for (const Seen& each : seen)
        kinds << each.what;
    EXPECT_EQ(kinds.first(), QStringLiteral("enter"));
    EXPECT_EQ(seen.front().at, QPointF(20, 10));
    const auto press = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.what == "press"; });
    ASSERT_NE(press, seen.end()) << kinds.join(' ').toStdString();
    EXPECT_EQ(press->at, QPointF(30, 15));
    EXPECT_EQ(press->button, BTN_LEFT);
    ASSERT_NE(press + 1, seen.end());
    EXPECT_EQ((press + 1)->what, QStringLiteral("release"));
    EXPECT_EQ(kinds.count(QStringLiteral("leave")), 1) << kinds.join(' ').toStdString();
}
