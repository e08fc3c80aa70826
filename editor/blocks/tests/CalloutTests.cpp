#include "editor/blocks/Checkboxes.h"
#include "markdown/CalloutBlock.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Type = CalloutBlock::CalloutType;

TEST(CalloutBlock, HeadLinesTable)
{
    struct Case {
        QString line;
        std::optional<CalloutBlock::Parsed> parsed;
        std::optional<int> titleStart;
    };
    const Case cases[] {
        {u"> [!NOTE] Title"_qs, CalloutBlock::Parsed {Type::note, u"Title"_qs}, 10},
        {u"> [!tip]- Fold"_qs, CalloutBlock::Parsed {Type::tip, u"Fold"_qs}, 10},
        {u"> [!warning]+"_qs, CalloutBlock::Parsed {Type::warning, u""_qs}, 13},
        {u"> [!info]Tight"_qs, CalloutBlock::Parsed {Type::info, u"Tight"_qs}, 9},
        {u"> [!info]  Two"_qs, CalloutBlock::Parsed {Type::info, u" Two"_qs}, 10}, // one space is syntax
        {u" \t> [!Question] Why"_qs, CalloutBlock::Parsed {Type::question, u"Why"_qs}, 16},
        {u"> [!abstract] Other"_qs, std::nullopt, std::nullopt},
        {u"> [!] Empty"_qs, std::nullopt, std::nullopt},
        {u"> [!no te] Space"_qs, std::nullopt, std::nullopt},
        {u">[!note] Tight marker"_qs, std::nullopt, std::nullopt},
        {u"> [!note Unclosed"_qs, std::nullopt, std::nullopt},
        {u"> plain quote"_qs, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalloutBlock::parse(c.line), c.parsed) << c.line.toStdString();
        EXPECT_EQ(CalloutBlock::titleStart(c.line), c.titleStart) << c.line.toStdString();
    }
}

TEST(CalloutBlock, PlacementsTable)
{
    struct Case {
        QString text;
        std::vector<CalloutBlock::Placement> placements;
    };
    const Case cases[] {
        // Two body lines; a lone ">" ends the block.
        {u"> [!note] T\n> one\n> two\n>\n> after"_qs, {{LineRange(0, 3), Type::note}}},
        // A head line right after another starts its own block.
        {u"> [!tip]\n> [!danger] X"_qs, {{LineRange(0, 1), Type::tip}, {LineRange(1, 2), Type::danger}}},
        {u"intro\n> [!success]\n> body\n\n> [!info]"_qs,
            {{LineRange(1, 3), Type::success}, {LineRange(4, 5), Type::info}}},
        {u"> just a quote\n> more"_qs, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalloutBlock::blocks(c.text), c.placements) << c.text.toStdString();
}

TEST(CalloutRewrite, TypeChangesKeepTheFoldSignAndTheTitle)
{
    EXPECT_EQ(CalloutRewrite::rewriteType(u"> [!NOTE]- My title"_qs, u"warning"_qs), u"> [!warning]- My title"_qs);
    EXPECT_FALSE(CalloutRewrite::rewriteType(u"> plain"_qs, u"tip"_qs));
    const QString text = u"a\n> [!tip] T\n> body"_qs;
    EXPECT_EQ(CalloutRewrite::rewrittenText(text, 2, 9, u"danger"_qs), u"a\n> [!danger] T\n> body"_qs);
    EXPECT_FALSE(CalloutRewrite::rewrittenText(text, 2, 99, u"danger"_qs)) << "a range past the text";
    EXPECT_FALSE(CalloutRewrite::rewrittenText(text, -1, 3, u"danger"_qs));
}
