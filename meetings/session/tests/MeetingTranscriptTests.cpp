#include "meetings/session/MeetingNoteRewrite.h"
#include "meetings/session/MeetingTranscript.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

TranscriptSegment seg(AudioSource source, double start, const QString& text, std::optional<QString> name = {})
{
    TranscriptSegment s;
    s.source = source;
    s.start = start;
    s.end = start + 1;
    s.text = text;
    s.speakerName = std::move(name);
    return s;
}

} // namespace

TEST(MeetingTranscript, CallLinesLabelEachSegmentAndKeepTheTextAsItIs)
{
    const QList<TranscriptSegment> segments {
        seg(AudioSource::mic, 0, QStringLiteral(" hello there ")),
        seg(AudioSource::system, 2, QStringLiteral("hi"), QStringLiteral("  Speaker 1 \n")),
        seg(AudioSource::system, 3, QStringLiteral("blank name"), QStringLiteral("   ")),
        seg(AudioSource::system, 4, QStringLiteral("no name")),
    };
    EXPECT_EQ(MeetingTranscript::lines(segments, MeetingCaptureMode::call),
        (QStringList {QStringLiteral("Me:  hello there "), QStringLiteral("Speaker 1: hi"),
            QStringLiteral("Them: blank name"), QStringLiteral("Them: no name")}));
    EXPECT_EQ(MeetingTranscript::lines(segments, MeetingCaptureMode::inPerson),
        (QStringList {QStringLiteral(" hello there "), QStringLiteral("hi"), QStringLiteral("blank name"),
            QStringLiteral("no name")}));
}

TEST(MeetingTranscript, EqualStartsPutTheMicrophoneFirstAndStartsMatchLinesInBothModes)
{
    const QList<TranscriptSegment> segments {
        seg(AudioSource::system, 5, QStringLiteral("them")),
        seg(AudioSource::mic, 5, QStringLiteral("me")),
        seg(AudioSource::mic, 1, QStringLiteral("first")),
    };
    EXPECT_EQ(MeetingTranscript::lines(segments, MeetingCaptureMode::call),
        (QStringList {QStringLiteral("Me: first"), QStringLiteral("Me: me"), QStringLiteral("Them: them")}));
    const QList<std::optional<double>> starts {1.0, 5.0, 5.0};
    EXPECT_EQ(MeetingTranscript::lineStarts(segments, MeetingCaptureMode::call), starts);
    EXPECT_EQ(MeetingTranscript::lineStarts(segments, MeetingCaptureMode::inPerson), starts);
    EXPECT_TRUE(MeetingTranscript::lines({}, MeetingCaptureMode::call).isEmpty());
    EXPECT_TRUE(MeetingTranscript::lineStarts({}, MeetingCaptureMode::call).isEmpty());
}

TEST(TranscriptWindows, CutsOnLineBoundariesWithinTheLimit)
{
    const QString ten = QStringLiteral("abcdefghij");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        int maxChars;
        QStringList windows;
    };
    const QList<Case> cases {
        {"empty text", QString(), 10, {}},
        {"only line feeds", QStringLiteral("\n\n"), 10, {}},
        {"exactly the limit", ten, 10, {ten}},
        {"two lines with their line feed at the limit", QStringLiteral("abcd\nefghi"), 10,
            {QStringLiteral("abcd\nefghi")}},
        {"one character more", QStringLiteral("abcd\nefghij"), 10, {QStringLiteral("abcd"), QStringLiteral("efghij")}},
        {"a long line stands alone uncut", QStringLiteral("ab\n") + ten + ten + QStringLiteral("\ncd"), 10,
            {QStringLiteral("ab"), ten + ten, QStringLiteral("cd")}},
        {"leading empty lines are dropped", QStringLiteral("\n\nabc"), 10, {QStringLiteral("abc")}},
        {"an inner empty line is kept", QStringLiteral("ab\n\ncd"), 10, {QStringLiteral("ab\n\ncd")}},
        {"an emoji counts as one", QString(9, QLatin1Char('a')) + emoji, 10, {QString(9, QLatin1Char('a')) + emoji}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptWindows::split(c.text, c.maxChars), c.windows) << c.name;
}

// The words a killed meeting's audio held take the place of the note's transcript, the raw one kept below it too;
// what the note holds above (the summary, the user's notes) stays as it stands.
TEST(MeetingNoteRewrite, TheAudiosTranscriptReplacesTheNotesAndTheRawOneBelowIt)
{
    const QString note = QStringLiteral("---\ntitle: x\n---\n\n## Summary\n\nShort.\n\n## Transcript\n\nMe: one\n\n"
                                        "## Raw transcript\n\n<details>\n<summary>Show raw transcript</summary>\n\n"
                                        "Me: one um\n\n</details>\n");
    const std::optional<QString> filled
        = MeetingNoteRewrite::withTranscript(note, QStringLiteral("Me: one\nThem: two\nMe: three"));
    ASSERT_TRUE(filled);
    EXPECT_EQ(*filled,
        QStringLiteral("---\ntitle: x\n---\n\n## Summary\n\nShort.\n\n## Transcript\n\nMe: one\nThem: two\nMe: three\n"));
    EXPECT_EQ(MeetingNoteRewrite::transcriptOf(*filled), QStringLiteral("Me: one\nThem: two\nMe: three"));
    EXPECT_EQ(MeetingNoteRewrite::wordCount(QStringLiteral("Me: one\nSpeaker 2: two three")), 3);
    EXPECT_FALSE(MeetingNoteRewrite::withTranscript(QStringLiteral("# no transcript here\n"), QStringLiteral("Me: x")));
}
