#pragma once
#include "design/ColorScheme.h"
#include "design/QuietPal.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace tollvane {

// What the create dialog and the review card share: the card's face, a painted button, the small menus that hang
// from a chip and their rows, and the line symbols.
struct TaskCardPaint {
    // A rounded card: a soft drop shadow below it, `panelSub` fill, a 1-point `keyline` edge. `card` is the card's
    // own rectangle; the shadow spills outside it.
    static void card(QPainter& painter, const QRectF& card, const QuietPal& pal);
    // A desktop symbol tinted `color`, centred in `frame`; `fallback` drawn as text when no theme has it.
    static void symbol(QPainter& painter, const QRectF& frame, const QString& name, const QString& fallback,
        const QColor& color, double size);
};

// A flat button drawn by its owner; the whole rectangle takes clicks.
class TaskCardButton : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRectF&, bool hovered)>;
    TaskCardButton(QWidget* parent, Painter painter, bool takesFocus = false);
    void setPainter(Painter painter);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Painter m_painter;
};

// A popup hanging from an anchor: a frameless window in the panel's colours that closes on a click outside it or
// on Escape, and says so through `closed`.
class TaskPopover : public QWidget {
    Q_OBJECT
public:
    TaskPopover(QWidget* anchor, ColorScheme scheme, int width);
    QVBoxLayout* content() const { return m_content; }
    // Below the anchor, or above it when `above` (or when there is no room below).
    void showFrom(bool above = false);
    void setContentWidth(int width);
    // Takes the height of what it holds now.
    void fit();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_anchor;
    QuietPal m_pal;
    QVBoxLayout* m_content;
};

// One row of a chip's menu: the title, and at its right either a detail text or, when selected, a check mark.
class TaskMenuRow : public TaskCardButton {
    Q_OBJECT
public:
    TaskMenuRow(QWidget* parent, ColorScheme scheme, const QString& title, bool selected, int height,
        const QString& detail = {});
};

} // namespace tollvane
