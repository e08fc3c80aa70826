#pragma once
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace tollvane {

// What a window of ours that shows the off-screen bar widget shares, whatever the window is made of (an X11
// window on Xwayland, a Wayland layer surface): the widget's picture, taken again only when it changed, and the
// pointer's presses, moves, enters and leaves sent back to the widget. Main thread only.
class BarMirror {
public:
    explicit BarMirror(QWidget* view);

    QWidget* view() const { return m_view; }
    // The widget's picture at `size` (premultiplied ARGB32) when it differs from the last one given; none when
    // it is the same or the widget is gone.
    std::optional<QImage> changedPicture(QSize size);
    // Where the last picture given differs from the one before it (the whole picture when there was none, or
    // its size changed): a window sends only that part on, so the desktop redraws only what moved.
    QRect changedRect() const { return m_changed; }
    // The next picture is given whatever it shows (the window lost what it had).
    void forget() { m_shown = QImage(); }

    void button(QPointF local, QPointF global, Qt::MouseButton button, Qt::MouseButtons held, bool pressed,
        Qt::KeyboardModifiers modifiers);
    void move(QPointF local, QPointF global, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers);
    // Each sent once per crossing, however often the window reports it.
    void enter(QPointF local, QPointF global);
    void leave();

private:
    QPointer<QWidget> m_view;
    QImage m_shown;
    QRect m_changed;
    bool m_inside = false;
};

} // namespace tollvane
