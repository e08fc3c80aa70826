#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>

namespace tollvane {

// The desktop's icon for a chrome symbol name ("gearshape", "house"), tinted one colour. Outside a desktop session
// the platform names no theme or only the bare "hicolor", which holds no symbolic icons; the installed Adwaita
// theme then stands in. Main thread (the icon loader is the toolkit's).
struct DesktopSymbol {
    // The freedesktop icon name standing for `name`, or `name` itself when it has none.
    static QString iconName(const QString& name);
    // Empty when no installed theme has the icon.
    static QPixmap pixmap(const QString& name, const QColor& color, double size, qreal dpr);
    // The icon at twice `px` for sharp edges, else `glyph` drawn in the same colour: never empty.
    static QPixmap pixmapOrGlyph(const QString& name, const QString& glyph, const QColor& color, int px, bool bold);
};

} // namespace tollvane
