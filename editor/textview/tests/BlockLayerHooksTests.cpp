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

// Backspace at an empty toggle title removes the toggle only when its body is blank; a body with text is kept.
TEST(BlockLayerHooks, AnEmptyToggleTitleNeverTakesABodyWithText)
{
    const EditorBlockHooks hooks = blockLayerHooks({});
    const auto apply = [&](const QString& text, int caret) {
        const auto r = hooks.toggleTitleDelete(text, caret, false);
        if (!r)
            return text;
        QString out = text;
        out.replace(r->range.location, r->range.length, r->replacementText);
        return out;
    };
    const QString blank = QStringLiteral("a\n<details>\n<summary></summary>\n\n</details>\nb");
    const int blankTitle = int(blank.indexOf(QStringLiteral("</summary>")));
    EXPECT_FALSE(apply(blank, blankTitle).contains(QStringLiteral("details")));
    const QString full = QStringLiteral("a\n<details>\n<summary></summary>\nkeep me\n</details>\nb");
    const QString after = apply(full, int(full.indexOf(QStringLiteral("</summary>"))));
    EXPECT_TRUE(after.contains(QStringLiteral("keep me"))) << after.toStdString();
    EXPECT_TRUE(after.startsWith(u'a') && after.endsWith(u'b'));
}
