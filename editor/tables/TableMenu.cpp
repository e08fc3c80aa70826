#include "editor/tables/TableMenu.h"

#include "markdown/NoteBlockParser.h"

namespace tollvane {

namespace {

using Axis = TableChromeMenuModel::Target::Axis;

QList<TableChromeMenuModel::Item> columnItems(int c, int count)
{
    QList<TableChromeMenuModel::Item> items {
        {u"Insert left"_qs, u"arrow.left.to.line.compact"_qs, true},
        {u"Insert right"_qs, u"arrow.right.to.line.compact"_qs, true},
        {u"Duplicate"_qs, u"doc.on.doc"_qs, true},
        {u"Clear contents"_qs, u"xmark.circle"_qs, true},
        {u"Delete"_qs, u"trash"_qs, true},
        {u"Color"_qs, u"paintpalette"_qs, true},
    };
    items << TableChromeMenuModel::columnMoveItems(c, count);
    return items;
}

} // namespace

std::optional<QList<TableChromeMenuModel::Item>> TableMenu::items(
    const QString& text, const TableChromeMenuModel::OpenState& state)
{
    const auto tables = NoteBlockParser::tableLineRanges(text);
    const int b = state.target.blockIndex;
    if (b < 0 || b >= int(tables.size()))
        return std::nullopt;
    const auto& table = tables[size_t(b)];
    if (state.target.axis == Axis::row)
        return TableChromeMenuModel::rowMenuItems(state.target.index, int(table.rows.size()));
    return columnItems(state.target.index, int(table.header.size()));
}

QPointF TableMenu::position(const QRectF& anchor, QSizeF size, const QRectF& c)
{
    const double y = c.bottom() >= anchor.bottom() + size.height() ? anchor.bottom()
                                                                    : std::max(c.top(), anchor.top() - size.height());
    const double x = std::min(anchor.left(), std::max(c.left(), c.right() - size.width()));
    return {x, y};
}

int TableMenu::movedHighlight(const QString& text, const TableChromeMenuModel::OpenState& state, int delta)
{
    const int count = state.isColorSubmenuOpen ? int(TableChromeMenuModel::colorSwatches().size())
                                               : int(items(text, state).value_or(QList<TableChromeMenuModel::Item> {}).size());
    return std::clamp(state.highlightedIndex + delta, 0, std::max(0, count - 1));
}

bool TableMenu::hoverHighlights(const QString& text, const TableChromeMenuModel::OpenState& state, int index)
{
    if (index == state.highlightedIndex)
        return false;
    if (state.isColorSubmenuOpen)
        return index >= 0 && index < TableChromeMenuModel::colorSwatches().size();
    const auto list = items(text, state);
    return list && index >= 0 && index < list->size() && (*list)[index].isEnabled;
}

TableMenu::Choice TableMenu::chooseHighlighted(const QString& text, const TableChromeMenuModel::OpenState& state, int caret)
{
    Choice choice;
    choice.handled = true;
    if (state.isColorSubmenuOpen) {
        const auto swatches = TableChromeMenuModel::colorSwatches();
        if (state.highlightedIndex >= 0 && state.highlightedIndex < swatches.size())
            choice.result.edit = applyColor(text, state.target, swatches[state.highlightedIndex].color);
        return choice;
    }
    const auto list = items(text, state);
    if (!list) {
        choice.handled = false;
        return choice;
    }
    const int i = state.highlightedIndex;
    if (i < 0 || i >= list->size() || !(*list)[i].isEnabled) {
        choice.keepOpen = true;
        return choice;
    }
    const auto& item = (*list)[i];
    const auto& t = state.target;
    if (const auto move = TableChromeMenuModel::moveAction(item.label)) {
        using M = TableChromeMenuModel::MoveAction;
        const bool rowMove = *move == M::up || *move == M::down;
        if (rowMove != (t.axis == Axis::row))
            return choice;
        const int to = (*move == M::up || *move == M::left) ? t.index - 1 : t.index + 1;
        choice.result.edit = TableActions::move(
            text, rowMove ? TableReorderDrag::Axis::row : TableReorderDrag::Axis::column, t.blockIndex, t.index, to);
        return choice;
    }
    if (item.label == u"Color") {
        choice.keepOpen = true;
        choice.openColorSubmenu = true;
        return choice;
    }
    if (i > 4)
        return choice;
    if (t.axis == Axis::column)
        choice.result = TableActions::columnAction(text, TableActions::ColumnAction(i), t.blockIndex, t.index, caret);
    else
        choice.result = TableActions::rowAction(text, TableActions::RowAction(i), t.blockIndex, t.index);
    return choice;
}

std::optional<TableEdit> TableMenu::applyColor(
    const QString& text, const TableChromeMenuModel::Target& target, TableColor color)
{
    const auto tables = NoteBlockParser::tableLineRanges(text);
    if (target.blockIndex < 0 || target.blockIndex >= int(tables.size()))
        return std::nullopt;
    const auto& table = tables[size_t(target.blockIndex)];
    const bool column = target.axis == Axis::column;
    const int count = column ? int(table.header.size()) : int(table.rows.size()) + 1;
    return TableActions::writeTableMeta(text, target.blockIndex, [&](TableMeta& meta) {
        auto& list = column ? meta.columnColors : meta.rowColors;
        if (count <= 0 || target.index < 0 || target.index >= count)
            return;
        if (list.size() < count)
            list.resize(count);
        list[target.index] = color == TableColor::defaultColor ? std::nullopt : std::optional(TableColors::rawValue(color));
        if (std::all_of(list.begin(), list.end(), [](const auto& e) { return !e.has_value(); }))
            list.clear();
    });
}

} // namespace tollvane
