#include "editor/tables/TableCellEditing.h"
#include "editor/textview/BlockLayerHooks.h"

#include <gtest/gtest.h>

using namespace tollvane;

// The hooks reach the block and table layers: list keys on list items, cell keys on table lines (a one-column
// table's pipe-less delimiter row included), nothing on plain prose.
TEST(BlockLayerHooks, KeysReachTheLayersOnTheirLinesOnly)
{
    const EditorBlockHooks hooks = blockLayerHooks({});
    const QString list = QStringLiteral("- one");
    const auto continued = hooks.listContinuation(list, int(list.size()), false);
    ASSERT_TRUE(continued);
    QString after = list;
    after.replace(continued->range.location, continued->range.length, continued->replacementText);
    EXPECT_EQ(after, QStringLiteral("- one\n- "));
    EXPECT_TRUE(hooks.isListLine(list, 2));
    EXPECT_FALSE(hooks.isListLine(QStringLiteral("```\n- one\n```"), 6)); // fenced
    EXPECT_FALSE(hooks.listContinuation(QStringLiteral("prose"), 5, false));

    const QString table = QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\nprose");
    EXPECT_TRUE(hooks.tableCellJump(table, 2, true)); // a → b
    EXPECT_FALSE(hooks.tableCellJump(table, int(table.size()), true));
    const QString single = QStringLiteral("| a |\n---\n| c |");
    for (int c = 0; c <= single.size(); ++c)
        EXPECT_EQ(hooks.tableCellJump(single, c, true).has_value(), TableCellEditing::cellJump(single, c, true).has_value())
            << c;
}
