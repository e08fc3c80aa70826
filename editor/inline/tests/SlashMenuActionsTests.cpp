#include "editor/inline/SlashMenuActions.h"
#include "markdown/tests/GfmReadBack.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Case = SlashMenuRow::Kind::Case;

namespace {

// The trigger "/query" is the first "/" of the text.
SlashMenuModel::OpenState openAt(const QString& text, const QString& query)
{
    return {text.indexOf(u'/'), query, 0};
}

QString marked(const SlashSplice& s)
{
    QString t = s.newText;
    t.insert(s.newCaretLocation, u'‸');
    return t;
}

SlashMenuActions::Outcome choose(const QString& text, const QString& query, SlashMenuRow::Kind kind,
    const SlashBlockPlanners& blocks = {})
{
    return SlashMenuActions::apply(text, openAt(text, query), {kind, u"row"_qs}, blocks);
}

} // namespace

TEST(SlashMenuActions, InsertedBlocks)
{
    EXPECT_EQ(marked(*choose(u"/table"_qs, u"table"_qs, SlashMenuRow::Kind::plain(Case::table)).splice),
        u"|‸ | | |\n| --- | --- | --- |\n| | | |\n| | | |\n");
    EXPECT_EQ(marked(*choose(u"text /table"_qs, u"table"_qs, SlashMenuRow::Kind::plain(Case::table)).splice),
        u"text \n|‸ | | |\n| --- | --- | --- |\n| | | |\n| | | |");
    EXPECT_EQ(marked(*choose(u"a\n/call\nb"_qs, u"call"_qs, SlashMenuRow::Kind::plain(Case::callout)).splice),
        u"a\n> [!note] ‸\nb");
    EXPECT_EQ(marked(*choose(u"x /c"_qs, u"c"_qs, SlashMenuRow::Kind::plain(Case::callout)).splice),
        u"x \n> [!note] ‸");
    const auto link = choose(u"see /link"_qs, u"link"_qs, SlashMenuRow::Kind::plain(Case::linkToNote));
    EXPECT_EQ(marked(*link.splice), u"see [[‸]]");
    EXPECT_EQ(link.follow, SlashMenuActions::Follow::openNoteLink);
    EXPECT_EQ(marked(*choose(u"a\n/\nb"_qs, u""_qs, SlashMenuRow::Kind::plain(Case::text)).splice), u"a\n‸\nb");
    const auto image = choose(u"/img"_qs, u"img"_qs, SlashMenuRow::Kind::plain(Case::image));
    EXPECT_FALSE(image.splice); // the text stays until a picked file is stored
    EXPECT_EQ(image.follow, SlashMenuActions::Follow::pickImage);
    EXPECT_EQ(marked(SlashMenuActions::applyImageEmbed(u"a /img b"_qs, TextRange(2, 4), u"p.png"_qs)),
        u"a ![[p.png]]\n‸ b");
}

// A table or a callout under a list line stands apart from it by a blank line: read as GFM it follows the list,
// not inside its last item.
TEST(SlashMenuActions, ABlockPlacedUnderAListIsSetApartFromIt)
{
    const auto table = SlashMenuRow::Kind::plain(Case::table);
    EXPECT_EQ(marked(*choose(u"- milk\n- eggs\n/table"_qs, u"table"_qs, table).splice),
        u"- milk\n- eggs\n\n|‸ | | |\n| --- | --- | --- |\n| | | |\n| | | |\n");
    EXPECT_EQ(marked(*choose(u"1. milk\n   runs on\n2. eggs /table"_qs, u"table"_qs, table).splice),
        u"1. milk\n   runs on\n2. eggs \n\n|‸ | | |\n| --- | --- | --- |\n| | | |\n| | | |");
    // A paragraph above is not a list: no gap.
    EXPECT_EQ(marked(*choose(u"text\n/table"_qs, u"table"_qs, table).splice),
        u"text\n|‸ | | |\n| --- | --- | --- |\n| | | |\n| | | |\n");
    const QString html = test::gfmFlat(choose(u"- milk\n- eggs\n/table"_qs, u"table"_qs, table).splice->newText);
    EXPECT_TRUE(html.startsWith(u"<ul><li>milk</li><li>eggs</li></ul><table>"_qs)) << html.toStdString();
    const auto callout = choose(u"- milk\n/call"_qs, u"call"_qs, SlashMenuRow::Kind::plain(Case::callout));
    EXPECT_EQ(marked(*callout.splice), u"- milk\n\n> [!note] ‸");
}

TEST(SlashMenuActions, ConversionIsTriedFirstAndDeclinedOnEmptyLines)
{
    SlashBlockPlanners blocks;
    blocks.blockLineRange = [](const QString&, int line) { return LineRange {line, line + 1}; };
    blocks.convert = [](const QString& text, LineRange block, BlockConvert::BlockType target)
        -> std::optional<std::pair<LineRange, QStringList>> {
        if (target.kind != BlockConvert::BlockType::Case::heading1)
            return std::nullopt;
        return std::pair(block, QStringList {u"# "_qs + text.split(u'\n')[block.lowerBound]});
    };
    blocks.insert = [](const QString& text, qint64 caret, BlockInsertion::Kind) {
        QString t = text;
        t.insert(caret, u"# "_qs);
        return std::optional(SlashSplice {t, caret + 2});
    };
    const auto h1 = SlashMenuRow::Kind::ofBlock(BlockInsertion::Kind::h1);
    EXPECT_EQ(marked(*choose(u"intro\nsome text /h1\nend"_qs, u"h1"_qs, h1, blocks).splice),
        u"intro\n# some text ‸\nend");
    EXPECT_EQ(marked(*choose(u"intro\n/h1"_qs, u"h1"_qs, h1, blocks).splice), u"intro\n# ‸");
    // Without the block layer's planners, a block row changes nothing.
    EXPECT_FALSE(choose(u"/h1"_qs, u"h1"_qs, h1).splice);
}
