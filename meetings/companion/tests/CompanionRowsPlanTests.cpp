#include "meetings/companion/CompanionRowsPlan.h"

#include <gtest/gtest.h>

namespace tollvane {
namespace {

TEST(MeetingTranscriptScroll, SignatureTellsNewContentApart)
{
    EXPECT_EQ(MeetingTranscriptScroll::linesHash({}), 0xcbf29ce484222325ULL);
    EXPECT_EQ(MeetingTranscriptScroll::linesHash({"abc"}), 0x4daa04c9f562e62bULL);
    EXPECT_EQ(MeetingTranscriptScroll::signature({}, std::nullopt),
        (MeetingTranscriptScroll::ContentSignature {0, 0, 0xcbf29ce484222325ULL, 0}));
    struct Pair {
        QStringList a, b;
    };
    // Reordered, joined, or one empty line against none: all differ.
    for (const Pair& p : {Pair {{"a", "b"}, {"b", "a"}}, Pair {{"a", "b"}, {"ab"}}, Pair {{""}, {}}})
        EXPECT_NE(MeetingTranscriptScroll::signature(p.a, std::nullopt), MeetingTranscriptScroll::signature(p.b, std::nullopt))
            << p.a.join('|').toStdString();
    const QStringList lines {"Me: héllo", "Them: 👍🏽"};
    const auto s = MeetingTranscriptScroll::signature(lines, QString("two words"));
    EXPECT_EQ(s.lineCount, 2);
    EXPECT_EQ(s.lastLineLength, 7); // the thumb with its skin tone is one character
    EXPECT_EQ(s.tailPreviewLength, 9);
    // Previews of another length differ; of the same length they do not.
    EXPECT_NE(s, MeetingTranscriptScroll::signature(lines, QString("two")));
    EXPECT_EQ(s, MeetingTranscriptScroll::signature(lines, QString("six words")));
}

TEST(CompanionTranscriptStampPlan, StampsAfterTheGapAndFormatsMinutes)
{
    using Starts = QList<std::optional<double>>;
    using Stamps = QList<std::optional<QString>>;
    struct Case {
        Starts starts;
        Stamps stamps;
    };
    for (const Case& c : {Case {{0.0, 10.0, 35.0, 50.0, 80.0}, {"00:00", {}, "00:35", {}, "01:20"}},
             Case {{std::nullopt, 40.0, 45.0}, {{}, "00:40", {}}}, Case {{5.0, 35.0}, {"00:05", "00:35"}}, Case {{}, {}}})
        EXPECT_EQ(CompanionTranscriptStampPlan::stamps(c.starts, 30), c.stamps);
    struct Text {
        double seconds;
        const char* text;
    };
    for (const Text& t : {Text {-5, "00:00"}, Text {59.99, "00:59"}, Text {600, "10:00"}, Text {3725.9, "62:05"}})
        EXPECT_EQ(CompanionTranscriptStampPlan::stampText(t.seconds), t.text) << t.seconds;
}

TEST(CompanionTailStabilizer, CommittedWordsStayWhileTheRecorderStillReportsThem)
{
    using Model = CompanionTailStabilizer::Model;
    struct Case {
        Model displayed;
        QString committed, tail;
        Model next;
    };
    for (const Case& c : {
             Case {{"a b c", ""}, "a b", "c d", {"a b c", "d"}}, // moved back into the preview: kept
             Case {{"a b c", ""}, "a x", "y", {"a x", "y"}}, // corrected: taken as it comes
             Case {{"we should", "ship it"}, "we should ship it", "", {"we should ship it", ""}},
             Case {{"", ""}, "", "hello", {"", "hello"}},
         })
        EXPECT_EQ(CompanionTailStabilizer::next(c.displayed, c.committed, c.tail), c.next) << c.committed.toStdString();
}

TEST(CompanionTailWave, WordsTurnFromGreyToInkOneAfterAnother)
{
    EXPECT_EQ(CompanionTailWave::mix(0x000000, 0xFFFFFF, 0.5), 0x808080u);
    EXPECT_EQ(CompanionTailWave::mix(0x6B6966, 0x141414, std::nan("")), 0x6B6966u);
    EXPECT_EQ(CompanionTailWave::mix(0x6B6966, 0x141414, 7), 0x141414u);
    EXPECT_DOUBLE_EQ(CompanionTailWave::length(10), 0.54);
    const CompanionTailWave wave {true, 2, 2}; // "we should" then "ship it" promoted
    struct Case {
        int index;
        double elapsed;
        bool dark, reduce;
        std::optional<quint32> color;
    };
    for (const Case& c : {
             Case {1, 0.0, false, false, std::nullopt}, // before the wave: ink
             Case {2, 0.0, false, false, 0x6B6966}, // "ship" starts grey
             Case {2, 0.09, false, false, CompanionTailWave::mix(0x6B6966, 0x141414, 0.5)},
             Case {3, 0.04, false, false, 0x6B6966}, // "it" starts 0.04 s later
             Case {3, 0.22, false, false, 0x141414},
             Case {2, 0.0, true, false, 0x88847A},
             Case {2, 0.0, true, true, 0xFFFDF7}, // reduce motion: at once
             Case {4, 0.1, false, false, std::nullopt},
         })
        EXPECT_EQ(wave.committedColor(c.index, c.elapsed, c.dark, c.reduce), c.color) << c.index << "@" << c.elapsed;
    EXPECT_EQ((CompanionTailWave {false, 2, 2}).committedColor(2, 0.0, false, false), std::nullopt);
}

} // namespace
} // namespace tollvane
