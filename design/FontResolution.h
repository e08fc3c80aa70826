#pragma once
#include <QList>
#include <QTextLayout>
#include <optional>

class QColor;
class QFont;
class QString;
class QTextCharFormat;

namespace tollvane {

// The editor's uses of a font from the platform's font factories, which it does not trust to always give one.
// Without a font each call degrades in a fixed way and writes one warning line to the application log.
struct FontResolution {
    // The one-line width of `text` in `font`; without a font, fallbackAdvance per UTF-16 code unit.
    static qreal width(const QString& text, const std::optional<QFont>& font, qreal fallbackAdvance);
    // Adds a range carrying only the font over [location, location + length); without a font, nothing.
    static void addFont(
        const std::optional<QFont>& font, QList<QTextLayout::FormatRange>& formats, int location, int length);
    // The font and the foreground colour; without a font, the colour alone.
    static QTextCharFormat textAttributes(const std::optional<QFont>& font, const QColor& color);

    // The shortest text that reads back as the same double, whole numbers with one decimal ("16.0").
    static QString shortestDecimal(double value);
};

} // namespace tollvane
