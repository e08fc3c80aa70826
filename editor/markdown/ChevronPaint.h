#pragma once
#include "design/ColorScheme.h"
#include "editor/blocks/Toggles.h"
#include "markdown/EditorFonts.h"

#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QColor;
class QPainter;

namespace tollvane {

class MarkdownGlyphLayoutManager;

// Where the toggle chevrons and the empty-toggle ghost texts are drawn, as values (container coordinates),
// built from the chevron records the restyle stored in the layout manager. Painting, invalidation, pointer rects
// and ghost clicks all read these, so what is drawn is what is hit. Main thread only.
struct ChevronPaint {
    // The chevron box: tall when pointing right (folded), wide when pointing down (open).
    static constexpr QSizeF foldedSize {9, 13};
    static constexpr QSizeF openSize {13, 9};

    struct Chevron {
        int ordinal = 0;
        bool folded = false;
        TextRange range; // the concealed tag area, indentation included
        QRectF rect; // the drawn box
        QRectF hitRect; // the tag area on the title line (the drawn box included)
        double angle = 0; // degrees: 0 points right (folded), 90 down (open)
        bool animating = false;
        bool operator==(const Chevron&) const = default;
    };
    struct Ghost {
        enum class Kind : quint8 { title, body };
        Kind kind = Kind::body;
        int ordinal = 0;
        TextRange lineRange; // body: the anchor line; title: the toggle's title line
        bool inlineAnchor = false; // body ghost after the title on the title line
        QString text;
        FontSpec font;
        QRectF rect; // the text's box; its top left is where it is drawn
        bool operator==(const Ghost&) const = default;
    };
    struct Records {
        std::vector<Chevron> chevrons;
        std::vector<Ghost> ghosts;
    };

    // The records of the stored chevrons whose lines lie in `drawnGlyphs` (every one when absent), with the angle
    // of the layout manager's animator at this moment.
    static Records records(MarkdownGlyphLayoutManager& layout, std::optional<TextRange> drawnGlyphs = std::nullopt);
    // The records of the lines within `visible` (the container's coordinates): only what can be seen or
    // clicked is measured, so a long note is not laid out for it.
    static Records recordsIn(MarkdownGlyphLayoutManager& layout, const QRectF& visible);
    // One chevron's drawn box, or none when its line has no glyph.
    static std::optional<QRectF> chevronRect(MarkdownGlyphLayoutManager& layout, const ToggleChevrons::Chevron& chevron);

    static QString titleGhostText(std::optional<int> headingLevel);
    static QString bodyGhostText() { return QStringLiteral("Add section content"); }
    static FontSpec titleGhostFont(std::optional<int> headingLevel);
    static FontSpec bodyGhostFont() { return FontSpec::system(16); }

    static QColor chevronInk(ColorScheme scheme);
    static QColor hoveredChevronInk(ColorScheme scheme);
    static QColor washColor(ColorScheme scheme);
    // The chevron itself, our own stroke: the folded shape turned by `angle` degrees about the box's centre, so
    // every angle of the rotation (and a heading fold's chevron) is the same drawing.
    static void drawChevron(QPainter& painter, const QPointF& centre, double angle, const QColor& ink);
    // Chevrons and ghosts of the records; `origin` is where the container's (0, 0) lies in the painter. The
    // hovered chevron (by its tag range) takes the hover ink over `wash`, a rect in the painter's coordinates.
    static void paint(QPainter& painter, const Records& records, const QPointF& origin, ColorScheme scheme,
        std::optional<TextRange> hovered = std::nullopt, std::optional<QRectF> wash = std::nullopt);
};

} // namespace tollvane
