#pragma once
#include "meetings/indicator/MeetingIndicator.h"

#include <QDateTime>
#include <QPainterPath>
#include <QWidget>
#include <memory>

namespace tollvane {

class IndicatorTickSource;
class MeetingCompanionWindow;

// The indicator's face: one capsule in the brand's flat style, showing a work step, the recording controls, the
// idle nudge or the paused controls, with its pills hit by the pointer. Painted, no child widgets, never focused.
class MeetingIndicatorView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingIndicatorView(MeetingIndicator& indicator, QWidget* parent = nullptr);
    ~MeetingIndicatorView() override;

    struct Pill {
        QString title;
        QColor fill;
        QColor text;
        MeetingIndicator::Button button;
        QRectF rect;
    };
    // What the current face shows, laid out from the top-left of the widget.
    struct Face {
        enum class Mark { sparkle, dot, badge } mark = Mark::dot;
        bool pulsing = false;
        QString title;
        QString secondary;
        bool monoSecondary = false; // the clock, in digits that do not jump
        std::vector<Pill> pills;
        QSizeF size;
        QRectF capsule;
        QRectF markRect;
        QRectF textRect;
    };
    Face face() const;
    // What the face paints, in its coordinates: the capsule and its ink shadow with the shadow's rim.
    QPainterPath outline() const;
    // The title of each pill on the face, in order (tests and the road read them).
    QStringList pillTitles() const;
    // Presses a pill by title as a click would; false when the face has none.
    bool pressPill(const QString& title);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void modelChanged();
    bool wantsTicks() const;

    MeetingIndicator& m_indicator;
    QDateTime m_now;
    std::unique_ptr<IndicatorTickSource> m_ticks;
    int m_pressedPill = -1;
};

// The panel on Linux: a frameless tool window kept above others on every workspace, shown without activation and
// never taking the keyboard, so typing goes on where it was. Dragged by its face; its place is remembered under
// "panelOrigin.meeting" and used again while it is on a screen, else it sits centred 8 points under the top of the
// primary screen's free area.
class MeetingIndicatorWindow final : public MeetingIndicatorPanel {
public:
    explicit MeetingIndicatorWindow(MeetingIndicator& indicator);
    ~MeetingIndicatorWindow() override;

    static MeetingIndicator::PanelFactory factory();
    // The indicator stands in for the companion window: hidden while that window is on screen, back where it stood
    // once the window goes (closed by the user or by the controller) while the meeting still wants it.
    static void followCompanion(MeetingIndicator& indicator, const MeetingCompanionWindow& companion);
    static QString panelID() { return QStringLiteral("meeting"); }

    MeetingIndicatorView* view() const { return m_view.get(); }

    void position() override;
    void orderFront() override;
    void orderOut() override;

private:
    std::unique_ptr<MeetingIndicatorView> m_view;
};

} // namespace tollvane
