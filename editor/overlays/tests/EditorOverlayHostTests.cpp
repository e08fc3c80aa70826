#include "editor/overlays/EditorOverlayHost.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Records where the overlay stands when it shows, and whether its host was updating then.
class ShowProbe : public QWidget {
public:
    EditorOverlayHost* host = nullptr;
    QRect shownAt;
    bool updatingWhenShown = false;

protected:
    void showEvent(QShowEvent*) override
    {
        shownAt = geometry();
        updatingWhenShown = host && host->isUpdating();
    }
};

} // namespace

TEST(EditorOverlayHost, PlacedOverlayShowsAtItsFrameNeverAtTheCorner)
{
    QWidget surface;
    surface.resize(400, 300);
    surface.show();
    EditorOverlayHost host(&surface);
    auto* overlay = new ShowProbe;
    overlay->host = &host;
    host.adopt(overlay);
    EXPECT_EQ(overlay->parentWidget(), &surface);
    EXPECT_FALSE(overlay->isVisible()) << "adopted overlays wait hidden for their frame";
    host.place(overlay, QRect(40, 60, 120, 80));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->shownAt, QRect(40, 60, 120, 80));
    EXPECT_TRUE(overlay->updatingWhenShown) << "the show's synthetic enter comes during the host's update";
    EXPECT_FALSE(host.isUpdating());
    EXPECT_EQ(host.overlays(), QList<QWidget*> {overlay});
}

TEST(EditorOverlayHost, RetiredOverlayIsHiddenAtOnceAndDeletedOnALaterTurn)
{
    QWidget surface;
    surface.show();
    EditorOverlayHost host(&surface);
    QPointer<QWidget> overlay = new QWidget;
    host.place(overlay, QRect(0, 0, 50, 50));
    host.retire(overlay);
    ASSERT_TRUE(overlay) << "still alive while the current event may reach it";
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(host.owns(overlay));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overlay);
}

TEST(EditorOverlayHost, OverlaysGoWithTheHostWhenTheSurfaceStays)
{
    QWidget surface;
    QPointer<QWidget> overlay = new QWidget;
    {
        EditorOverlayHost host(&surface);
        host.adopt(overlay);
    }
    EXPECT_FALSE(overlay);
    QPointer<QWidget> orphan = new QWidget;
    {
        EditorOverlayHost host(&surface);
        host.adopt(orphan);
        delete orphan.data(); // an owner may still delete its own overlay
        EXPECT_TRUE(host.overlays().isEmpty());
    }
}
