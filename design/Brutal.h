#pragma once
#include <QColor>
#include <QRectF>

class QPainter;
class QPainterPath;

namespace tollvane {

// The flat face, thick ink border and hard offset ink shadow of the dictation bar, the meeting indicator and
// the chat bubbles. A widget paints behind() first, then its content, then over(); the border is drawn
// inside the outline, so it never grows the widget's frame (leave `offset` of room for the shadow).
struct Brutal {
    struct Shape {
        enum class Kind { roundedRectangle, capsule };
        Kind kind = Kind::roundedRectangle;
        qreal cornerRadius = 12;
        QPainterPath path(const QRectF& rect) const;
    };

    static constexpr qreal borderWidth = 2.5;

    Shape shape;
    QColor fill;
    qreal offset = 3;
    QColor ink;

    // The shadow (the shape in ink, moved right and down by offset) and then the face.
    void behind(QPainter& painter, const QRectF& rect) const;
    // The border in ink, inside the shape's outline, antialiased.
    void over(QPainter& painter, const QRectF& rect) const;
};

} // namespace tollvane
