#include "meetings/finalize/MeetingNotesEnhance.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(ScratchPadMergeTest, DecidePutsThePadUnderMyNotes)
{
    struct Row {
        const char* name;
        const char* body;
        const char* pad;
        const char* expected;
    } rows[] = {
        {"blank pad", "Body\n", "   ", "Body\n"},
        {"empty body", "", "x", "## My notes\n\nx\n"},
        {"trailing blank lines", "Intro\n\n\n", "x", "Intro\n\n## My notes\n\nx\n"},
        {"above the transcript", "A\n## Transcript\nT", "x", "A\n## My notes\n\nx\n\n## Transcript\nT"},
        {"merged before", "A\n## My notes\n\nold\n\nx\n", "x", "A\n## My notes\n\nold\n\nx\n"},
        {"added after old notes", "A\n## My notes\n\nold\n", "x", "A\n## My notes\n\nold\n\nx\n"},
        {"empty section filled", "## My notes\n\n## Action items\n- a\n", "x",
            "## My notes\n\nx\n\n## Action items\n- a\n"},
        {"next section kept after", "A\n## My notes\n\nold\n\n## Action items\n- a\n", "x",
            "A\n## My notes\n\nold\n\nx\n\n## Action items\n- a\n"},
        {"headings demoted", "", "# Title\n```\n# kept\n```", "## My notes\n\n### Title\n```\n# kept\n```\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScratchPadMerge::decide(row.body, row.pad), row.expected) << row.name;
}

// A pad holding a fenced "## " line, merged again (recovery, a remainder, a continuation), must not land inside
// the fence nor end the section there.
TEST(ScratchPadMergeTest, FencedHeadingInThePadDoesNotEndTheSectionOnASecondMerge)
{
    const QString pad = QStringLiteral("```\n## Transcript\n## code\n```\nafter");
    const QString note = QStringLiteral("Intro\n\n## Transcript\nspoken\n");
    const QString once = ScratchPadMerge::decide(note, pad);
    EXPECT_EQ(once, "Intro\n\n## My notes\n\n" + pad + "\n\n## Transcript\nspoken\n");
    EXPECT_EQ(ScratchPadMerge::decide(once, pad), once) << "merging twice adds nothing";
    const QString more = ScratchPadMerge::decide(once, "more");
    EXPECT_EQ(more, "Intro\n\n## My notes\n\n" + pad + "\n\nmore\n\n## Transcript\nspoken\n");

    // The fenced "## Transcript" of a pad in a note without a section of its own is not the transcript.
    const QString fencedOnly = QStringLiteral("Intro\n```\n## Transcript\n```\n");
    EXPECT_EQ(ScratchPadMerge::decide(fencedOnly, "x"), fencedOnly + "\n## My notes\n\nx\n");
}
