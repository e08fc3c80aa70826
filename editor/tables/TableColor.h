#pragma once
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

namespace tollvane {

// The ten table colours; their raw values are what the metadata comment stores.
enum class TableColor { defaultColor, gray, brown, orange, yellow, green, blue, purple, pink, red };

struct TableColors {
    static const QList<TableColor>& all();
    static QString rawValue(TableColor color);
    // Exact, case-sensitive.
    static std::optional<TableColor> fromRawValue(const QString& raw);
    // The background behind a coloured row or column; none for the default colour.
    static std::optional<QColor> backgroundColor(TableColor color, bool isDark);
};

// The row and column menus of the table chrome: open state, items with their enabled rules, colour swatches.
struct TableChromeMenuModel {
    struct Target {
        enum class Axis { row, column };
        Axis axis = Axis::row;
        int blockIndex = 0;
        int index = 0; // row (0 the header) or column
        bool operator==(const Target&) const = default;
    };
    struct OpenState {
        Target target;
        int highlightedIndex = 0;
        QRectF anchorRect;
        bool isColorSubmenuOpen = false;
        bool operator==(const OpenState&) const = default;
    };
    struct Item {
        QString label;
        QString systemImage;
        bool isEnabled = true;
        bool operator==(const Item&) const = default;
    };
    struct Swatch {
        TableColor color;
        QString label;
    };
    enum class MoveAction { up, down, left, right };

    static QList<Swatch> colorSwatches();
    static QList<Item> rowItems(int rowIndex);
    static QList<Item> rowMenuItems(int rowIndex, int bodyRowCount);
    static QList<Item> columnMoveItems(int columnIndex, int columnCount);
    static std::optional<MoveAction> moveAction(const QString& label);
};

} // namespace tollvane
