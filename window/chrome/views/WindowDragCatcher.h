#pragma once
#include <QWidget>

namespace tollvane {

// Chrome that moves its window: a press on it that no control takes starts the desktop's own window move.
class WindowDragCatcher : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace tollvane
