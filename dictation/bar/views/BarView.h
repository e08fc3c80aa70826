#pragma once
#include "design/ColorScheme.h"
#include "dictation/bar/BarModel.h"
#include "dictation/bar/IndicatorTickSource.h"
#include "foundation/NotificationCenter.h"

#include <QElapsedTimer>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tollvane {

// The bar's content: the expanded pill with one row per state, or the sliver docked at a screen edge. Everything
// it shows comes from the model, the stored dock edge and plate, and the appearance; every click leaves through
// the callbacks. Painted with QPainter. Its own state is the elapsed-time clock, which follows the one-second
// tick only while listening, and the start of its small animations. Main thread only.
class BarView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onTap;
        std::function<void(CallSource)> onMeetingStart;
        std::function<void(CallSource)> onMeetingIgnore;
        std::function<void(bool)> onHoverChange;
        std::function<void()> onExpandFromHandle;
        std::function<void()> onTuckAway;
        // The offer's Download, and its Not now or the download's Cancel.
        std::function<void()> onOfferAccept;
        std::function<void()> onOfferDismiss;
        // Cancel on a cleanup that runs: the raw text goes out at once.
        std::function<void()> onCleanupCancel;
    };

    BarView(BarModel& model, Callbacks callbacks, BarScheduler& scheduler = BarScheduler::mainLoop(),
        QWidget* parent = nullptr);

    void setScheme(ColorScheme scheme);
    ColorScheme scheme() const { return m_scheme; }
    // Seconds since the animated pieces came on screen; tests pin it for stable pictures.
    void setAnimationClock(std::function<double()> seconds);

    // Where the pieces the user can click are, in this view's coordinates (empty when not shown).
    struct Layout {
        QRectF pill; // the capsule, the tap area (the whole view when collapsed)
        QRectF tuckAway;
        QRectF start;
        QRectF ignore;
        QString title; // the text shown in the state row, as drawn (elided)
        QString elapsed; // the elapsed time while listening, empty when none
        bool localBadge = false;
        QString badge; // the on-device badge's words as drawn: whole, or none where the row has no room
        QRectF animated; // where the moving pieces are drawn
    };
    Layout layout() const;
    // The panel size that shows the pill's row whole within `most` (the usable screen): the standard pill's size
    // or more, a long message wrapped onto more lines.
    QSize preferredPillSize(const QSize& most) const;
    // What the view paints, in its coordinates: the sliver, or the pill with its ink shadow.
    QPainterPath outline() const;
    const QDateTime& now() const { return m_now; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintPill(QPainter& p, const Layout& l);
    void paintHandle(QPainter& p);
    void modelChanged();
    // A window of its own is cut to its outline where X would paint its clear corners black.
    void refreshMask();
    double animationTime() const;
    bool animates() const;

    BarModel& m_model;
    Callbacks m_callbacks;
    ColorScheme m_scheme = ColorScheme::light;
    QDateTime m_now;
    IndicatorTickSource m_tick;
    std::function<double()> m_animationClock;
    QElapsedTimer m_animationStart;
    QTimer m_frames; // repaints the small animations while they show
    BarState::Kind m_lastKind = BarState::Kind::idle;
    NotificationObservation m_defaultsChanged;
    QPointF m_pressAt;
    bool m_pressed = false;
    bool m_dragged = false;
};

} // namespace tollvane
