#include "meetings/attribution/MeetingTranscriptSplit.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Parts = MeetingTranscriptSplit::Parts;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QString fixture(const char* name)
{
    QFile file(QDir(qEnvironmentVariable("TOLLVANE_SOURCE_DIR"))
                   .filePath(QStringLiteral("meetings/attribution/tests/data/") + QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(MeetingTranscriptSplit, SplitsOnlyTheExpectedShape)
{
    struct Case {
        const char* name;
        QString body;
        bool splits;
    };
    const std::vector<Case> cases = {
        {"no heading", s("# Notes\nhello"), false},
        {"two headings", s("a\n## Transcript\nMe: x\n## Transcript\nMe: y"), false},
        {"heading inside a fence", s("a\n```\n## Transcript\n```\nMe: x"), false},
        {"heading inside a tilde fence", s("a\n~~~\n## Transcript\n~~~"), false},
        {"trailing space", s("a\n## Transcript \nMe: x"), false},
        {"indented", s("a\n ## Transcript\nMe: x"), false},
        {"raw then another heading", s("a\n## Transcript\nMe: x\n## Raw transcript\nr\n## Later\n"), false},
        {"two raw headings", s("a\n## Transcript\nMe: x\n## Raw transcript\n## Raw transcript\n"), false},
        {"level three after", s("a\n## Transcript\nMe: x\n### Aside\n"), false},
        {"a tag is no heading", s("a\n## Transcript\nMe: x\n#tag\n####### seven\n#\n"), true},
        {"heading inside a fence after the transcript", s("a\n## Transcript\n```\n## Code\n```\nMe: x"), true},
        {"the fence test also counts fences before", s("```\nx\n```\n## Transcript\nMe: x"), true},
    };
    for (const Case& c : cases) {
        const Parts parts = MeetingTranscriptSplit::split(c.body);
        EXPECT_EQ(parts.tail.has_value(), c.splits) << c.name;
        if (!c.splits) {
            EXPECT_EQ(parts, (Parts {c.body, {}, {}, {}})) << c.name;
        }
    }
}

TEST(MeetingTranscriptSplit, PartsOfAFullMeetingNote)
{
    const QString body = s("Summary line\n\n\n## Transcript\n\nMe: hi\nThem: hello\n\n## Raw transcript\n\n<details>\n"
                           "  <summary>Raw</summary>\nraw one\nraw two\n</details>\n");
    const Parts parts = MeetingTranscriptSplit::split(body);
    EXPECT_EQ(parts.notes, s("Summary line"));
    EXPECT_EQ(parts.tail,
        s("\n\n\n## Transcript\n\nMe: hi\nThem: hello\n\n## Raw transcript\n\n<details>\n"
          "  <summary>Raw</summary>\nraw one\nraw two\n</details>\n"));
    EXPECT_EQ(parts.transcript, s("Me: hi\nThem: hello"));
    EXPECT_EQ(parts.rawTranscript, s("raw one\nraw two"));
    EXPECT_EQ(MeetingTranscriptSplit::join(parts.notes, *parts.tail), body);

    EXPECT_EQ(MeetingTranscriptSplit::split(s("## Transcript\nMe: x")).notes, s(""));
    EXPECT_EQ(MeetingTranscriptSplit::split(s("## Transcript\nMe: x")).tail, s("## Transcript\nMe: x"));
    EXPECT_EQ(
        MeetingTranscriptSplit::split(s("a\n## Transcript\n## Raw transcript\n</details>\n<summary>\n")).rawTranscript,
        std::nullopt);
    EXPECT_EQ(MeetingTranscriptSplit::split(s("a\n## Transcript\n## Raw transcript\nno summary")).rawTranscript,
        std::nullopt);
    EXPECT_EQ(MeetingTranscriptSplit::split(s("a\n## Transcript\n## Raw transcript\n<summary>")).rawTranscript, s(""));
}

TEST(MeetingTranscriptSplit, JoinPutsOneLineFeedOnlyWhereNoneStands)
{
    EXPECT_EQ(MeetingTranscriptSplit::join(s(""), s("## Transcript")), s("## Transcript"));
    EXPECT_EQ(MeetingTranscriptSplit::join(s("notes\n\n\r\n"), s("## Transcript")), s("notes\n## Transcript"));
    EXPECT_EQ(MeetingTranscriptSplit::join(s("notes\n\n"), s("\n\n## Transcript")), s("notes\n\n## Transcript"));
}

// Real-shaped meeting notes (a finalizer's note, a note saved by another program with CR LF, one whose notes end
// in blank lines and hold code): split, then join the notes back, gives the stored body byte for byte.
TEST(MeetingTranscriptSplit, SplitThenJoinGivesTheBodyBackOnRealNotes)
{
    for (const char* name : {"standup.md", "crlf-review.md", "planning-with-code.md", "first-line-transcript.md"}) {
        const QString body = fixture(name);
        ASSERT_FALSE(body.isEmpty()) << name;
        const Parts parts = MeetingTranscriptSplit::split(body);
        ASSERT_TRUE(parts.tail) << name;
        EXPECT_EQ(MeetingTranscriptSplit::join(parts.notes, *parts.tail).toUtf8(), body.toUtf8()) << name;
        // The editor may leave any number of line ends after the notes.
        EXPECT_EQ(MeetingTranscriptSplit::join(parts.notes + s("\n\n\n"), *parts.tail), body) << name;
        EXPECT_FALSE(parts.transcript->contains(u'\r')) << name;
    }
}

TEST(MeetingTranscriptSplit, SidePanelTurnsKnowOnlyTheTwoLanes)
{
    using T = MeetingTranscriptSplit::Turn;
    const auto turns
        = MeetingTranscriptSplit::turns(s("Me: a\r\nmore\nThem: b\nSpeaker 2: c\n\nafter blank\n \nMe: d"));
    EXPECT_EQ(turns,
        QList<T>({{s("Me"), s("a more")}, {s("Them"), s("b Speaker 2: c")}, {std::nullopt, s("after blank")},
            {s("Me"), s("d")}}));
    const auto matches = MeetingTranscriptSplit::matches({{s("Me"), s("Ship it, SHIP it")}}, s("ship"));
    EXPECT_EQ(matches, QList<MeetingTranscriptSplit::Match>({{0, 0, 4}, {0, 9, 4}}));
    EXPECT_TRUE(MeetingTranscriptSplit::matches(turns, s("")).isEmpty());
}
