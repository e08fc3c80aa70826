#pragma once
#include <QRectF>
#include <QString>
#include <vector>

namespace tollvane {

class LayoutManager;
class LinePaintRecords;

// One piece of block chrome, placed: what to draw and where (container coordinates). A value, so the geometry
// is tested without painting.
struct ChromeShape {
    enum class Kind : quint8 {
        codePlate,
        quoteBar,
        dividerRule,
        bullet,
        orderedMarker,
        checkbox,
        checkedBox,
        headingGhost
    };
    Kind kind = Kind::codePlate;
    QRectF rect;
    QString text; // an ordered marker's number, a ghost heading's title
    int level = 0; // a ghost heading's level; a bullet's shape (MarkdownEditorStyle::BulletGlyphShape)
    bool operator==(const ChromeShape&) const = default;
    bool isBackground() const { return kind == Kind::codePlate || kind == Kind::quoteBar; }
};

// Places the chrome of paragraphs first ..< last from the records and the layout manager's geometry. Runs of
// code lines become one plate; a plate cut by the range is placed whole, so a partial redraw matches a full one.
struct ChromeGeometry {
    static constexpr double quoteBarWidth = 3;
    static constexpr double quoteBarInset = 2;
    static constexpr double codePlatePadding = 6;
    static constexpr double bulletDiameter = 6;
    static constexpr double checkboxSide = 14;

    static std::vector<ChromeShape> shapes(LayoutManager& layout, const LinePaintRecords& records, int first, int last);
};

} // namespace tollvane
