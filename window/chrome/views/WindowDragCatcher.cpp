#include "window/chrome/views/WindowDragCatcher.h"

#include <QMouseEvent>
#include <QWindow>

namespace tollvane {

void WindowDragCatcher::mousePressEvent(QMouseEvent* event)
{
    QWindow* window = this->window()->windowHandle();
    if (event->button() == Qt::LeftButton && window && window->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace tollvane
