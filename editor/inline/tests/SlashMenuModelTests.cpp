#include "editor/inline/SlashMenuModel.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Case = SlashMenuRow::Kind::Case;

namespace {

QStringList labels(QStringView query)
{
    QStringList out;
    for (const auto& item : SlashMenuSections::items(query))
        out << item.label;
    return out;
}

} // namespace

TEST(SlashMenuModel, Trigger)
{
    EXPECT_TRUE(SlashMenuModel::shouldTriggerOnSlash(u"", 0));
    EXPECT_FALSE(SlashMenuModel::shouldTriggerOnSlash(u"word", 4));
    EXPECT_TRUE(SlashMenuModel::shouldTriggerOnSlash(u"word ", 5));
    EXPECT_TRUE(SlashMenuModel::shouldTriggerOnSlash(u"word\t", 5));
    EXPECT_TRUE(SlashMenuModel::shouldTriggerOnSlash(u"one\ntwo", 4));
    EXPECT_FALSE(SlashMenuModel::shouldTriggerOnSlash(u"https:", 6));
    EXPECT_TRUE(SlashMenuModel::shouldTriggerOnSlash(u"a ", 99)); // a caret past the end is clamped
}

TEST(SlashMenuModel, FollowUp)
{
    const SlashMenuModel::OpenState open {2, {}, 5};
    EXPECT_EQ(SlashMenuModel::updatedOpenState(u"a /he", 5, open), (SlashMenuModel::OpenState {2, u"he"_qs, 0}));
    EXPECT_EQ(SlashMenuModel::updatedOpenState(u"a /he", 4, open)->query, u"h");
    EXPECT_FALSE(SlashMenuModel::updatedOpenState(u"a /he", 2, open)); // caret on the slash
    EXPECT_FALSE(SlashMenuModel::updatedOpenState(u"a he", 4, open)); // slash deleted
    EXPECT_FALSE(SlashMenuModel::updatedOpenState(u"a /", 9, open));
    EXPECT_FALSE(SlashMenuModel::updatedOpenState(u"a", 1, open));
}

TEST(SlashMenuModel, FilteringAndSections)
{
    EXPECT_EQ(labels(u""),
        (QStringList {u"Heading 1"_qs, u"Heading 2"_qs, u"Heading 3"_qs, u"Bulleted list"_qs, u"Numbered list"_qs,
            u"To-do list"_qs, u"Toggle"_qs, u"Toggle heading 1"_qs, u"Toggle heading 2"_qs, u"Toggle heading 3"_qs,
            u"Quote"_qs, u"Callout"_qs, u"Divider"_qs, u"Code block"_qs, u"Text"_qs, u"Image"_qs, u"Table"_qs,
            u"Table of contents"_qs, u"Link to note"_qs}));
    EXPECT_EQ(labels(u"head"),
        (QStringList {u"Heading 1"_qs, u"Heading 2"_qs, u"Heading 3"_qs, u"Toggle heading 1"_qs,
            u"Toggle heading 2"_qs, u"Toggle heading 3"_qs, u"Table of contents"_qs}));
    EXPECT_EQ(labels(u"H1"), (QStringList {u"Heading 1"_qs, u"Toggle heading 1"_qs}));
    EXPECT_EQ(labels(u"list"), (QStringList {u"Bulleted list"_qs, u"Numbered list"_qs, u"To-do list"_qs}));
    EXPECT_TRUE(labels(u"tablé").isEmpty());

    const auto note = SlashMenuSections::sections(u"note");
    ASSERT_EQ(note.size(), 2);
    EXPECT_EQ(note[0].group, SlashMenuRow::Group::basicBlocks);
    EXPECT_EQ(note[0].items.first().kind, SlashMenuRow::Kind::plain(Case::callout));
    EXPECT_EQ(note[1].group, SlashMenuRow::Group::advanced);
    EXPECT_EQ(note[1].items.first().kind, SlashMenuRow::Kind::plain(Case::linkToNote));
}

TEST(SlashMenuModel, SectioningFollowsTheFixedOrderAndDropsDuplicates)
{
    const QList<SlashMenuRow::Item> items {
        {SlashMenuRow::Kind::plain(Case::table), u"T"_qs},
        {SlashMenuRow::Kind::toggleHeading(2), u"TH2"_qs},
        {SlashMenuRow::Kind::ofBlock(BlockInsertion::Kind::h2), u"H2"_qs},
        {SlashMenuRow::Kind::toggleHeading(2), u"again"_qs},
    };
    const auto sections = SlashMenuRow::sections(items);
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].items, (QList<SlashMenuRow::Item> {items[2], items[1]}));
    EXPECT_EQ(sections[1].items, (QList<SlashMenuRow::Item> {items[0]}));
}

TEST(SlashMenuModel, RowTexts)
{
    EXPECT_EQ(SlashMenuRow::description(SlashMenuRow::Kind::toggleHeading(2)), u"A collapsible heading 2.");
    EXPECT_EQ(SlashMenuRow::shortcutHint(SlashMenuRow::Kind::toggleHeading(3)), u"<details> h3");
    EXPECT_EQ(SlashMenuRow::shortcutHint(SlashMenuRow::Kind::ofBlock(BlockInsertion::Kind::codeFence)), u"```");
    EXPECT_EQ(SlashMenuRow::shortcutHint(SlashMenuRow::Kind::plain(Case::text)), u"");
    EXPECT_EQ(SlashMenuLabels::icon(SlashMenuRow::Kind::plain(Case::table)), u"tablecells");
}
