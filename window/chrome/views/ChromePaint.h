#pragma once
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

namespace tollvane::ChromePaint {

// The system font at a size in points, as the window's chrome uses it.
inline QFont systemFont(double points, QFont::Weight weight = QFont::Normal, bool italic = false)
{
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

inline QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

inline QPainterPath rounded(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace tollvane::ChromePaint
