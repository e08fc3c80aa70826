#include "meetings/templates/TemplateSkeleton.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

MeetingTemplate builtin(const QString& id)
{
    return *MeetingTemplateCatalog::resolve(id, {});
}

const QString oneOnOneSkeleton = "### Wins\n\n### Blockers\n\n### Feedback\n\n### Next steps\n";

} // namespace

TEST(TemplateSkeleton, SkeletonAndSignificantLines)
{
    EXPECT_EQ(TemplateSkeleton::text(builtin("builtin.standup")), "### Yesterday\n\n### Today\n\n### Blockers\n");
    EXPECT_EQ(TemplateSkeleton::text(builtin("builtin.one-on-one")), oneOnOneSkeleton);
    EXPECT_EQ(TemplateSkeleton::text({"x", "Empty", {}}), "");
    EXPECT_TRUE(TemplateSkeleton::significantLines(" \t\n  \n\t").isEmpty());
    EXPECT_EQ(TemplateSkeleton::significantLines("  ### Wins  "), QStringList {"### Wins"});
}

TEST(TemplateSkeleton, UntouchedAndShouldSeed)
{
    const MeetingTemplate oneOnOne = builtin("builtin.one-on-one");
    struct Case {
        const char* name;
        QString text;
        bool untouched;
    };
    const QList<Case> cases {
        {"skeleton", oneOnOneSkeleton, true},
        {"spacing and indentation", "\n\n  ### Wins\n\n\n\t### Blockers\n### Feedback  \n\n### Next steps\n\n", true},
        {"a heading missing", "### Wins\n\n### Blockers\n\n### Feedback\n", false},
        {"two swapped", "### Blockers\n\n### Wins\n\n### Feedback\n\n### Next steps\n", false},
        {"a typed line", oneOnOneSkeleton + "shipped it\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplateSkeleton::isUntouched(c.text, oneOnOne), c.untouched) << c.name;

    EXPECT_TRUE(TemplateSkeleton::shouldSeed(" \n", std::nullopt, false));
    EXPECT_FALSE(TemplateSkeleton::shouldSeed("typed", std::nullopt, false));
    EXPECT_TRUE(TemplateSkeleton::shouldSeed("typed", std::nullopt, true));
    EXPECT_TRUE(TemplateSkeleton::shouldSeed(oneOnOneSkeleton, oneOnOne, false));
    EXPECT_FALSE(TemplateSkeleton::shouldSeed(oneOnOneSkeleton + "typed", oneOnOne, false));
}

TEST(MeetingTemplateApplyPlan, DecisionTable)
{
    using Plan = MeetingTemplateApplyPlan;
    const MeetingTemplate oneOnOne = builtin("builtin.one-on-one");
    const MeetingTemplate standup = builtin("builtin.standup");
    const QString standupSkeleton = TemplateSkeleton::text(standup);
    const MeetingTemplate empty {"e", "Empty", {}};
    struct Case {
        const char* name;
        bool carried;
        QString buffer;
        std::optional<MeetingTemplate> previous, next;
        Plan::Decision expected;
    };
    const QList<Case> cases {
        {"carried", true, "typed", oneOnOne, standup, Plan::Set {standupSkeleton, standupSkeleton}},
        {"blank", false, "  \n", std::nullopt, standup, Plan::Set {standupSkeleton, standupSkeleton}},
        {"blank without next clears", false, "", std::nullopt, std::nullopt, Plan::Set {"", ""}},
        {"untouched previous", false, oneOnOneSkeleton, oneOnOne, standup,
            Plan::Set {standupSkeleton, standupSkeleton}},
        {"untouched previous, no next", false, oneOnOneSkeleton, oneOnOne, std::nullopt, Plan::Set {"", ""}},
        {"typed, no next", false, "typed", oneOnOne, std::nullopt, Plan::Keep {}},
        {"typed, next without sections", false, "typed", std::nullopt, empty, Plan::Keep {}},
        {"typed, all headings present indented", false, "  ### Yesterday\nx\n\t### Today\n### Blockers  ", oneOnOne,
            standup, Plan::Keep {}},
        {"typed, headings missing", false, "### Wins\nshipped it\n\n\n", oneOnOne, standup,
            Plan::Append {"### Wins\nshipped it\n\n### Yesterday\n\n### Today\n\n### Blockers\n", standupSkeleton}},
        {"typed, some missing", false, "### Today\nplan", std::nullopt, standup,
            Plan::Append {"### Today\nplan\n\n### Yesterday\n\n### Blockers\n", standupSkeleton}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Plan::decide(c.buffer, c.previous, c.next, c.carried), c.expected) << c.name;
}

TEST(MeetingTemplatePickerPlan, RowsSuffixesAndSelection)
{
    using Picker = MeetingTemplatePickerPlan;
    const Picker::Plan none = Picker::items({}, std::nullopt, std::nullopt);
    EXPECT_EQ(none.rowTitles, QStringList {"No template"});
    EXPECT_EQ(none.selectedRow, 0);
    EXPECT_EQ(none.rowTemplateIDs, QList<std::optional<QString>> {std::nullopt});

    const QList<MeetingTemplate> user {{"c1", "Sales sync", {{"Budget", ""}}}, {"c2", "Retro", {{"Went well", ""}}}};
    const auto entries = MeetingTemplateCatalog::merged(MeetingTemplateCatalog::builtins(), user);
    const Picker::Plan standup = Picker::items(entries, QString("builtin.standup"), std::nullopt);
    EXPECT_EQ(standup.rowTitles,
        QStringList({"No template", "1:1 (built in)", "Interview (built in)", "Sales call (built in)",
            "Standup (built in, default)", "Retro", "Sales sync"}));
    EXPECT_EQ(standup.selectedRow, 4);
    EXPECT_EQ(standup.rowTemplateIDs[6], QString("c1"));
    EXPECT_EQ(Picker::items(entries, QString("builtin.standup"), QString("c2")).selectedRow, 5);
    EXPECT_EQ(Picker::items(entries, QString("builtin.standup"), QString("gone")).selectedRow, 4);
    const Picker::Plan custom = Picker::items(entries, QString("c1"), std::nullopt);
    EXPECT_EQ(custom.rowTitles[6], "Sales sync (default)");
    EXPECT_EQ(custom.selectedRow, 6);
    EXPECT_EQ(Picker::items(entries, QString("gone"), std::nullopt).selectedRow, 0);
}

TEST(TemplateSkeleton, EffectiveTextCountsAnUntouchedSkeletonAsNothingAndCachesOneComputation)
{
    TemplateSkeleton::EffectiveTextMemo memo;
    EXPECT_EQ(memo.effective("typed", QString(oneOnOneSkeleton)), "typed");
    EXPECT_EQ(memo.effective("typed", QString(oneOnOneSkeleton)), "typed");
    EXPECT_EQ(memo.computeCount(), 1);
    EXPECT_EQ(memo.effective(oneOnOneSkeleton, std::nullopt), oneOnOneSkeleton);
    EXPECT_EQ(memo.effective("### Feedback\n\n  ### Wins", QString(oneOnOneSkeleton)), "");
    EXPECT_EQ(memo.effective(" \n", QString(oneOnOneSkeleton)), "");
    EXPECT_EQ(
        memo.effective(oneOnOneSkeleton + "one line\n", QString(oneOnOneSkeleton)), oneOnOneSkeleton + "one line\n");
    EXPECT_EQ(memo.effective("### Wins", QString("")), "### Wins");
    EXPECT_EQ(memo.computeCount(), 6);
}
