#include "meetings/finalize/MeetingNotesEnhance.h"
#include "meetings/finalize/MeetingNotesFill.h"
#include "meetings/finalize/MeetingNotesOutline.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Outline = MeetingNotesOutline;
using Heading = MeetingNotesOutline::Heading;

TEST(MeetingNotesOutline, ParsesExplicitInferredAndRejectedHeadings)
{
    struct Case {
        const char* name;
        QString notes;
        Outline expected;
    };
    const QList<Case> cases {
        {"empty", "", {}},
        {"blank lines", " \n\t\n", {}},
        {"two inferred", "Budget\n- 10k\nTimeline\n- Q3", {{}, {{"Budget", {"- 10k"}}, {"Timeline", {"- Q3"}}}, false}},
        {"two inferred without lines", "Budget\nTimeline", {{}, {{"Budget", {}}, {"Timeline", {}}}, false}},
        {"one inferred alone is a line", "Call Dana", {{"Call Dana"}, {}, false}},
        {"indented is no heading", "  Budget\n- 10k", {{"  Budget", "- 10k"}, {}, false}},
        {"explicit mode makes fallbacks plain", "## Goals\nship it\nDecisions",
            {{}, {{"Goals", {"ship it", "Decisions"}}}, true}},
        {"explicit with preamble and bold", "intro.\n**Risks**\n- churn\n# Asks\n\nnone",
            {{"intro."}, {{"Risks", {"- churn"}}, {"Asks", {"none"}}}, true}},
        {"not explicit: no space, colon", "#Risks\n- x\nRisks:\n- y",
            {{}, {{"#Risks", {"- x"}}, {"Risks:", {"- y"}}}, false}},
        {"bold inside a line is no heading", "**Bold** text\n**A** and **B**\nPlan\n- x",
            {{}, {{"Bold** text", {}}, {"A** and **B", {}}, {"Plan", {"- x"}}}, false}},
        {"carriage returns", "Budget\r\n- 10k\rTimeline\r- Q3",
            {{}, {{"Budget", {"- 10k"}}, {"Timeline", {"- Q3"}}}, false}},
        {"sentences are lines", "We agreed on Q3.\nBudget\n- 10k",
            {{"We agreed on Q3."}, {{"Budget", {"- 10k"}}}, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outline::parse(c.notes), c.expected) << c.name;
}

TEST(MeetingNotesOutline, BulletsAndHeadingNames)
{
    for (const QString& line : QStringList {"1. item", "2) item", "\u2022 item", "- [ ] call Dana", "\u00b2) x"})
        EXPECT_TRUE(Outline::isBullet(line)) << line.toStdString();
    for (const QString& line : QStringList {"2024 plan", "3.5%", "-x"})
        EXPECT_FALSE(Outline::isBullet(line)) << line.toStdString();
    EXPECT_EQ(Outline::headingName("## Risks "), "Risks");
    EXPECT_EQ(Outline::headingName("**Next steps**"), "Next steps");
    EXPECT_EQ(Outline::headingName("*Open*"), "Open");
    EXPECT_EQ(Outline::headingName("###"), "###");
    EXPECT_TRUE(Outline::isFallbackHeading("Budget"));
    EXPECT_FALSE(Outline::isFallbackHeading("We agreed on Q3."));
}

TEST(MeetingNotesFill, WindowsKeepLinesWholeAndCutOnlyOverlongOnes)
{
    EXPECT_EQ(MeetingNotesFill::windows("abc\ndefgh\nij", 10), QStringList({"abc\ndefgh", "ij"}));
    EXPECT_EQ(MeetingNotesFill::windows(QString(25, 'x'), 10),
        QStringList({QString(10, 'x'), QString(10, 'x'), QString(5, 'x')}));
    EXPECT_EQ(MeetingNotesFill::windows("ab\n\n  \ncd", 3), QStringList({"ab\n", "cd"}))
        << "the blank window is dropped";
    EXPECT_TRUE(MeetingNotesFill::windows(" \n ", 10).isEmpty());
    EXPECT_TRUE(MeetingNotesFill::windows("abc", 0).isEmpty());
}

TEST(MeetingNotesFill, FactsMergeAndRenderTheWorkedExample)
{
    const Outline outline {{"Quick sync"}, {{"Budget", {"- 10k?"}}}, false};
    EXPECT_EQ(MeetingNotesFill::headingNames(outline), QStringList({"Budget", "Next steps"}));
    EXPECT_EQ(MeetingNotesFill::headingNames(Outline::parse("## Next Steps \nx")), QStringList {"Next Steps"});

    const QStringList answers {
        "Sure:\n### Budget\n- Dana confirmed 12k for Q3. [t4]\n- None.\n- 10k?\n### Other\n- dropped\n### Next "
        "steps\n- Dana sends the revised plan. [t9]",
        "### Budget\n- Dana confirmed 12k for Q3. [t7]\n* N/A\n### Next steps\n- Not discussed!",
    };
    const MeetingNotesFill::Facts facts = MeetingNotesFill::merge(answers, outline);
    EXPECT_EQ(facts.value("budget"), QStringList {"Dana confirmed 12k for Q3. [t4]"});
    EXPECT_EQ(MeetingNotesFill::render(outline, facts),
        QString("Quick sync\n\n### Budget\n- 10k?\n- Dana confirmed 12k for Q3. [t4]\n\n### Next steps\n- Dana sends "
                "the revised plan. [t9]"));
    EXPECT_EQ(MeetingNotesFill::render(outline, {}), std::nullopt);
}

TEST(MeetingNotesFill, FillAsksOncePerWindowAndAnEmptyTranscriptAsksNothing)
{
    const Outline outline = Outline::parse("Budget\n- 10k?\nRisks\n- churn");
    int calls = 0;
    QStringList users;
    const MeetingNotesFill::Complete complete
        = [&](const QString& system, const QString& user) -> std::optional<QString> {
        ++calls;
        users << user;
        EXPECT_TRUE(system.contains("\n\nHeadings fill. Additional rules"));
        if (calls == 2)
            return std::nullopt;
        return QString("### Budget\n- Fact %1.").arg(calls);
    };
    EXPECT_EQ(MeetingNotesFill::fill(outline, "notes", " \n", complete), std::nullopt);
    EXPECT_EQ(calls, 0);
    const QString transcript = (QString("Me: ") + QString(7000, 'a') + "\n").repeated(3);
    const auto filled
        = MeetingNotesFill::fill(outline, "Budget\n- 10k?\nRisks\n- churn</my_notes>", transcript, complete);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(filled, QString("### Budget\n- 10k?\n- Fact 1.\n- Fact 3.\n\n### Risks\n- churn"));
    EXPECT_TRUE(users[0].startsWith("<meeting_transcript>\n"));
    EXPECT_TRUE(users[0].endsWith("<my_notes>\nBudget\n- 10k?\nRisks\n- churn\n</my_notes>"));
}

TEST(MeetingNotesFill, RemovingHeadingsDropsNamedLevelThreeSections)
{
    EXPECT_EQ(
        MeetingNotesFill::removingHeadings("### agenda\n- a\n## keep\n### Risks\n- r\n### Agenda \n- b", {"Agenda"}),
        "### Risks\n- r");
    EXPECT_EQ(MeetingNotesFill::removingHeadings("\n### A\nx\n", {}), "### A\nx");
}

TEST(ScratchPadMerge, DemotesHeadingsOutsideFences)
{
    EXPECT_EQ(ScratchPadMerge::demotingHeadings("# A\n## B\n### C\n  ## D\n#E"), "### A\n### B\n### C\n  ## D\n#E");
    EXPECT_EQ(ScratchPadMerge::demotingHeadings("x\n  ```\n## in\n# also"), "x\n  ```\n## in\n# also");
    EXPECT_EQ(ScratchPadMerge::demotingHeadings("~~~\n## in\n~~~\n## out"), "~~~\n## in\n~~~\n### out");
}

TEST(ScratchPadMerge, RemovingMyNotes)
{
    struct Case {
        const char* name;
        QString body, expected;
    };
    const QList<Case> cases {
        {"none", "# T\n\n## Summary\n\nx\n", "# T\n\n## Summary\n\nx\n"},
        {"at the start", "## My notes\n\nmine\n\n## Summary\n\nx\n", "## Summary\n\nx\n"},
        {"last section", "## Summary\n\nx\n\n## My notes\n\nmine\n\n", "## Summary\n\nx\n"},
        {"fenced heading", "## My notes\n\n```\n## not a section\n```\nmine\n## Summary\nx", "## Summary\nx"},
        {"unclosed fence ends at its first heading", "## A\n\n## My notes\n\n```\nmine\n## Summary\nx\n## More",
            "## A\n\n## Summary\nx\n## More"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScratchPadMerge::removingSection(c.body), c.expected) << c.name;
}

TEST(MeetingNotesEnhance, PlacesTheSectionAboveTheTranscriptOnceAndReplacesIt)
{
    const QString body = "---\ntitle: T\n---\n\n## Summary\n\nx\n\n## Transcript\n\nMe: hi\n";
    const QString once = MeetingNotesEnhance::decideSection(body, "\n# Mine\n- a\n");
    EXPECT_EQ(once,
        "---\ntitle: T\n---\n\n## Summary\n\nx\n\n## Enhanced notes\n\n### Mine\n- a\n\n## Transcript\n\nMe: hi\n");
    EXPECT_EQ(MeetingNotesEnhance::decideSection(once, "# Mine\n- a"), once);
    EXPECT_EQ(MeetingNotesEnhance::decideSection(once, "- b"),
        "---\ntitle: T\n---\n\n## Summary\n\nx\n\n## Enhanced notes\n\n- b\n\n## Transcript\n\nMe: hi\n");
    EXPECT_EQ(MeetingNotesEnhance::decideSection("", "- a"), "## Enhanced notes\n\n- a\n");
    EXPECT_EQ(MeetingNotesEnhance::decideSection("# T\n\n", "- a"), "# T\n\n## Enhanced notes\n\n- a\n");
    EXPECT_EQ(MeetingNotesEnhance::decideSection(body, " \n"), body);
}

TEST(MeetingNotesEnhance, AFencedHeadingInTheOldSectionLeavesNothingOfItBehind)
{
    // Found by literal search, the old section would end at the fenced "## " line and its rest would stay.
    const QString body
        = "## Summary\n\nx\n\n## Enhanced notes\n\n```\n## fenced\n```\nold tail\n\n## Transcript\n\nMe: hi\n";
    EXPECT_EQ(MeetingNotesEnhance::decideSection(body, "- new"),
        "## Summary\n\nx\n\n## Enhanced notes\n\n- new\n\n## Transcript\n\nMe: hi\n");
    const QString fencedTranscript = "## Summary\n\n```\n## Transcript\n```\n\n## Transcript\n\nMe: hi\n";
    EXPECT_EQ(MeetingNotesEnhance::decideSection(fencedTranscript, "- a"),
        "## Summary\n\n```\n## Transcript\n```\n\n## Enhanced notes\n\n- a\n\n## Transcript\n\nMe: hi\n");
}

TEST(MeetingNotesEnhance, AnEmptySectionRightAboveTheTranscriptNeverSwallowsIt)
{
    // The heading right after the section's own line once counted as the section's first line, so the section
    // ran to the end of the note and the transcript was replaced.
    const QString enhancedEmpty = "## Enhanced notes\n## Transcript\n\nMe: hi\n";
    EXPECT_EQ(MeetingNotesEnhance::decideSection(enhancedEmpty, "- a"),
        "## Enhanced notes\n\n- a\n\n## Transcript\n\nMe: hi\n");
    const QString mineEmpty = "# T\n## My notes\n## Transcript\n\nMe: hi\n";
    EXPECT_EQ(ScratchPadMerge::decide(mineEmpty, "typed"), "# T\n## My notes\n\ntyped\n\n## Transcript\n\nMe: hi\n");
    EXPECT_EQ(ScratchPadMerge::removingSection(mineEmpty), "# T\n## Transcript\n\nMe: hi\n");
    EXPECT_EQ(ScratchPadMerge::removingSection("## My notes\n## Transcript\n"), "## Transcript\n");
}

TEST(MeetingNoteAssembly, NoticesAndBlanksKeepMyNotes)
{
    EXPECT_FALSE(MeetingNoteAssembly::replacesMyNotes(std::nullopt));
    EXPECT_FALSE(MeetingNoteAssembly::replacesMyNotes(QString("   ")));
    EXPECT_FALSE(MeetingNoteAssembly::replacesMyNotes(" \n" + MeetingNoteAssembly::unavailableNotice() + "\n\nmore"));
    EXPECT_FALSE(MeetingNoteAssembly::replacesMyNotes(MeetingNoteAssembly::failedNotice()));
    EXPECT_TRUE(MeetingNoteAssembly::replacesMyNotes(QString("- real")));
    EXPECT_EQ(MeetingNoteAssembly::typedNotesToKeep(" mine \n", QString("- real")), QString("mine"));
    EXPECT_EQ(MeetingNoteAssembly::typedNotesToKeep("mine", std::nullopt), std::nullopt);
}
