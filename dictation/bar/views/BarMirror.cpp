#include "dictation/bar/views/BarMirror.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace tollvane {

BarMirror::BarMirror(QWidget* view)
    : m_view(view)
{
}

std::optional<QImage> BarMirror::changedPicture(QSize size)
{
    if (!m_view || size.isEmpty())
        return std::nullopt;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m_view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (image == m_shown)
        return std::nullopt;
    m_shown = image;
    return image;
}

void BarMirror::button(QPointF local, QPointF global, Qt::MouseButton button, Qt::MouseButtons held, bool pressed,
    Qt::KeyboardModifiers modifiers)
{
    if (!m_view || button == Qt::NoButton)
        return;
    held.setFlag(button, pressed);
    QMouseEvent mouse(
        pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local, global, button, held, modifiers);
    QApplication::sendEvent(m_view, &mouse);
}

void BarMirror::move(QPointF local, QPointF global, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
{
    if (!m_view)
        return;
    QMouseEvent mouse(QEvent::MouseMove, local, global, Qt::NoButton, held, modifiers);
    QApplication::sendEvent(m_view, &mouse);
}

void BarMirror::enter(QPointF local, QPointF global)
{
    if (!m_view || m_inside)
        return;
    m_inside = true;
    QEnterEvent entered(local, local, global);
    QApplication::sendEvent(m_view, &entered);
}

void BarMirror::leave()
{
    if (!m_view || !m_inside)
        return;
    m_inside = false;
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(m_view, &left);
}

} // namespace tollvane
