#include "dictation/bar/views/BarMirror.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <cstring>

namespace tollvane {

namespace {

// The bounding box of the pixels that differ; the whole of `now` when the two cannot be compared.
QRect difference(const QImage& before, const QImage& now)
{
    if (before.size() != now.size() || before.format() != now.format())
        return now.rect();
    int top = -1, bottom = -1, left = now.width(), right = -1;
    const qsizetype rowBytes = qsizetype(now.width()) * 4;
    for (int y = 0; y < now.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const quint32*>(now.constScanLine(y));
        if (std::memcmp(a, b, size_t(rowBytes)) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x = 0;
        while (x < left && a[x] == b[x])
            ++x;
        left = std::min(left, x);
        int end = now.width() - 1;
        while (end > right && a[end] == b[end])
            --end;
        right = std::max(right, end);
    }
    if (top < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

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
    m_changed = difference(m_shown, image);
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
