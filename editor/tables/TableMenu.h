#pragma once
#include "editor/tables/TableActions.h"
#include "editor/tables/TableColor.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace tollvane {

// The table menu's decisions: its entries for the current text, where it stands, and what choosing an entry or
// a swatch does to the note.
struct TableMenu {
    static std::optional<QList<TableChromeMenuModel::Item>> items(
        const QString& text, const TableChromeMenuModel::OpenState& state);
    static QPointF position(const QRectF& anchor, QSizeF size, const QRectF& container);
    // The highlight moved by the arrow keys over what the menu shows, clamped, no wrap-around.
    static int movedHighlight(const QString& text, const TableChromeMenuModel::OpenState& state, int delta);
    // Hover highlights an enabled item or any swatch.
    static bool hoverHighlights(const QString& text, const TableChromeMenuModel::OpenState& state, int index);

    struct Choice {
        bool handled = false; // the key was the table menu's
        bool keepOpen = false; // a disabled item, or the colour submenu opening
        bool openColorSubmenu = false;
        TableActions::Result result; // the row or column action, or a move
    };
    // `caret` is the selection's start (a column insert keeps its row).
    static Choice chooseHighlighted(const QString& text, const TableChromeMenuModel::OpenState& state, int caret);
    static std::optional<TableEdit> applyColor(const QString& text, const TableChromeMenuModel::Target& target, TableColor color);
};

} // namespace tollvane
