#pragma once
#include "meetings/companion/CompanionPalette.h"

#include <QColor>
#include <QString>

namespace tollvane {

// A palette role's colour text as the widgets draw it: a QColor, or the "rgba(…)" a style sheet takes.
struct CompanionColors {
    static QColor color(const QString& colorText)
    {
        const CompanionPalette::Rgba c = CompanionPalette::color(colorText);
        return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
    }
    static QString css(const QString& colorText)
    {
        const QColor c = color(colorText);
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    }
};

} // namespace tollvane
