#include "CaretText.h"
#include "editor/tables/TableMenu.h"
#include "editor/tables/TableMetaWriter.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Target = TableChromeMenuModel::Target;

namespace {

const QString table = u"| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |"_qs;

TableChromeMenuModel::OpenState open(Target::Axis axis, int index, int highlighted = 0, bool colors = false)
{
    return {{axis, 0, index}, highlighted, QRectF(), colors};
}

QString applied(const QString& text, const std::optional<TableEdit>& edit)
{
    if (!edit)
        return u"<none>"_qs;
    QString out = text;
    out.replace(edit->range.location, edit->range.length, edit->replacement);
    return out;
}

} // namespace

TEST(TableMenu, ItemsAndChoices)
{
    const auto header = TableMenu::items(table, open(Target::Axis::row, 0));
    ASSERT_TRUE(header);
    EXPECT_FALSE((*header)[0].isEnabled);
    EXPECT_FALSE(TableMenu::items(table, {{Target::Axis::row, 3, 0}, 0, {}, false}));
    // A disabled entry leaves the menu open and changes nothing.
    const auto disabled = TableMenu::chooseHighlighted(table, open(Target::Axis::row, 0, 0), 0);
    EXPECT_TRUE(disabled.keepOpen);
    EXPECT_FALSE(disabled.result.edit);
    EXPECT_FALSE(TableMenu::hoverHighlights(table, open(Target::Axis::row, 0, 1), 0));
    EXPECT_TRUE(TableMenu::hoverHighlights(table, open(Target::Axis::row, 0, 1), 2));
    const auto color = TableMenu::chooseHighlighted(table, open(Target::Axis::row, 1, 5), 0);
    EXPECT_TRUE(color.openColorSubmenu);
    EXPECT_EQ(TableMenu::movedHighlight(table, open(Target::Axis::row, 1, 0, true), 20), 9);
    EXPECT_EQ(TableMenu::movedHighlight(table, open(Target::Axis::row, 1, 0, true), -1), 0);
    // "Move down" on body row 1.
    const auto down = TableMenu::chooseHighlighted(table, open(Target::Axis::row, 1, 7), 0);
    EXPECT_TRUE(applied(table, down.result.edit).startsWith(u"| a | b |\n| - | - |\n| 3 | 4 |\n| 1 | 2 |"));
    // "Delete" on column 1.
    const auto del = TableMenu::chooseHighlighted(table, open(Target::Axis::column, 1, 4), 0);
    EXPECT_TRUE(applied(table, del.result.edit).startsWith(u"| a |\n| - |"));
}

TEST(TableMenu, ColoursAreWrittenAndRemoved)
{
    TableMeta expected;
    expected.rowColors = {std::nullopt, std::nullopt, u"blue"_qs, std::nullopt};
    EXPECT_EQ(applied(table, TableMenu::applyColor(table, {Target::Axis::row, 0, 2}, TableColor::blue)),
        table + u'\n' + *TableMetaWriter::serialize(expected));
    TableMeta column;
    column.columnColors = {u"red"_qs};
    const QString coloured = table + u'\n' + *TableMetaWriter::serialize(column);
    EXPECT_EQ(applied(coloured, TableMenu::applyColor(coloured, {Target::Axis::column, 0, 0}, TableColor::defaultColor)),
        table);
    EXPECT_EQ(applied(table, TableMenu::applyColor(table, {Target::Axis::column, 0, 5}, TableColor::red)), table);
}

TEST(TableMenu, Position)
{
    const QRectF container(0, 0, 400, 300);
    EXPECT_EQ(TableMenu::position(QRectF(50, 100, 20, 20), {180, 150}, container), QPointF(50, 120));
    EXPECT_EQ(TableMenu::position(QRectF(50, 250, 20, 20), {180, 150}, container), QPointF(50, 100));
    EXPECT_EQ(TableMenu::position(QRectF(350, 100, 20, 20), {180, 150}, container), QPointF(220, 120));
    EXPECT_EQ(TableMenu::position(QRectF(50, 100, 20, 20), {500, 150}, container), QPointF(0, 120));
}
