#pragma once
#include <QImage>
#include <QPointF>
#include <QPointer>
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
    bool m_inside = false;
};

} // namespace tollvane
