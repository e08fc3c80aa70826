#include "editor/blocks/BlockConvert.h"

#include <gtest/gtest.h>

using namespace tollvane;
using T = BlockConvert::BlockType;
using C = T::Case;

TEST(BlockConvert, PlansTable)
{
    struct Case {
        const char* text;
        int line;
        T to;
        std::optional<QStringList> want;
    };
    const std::vector<Case> cases {
        {"  - item", 0, T::of(C::heading1), QStringList {u"  # item"_qs}},
        {"- [x] done", 0, T::of(C::text), QStringList {u"done"_qs}},
        {"3) three", 0, T::of(C::bulleted), QStringList {u"- three"_qs}},
        {"12. twelve", 0, T::of(C::quote), QStringList {u"> twelve"_qs}},
        {"3. c\np", 1, T::of(C::numbered), QStringList {u"4. p"_qs}},
        {"  3. c\np", 1, T::of(C::numbered), QStringList {u"1. p"_qs}},
        {"p", 0, T::of(C::toggle), QStringList {u"<details>"_qs, u"<summary>p</summary>"_qs, u""_qs, u""_qs, u"</details>"_qs}},
        {"p", 0, T::of(C::code), QStringList {u"```"_qs, u"p"_qs, u"```"_qs}},
        {"> [!tip] Title", 0, T::of(C::heading2), QStringList {u"## Title"_qs}},
        {"## h", 0, T::of(C::heading2), std::nullopt},
        {"```\nx\n```", 1, T::of(C::text), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto plan = BlockConvert::plan(QString::fromUtf8(c.text), {c.line, c.line + 1}, c.to);
        if (!c.want)
            EXPECT_FALSE(plan) << c.text;
        else {
            ASSERT_TRUE(plan) << c.text;
            EXPECT_EQ(plan->lines, *c.want) << c.text;
            EXPECT_EQ(plan->lineRange, (LineRange {c.line, c.line + 1}));
        }
    }
}

TEST(BlockConvert, AvailableTargets)
{
    const auto para = BlockConvert::context(u"p"_qs, {0, 1});
    EXPECT_EQ(BlockConvert::available(BlockConvert::currentType(u"p"_qs, {0, 1}), *para).size(), 13u);
    for (const char* line : {"```", "| a |\n|---|", "![[a.png]]", "---", "<details>", "</details>", "<summary>x</summary>"}) {
        const QString text = QString::fromUtf8(line);
        const auto ctx = BlockConvert::context(text, {0, 1});
        ASSERT_TRUE(ctx);
        EXPECT_TRUE(BlockConvert::available(std::nullopt, *ctx).empty()) << line;
    }
    EXPECT_FALSE(BlockConvert::shortcutTarget(u'9'));
    EXPECT_EQ(BlockConvert::shortcutTarget(u'7'), T::of(C::toggle));
}

TEST(BlockConvert, SelectionNumbersConsecutiveParagraphs)
{
    const auto plan = BlockConvert::planSelection(u"a\nb\nc"_qs, {0, 3}, T::of(C::numbered));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->lines, (QStringList {u"1. a"_qs, u"2. b"_qs, u"3. c"_qs}));
    EXPECT_EQ(plan->caretAnchorLine, 0);
    const auto mixed = BlockConvert::planSelection(u"a\n| x | y |\n|---|---|"_qs, {0, 3}, T::of(C::heading1));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->lines.first(), u"# a"_qs);
    EXPECT_FALSE(BlockConvert::planSelection(u"```\nx\n```"_qs, {0, 3}, T::of(C::text)));
}
