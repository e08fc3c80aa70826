#pragma once

class QWidget;

namespace tollvane::ClickAffordance {

// The pointing-hand cursor while the pointer is over a clickable widget that would otherwise keep the arrow.
void clickableCursor(QWidget* widget);

// clickableCursor(), and while the pointer is inside the widget is drawn `lift` points up and to the left, eased
// out over 0.12 s both ways. Only the drawing moves: its geometry stays, so its neighbours do not move; hidden
// while lifted, it drops back at once. For cards and tiles (it takes the widget's graphics effect).
void hoverLift(QWidget* widget, double lift = 2);
// Whether the pointer is inside a widget given hoverLift() (false for any other widget).
bool isLifted(const QWidget* widget);
// How far the drawing is shifted now, on each axis (0 for a widget without hoverLift()).
double liftOffset(const QWidget* widget);

} // namespace tollvane::ClickAffordance
