#include "meetings/recorder/MeetingFragmentGuard.h"
#include "meetings/recorder/MeetingPartialLine.h"
#include "meetings/recorder/MeetingRepeatLoopGuard.h"
#include "meetings/recorder/RecoveredMeetingTranscript.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
const QChar S = MeetingPartialLine::separator;

QString record(const char* source, const char* start, const char* end, const QString& text)
{
    return QStringList {QStringLiteral("rdseg1"), QString::fromLatin1(source), QString::fromLatin1(start),
        QString::fromLatin1(end), text}
        .join(S);
}
} // namespace

TEST(MeetingRepeatLoopGuard, MeasuresTheLongestRepeatedPhrase)
{
    EXPECT_EQ(MeetingRepeatLoopGuard::tokens(QStringLiteral("Yes, yes. YES!")),
        QStringList({QStringLiteral("yes"), QStringLiteral("yes"), QStringLiteral("yes")}));
    EXPECT_EQ(MeetingRepeatLoopGuard::tokens(QStringLiteral("(a) \t[b]\n... c")),
        QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // U+2028 is no separator: the two words stay one piece.
    EXPECT_EQ(MeetingRepeatLoopGuard::tokens(QStringLiteral("one\u2028two")).size(), 1);

    const auto coverage = [](const char* text) {
        return MeetingRepeatLoopGuard::maxRepeatCoverage(MeetingRepeatLoopGuard::tokens(QString::fromLatin1(text)));
    };
    EXPECT_DOUBLE_EQ(coverage("thank you thank you thank you thank you"), 1.0);
    EXPECT_DOUBLE_EQ(coverage("thank you thank you thank you"), 0.0);
    EXPECT_DOUBLE_EQ(coverage("so i go on go on go on go on and left"), 8.0 / 12.0);
    EXPECT_DOUBLE_EQ(coverage("no no no"), 0.0);
    EXPECT_DOUBLE_EQ(coverage(""), 0.0);
}

TEST(MeetingFragmentGuard, DropsShortMicSpeechOverLoudSystemAudio)
{
    EXPECT_TRUE(MeetingFragmentGuard::drops(1.0, 1.7, 0.06f));
    EXPECT_TRUE(MeetingFragmentGuard::drops(1.0, 1.799, 0.059f));
    EXPECT_FALSE(MeetingFragmentGuard::drops(1.0, 1.8, 0.06f));
    EXPECT_FALSE(MeetingFragmentGuard::drops(1.0, 1.7, 0.058f));
    EXPECT_EQ(MeetingFragmentGuard::dropLogLine(412.5),
        QStringLiteral("meeting: fragment guard dropped mic segment 413 ms (system speech overlap)"));
    EXPECT_EQ(MeetingFragmentGuard::dropLogLine(412.4),
        QStringLiteral("meeting: fragment guard dropped mic segment 412 ms (system speech overlap)"));
    EXPECT_EQ(
        MeetingFragmentGuard::summaryLine(2, 9), QStringLiteral("meeting: fragment guard dropped 2 of 9 mic segments"));
}

TEST(MeetingPartialLine, WritesAndReadsRecords)
{
    TranscriptSegment segment;
    segment.start = 12.5;
    segment.end = 14;
    segment.text = QStringLiteral("hello");
    EXPECT_EQ(MeetingPartialLine::encode(segment), record("mic", "12.5", "14.0", QStringLiteral("hello")));
    segment.source = AudioSource::system;
    segment.start = 0.1 + 0.2;
    const QString line = MeetingPartialLine::encode(segment);
    EXPECT_EQ(MeetingPartialLine::decode(line), segment);

    struct Bad {
        const char* name;
        QString line;
    };
    const Bad bad[] = {
        {"six fields", record("mic", "1.0", "2.0", QStringLiteral("a") + S + QStringLiteral("b"))},
        {"leading space in start", record("mic", " 1.0", "2.0", QStringLiteral("a"))},
        {"unknown lane", record("speaker", "1.0", "2.0", QStringLiteral("a"))},
        {"wrong tag",
            QStringList {QStringLiteral("rdseg2"), QStringLiteral("mic"), QStringLiteral("1"), QStringLiteral("2"),
                QStringLiteral("a")}
                .join(S)},
        {"end not a number", record("mic", "1.0", "x", QStringLiteral("a"))},
        {"empty", QString()},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(MeetingPartialLine::decode(b.line).has_value()) << b.name;
}

TEST(MeetingPartialLine, TextWithLineBreaksAndSeparatorsStaysOneRecord)
{
    TranscriptSegment segment;
    segment.text = QStringLiteral("first\nsecond") + S + QStringLiteral("third\r\n");
    const QString line = MeetingPartialLine::encode(segment);
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    const auto back = MeetingPartialLine::decode(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->text, QStringLiteral("first second third  "));
}

TEST(RecoveredMeetingTranscript, RecordLinesNeverReachTheRecoveredNote)
{
    const QString body = record("mic", "0.0", "2.0", QStringLiteral("hello there")) + QLatin1Char('\n')
        + record("system", "2.5", "4.0", QStringLiteral("hi")) + QLatin1Char('\n') + QStringLiteral("garbled")
        + QLatin1Char('\n') + record("system", "4.0", "5.0", QStringLiteral("how are you")) + QLatin1Char('\n')
        + record("mic", "6.0", "7.0", QStringLiteral("   ")) + QLatin1Char('\n');
    const auto recovery = RecoveredMeetingTranscript::recover(body);
    EXPECT_EQ(recovery.text, QStringLiteral("Me: hello there\nThem: hi how are you"));
    EXPECT_EQ(recovery.skippedLines, 1);
    EXPECT_FALSE(recovery.text.contains(S));

    const QString finalFeedOnly = record("mic", "0.0", "1.0", QStringLiteral("alone")) + QLatin1Char('\n');
    EXPECT_EQ(RecoveredMeetingTranscript::recover(finalFeedOnly),
        (RecoveredMeetingTranscript::Recovery {QStringLiteral("Me: alone"), 0}));
}

TEST(RecoveredMeetingTranscript, AMicrophoneLineRepeatingTheOtherSideIsLeftOutOfTheRecoveredNote)
{
    // The loudspeakers' leak decoded on the microphone a moment after the system lane said it; the user's own words
    // around the echoed stretch stay.
    const QString body = record("system", "0.0", "4.0", QStringLiteral("the budget review moves to thursday afternoon"))
        + QLatin1Char('\n')
        + record("mic", "0.4", "4.4", QStringLiteral("the budget review moves to thursday afternoon"))
        + QLatin1Char('\n') + record("mic", "5.0", "7.0", QStringLiteral("sounds good to me")) + QLatin1Char('\n')
        + record("mic", "30.0", "33.0", QStringLiteral("the budget review moves to thursday afternoon"));
    // The last line is far from anything the other side said: the user's own.
    EXPECT_EQ(RecoveredMeetingTranscript::suppressed(body),
        QStringLiteral("Them: the budget review moves to thursday afternoon\nMe: sounds good to me the budget review "
                       "moves to thursday afternoon"));
}

TEST(RecoveredMeetingTranscript, ABodyOfNoRecordsStaysAsItIs)
{
    EXPECT_EQ(RecoveredMeetingTranscript::suppressed(QString()), QString());
    const QString prose = QStringLiteral("Just some notes\nwritten by hand\n");
    EXPECT_EQ(RecoveredMeetingTranscript::suppressed(prose), prose);
}

// A torn checkpoint leaves the partial alone: the far lines' voices kept beside them there number the two far
// speakers as the checkpoint would have, a voice coming back taking its number again; a torn voice record is one
// damaged line, its far line left unnumbered.
TEST(RecoveredMeetingTranscript, TheFarLinesAreNumberedFromTheVoicesThePartialKeeps)
{
    const auto voice = [](double start, double end, int axis) {
        MeetingFarVoice v {start, end, QList<float>(8, 0.05f)};
        v.print[axis] = 1.0f;
        return MeetingPartialLine::encodeVoice(v);
    };
    const QString torn = voice(12.0, 13.0, 0);
    const QString body = QStringList {record("system", "0.0", "2.5", QStringLiteral("the garden needs water")),
        voice(0.0, 2.5, 0), record("mic", "3.0", "4.0", QStringLiteral("sure")),
        record("system", "5.0", "7.5", QStringLiteral("my brother bought a bicycle")), voice(5.0, 7.5, 3),
        record("system", "9.0", "11.0", QStringLiteral("in summer")), voice(9.0, 11.0, 0),
        record("system", "12.0", "13.0", QStringLiteral("bye")), torn.left(torn.size() - 5)}
                             .join(QLatin1Char('\n'));
    const auto recovery = RecoveredMeetingTranscript::recover(body);
    EXPECT_EQ(recovery.text,
        QStringLiteral("Speaker 1: the garden needs water\nMe: sure\nSpeaker 2: my brother bought a bicycle\n"
                       "Speaker 1: in summer\nThem: bye"));
    EXPECT_EQ(recovery.skippedLines, 1);

    MeetingFarVoice print {1.25, 2.5, {0.5f, -1.0f, 3.0e-7f}};
    EXPECT_EQ(MeetingPartialLine::decodeVoice(MeetingPartialLine::encodeVoice(print)), print);
    EXPECT_FALSE(MeetingPartialLine::decode(MeetingPartialLine::encodeVoice(print)));
}
