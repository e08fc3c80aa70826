#include "meetings/echo/IncrementalEchoSuppression.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

TranscriptSegment segment(AudioSource source, double start, double end, const QString& text)
{
    TranscriptSegment s;
    s.source = source;
    s.start = start;
    s.end = end;
    s.text = text;
    return s;
}

QStringList texts(const QList<TranscriptSegment>& segments)
{
    QStringList out;
    for (const auto& s : segments)
        out << s.text;
    return out;
}

} // namespace

TEST(IncrementalEchoSuppression, AgreesWithTheBatchPassOnAMixedTranscript)
{
    const QList<TranscriptSegment> input {
        segment(AudioSource::system, 0, 3, QStringLiteral("can everyone hear me okay")),
        segment(AudioSource::mic, 0.4, 3.2, QStringLiteral("can everyone hear me okay")),
        segment(AudioSource::mic, 4, 7, QStringLiteral("yes I can hear you fine thanks for asking")),
        segment(AudioSource::system, 9, 12,
            QStringLiteral("alpha bravo charlie delta echo foxtrot golf hotel india juliet")),
        segment(AudioSource::mic, 10, 14,
            QStringLiteral("charlie delta echo foxtrot golf, we should ship it next week please")),
    };
    IncrementalEchoSuppression incremental;
    for (const auto& s : input)
        incremental.ingest(s);
    incremental.rebuildSuppressed();
    EXPECT_EQ(incremental.suppressed(), EchoSuppression::suppress(input));
    const auto pairs = incremental.takeNewForensics();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].sysText, QStringLiteral("can everyone hear me okay"));
    EXPECT_TRUE(incremental.takeNewForensics().empty());
}

TEST(IncrementalEchoSuppression, ComparesOnlyWithinTheLast64Segments)
{
    IncrementalEchoSuppression incremental;
    const QString echoed = QStringLiteral("the release moves to the second week of march");
    incremental.ingest(segment(AudioSource::system, 0, 2, echoed));
    for (int i = 0; i < 64; ++i)
        incremental.ingest(segment(AudioSource::system, 0, 2, QStringLiteral("filler %1").arg(i)));
    incremental.ingest(segment(AudioSource::mic, 0, 2, echoed));
    incremental.rebuildSuppressed();
    EXPECT_TRUE(texts(incremental.suppressed()).contains(echoed));
}

TEST(IncrementalEchoSuppression, ALaterSystemSegmentRevisesAJoinedDecision)
{
    IncrementalEchoSuppression incremental;
    // Heard across two short system segments, so no single pair matches it.
    const QString mic = QStringLiteral("we moved the launch");
    incremental.ingest(segment(AudioSource::system, 0, 1, QStringLiteral("we moved")));
    incremental.ingest(segment(AudioSource::mic, 0, 3, mic));
    incremental.rebuildSuppressed();
    EXPECT_TRUE(texts(incremental.suppressed()).contains(mic)) << "one overlapping system segment never joins";

    incremental.ingest(segment(AudioSource::system, 2, 3, QStringLiteral("the launch")));
    incremental.rebuildSuppressed();
    EXPECT_FALSE(texts(incremental.suppressed()).contains(mic));
    EXPECT_EQ(incremental.takeNewForensics(),
        (std::vector<IncrementalEchoSuppression::EchoPair> {{mic, QStringLiteral("we moved the launch")}}));

    // A system segment that starts between the two breaks the joined run: the decision goes back to keep.
    incremental.ingest(segment(AudioSource::system, 1, 2, QStringLiteral("hello there")));
    incremental.rebuildSuppressed();
    EXPECT_TRUE(texts(incremental.suppressed()).contains(mic));
    EXPECT_TRUE(incremental.takeNewForensics().empty());
}

TEST(IncrementalEchoSuppression, APairDropStaysAndAnEmptyBatchChangesNothing)
{
    IncrementalEchoSuppression incremental;
    incremental.ingest(segment(AudioSource::system, 0, 2, QStringLiteral("sounds good to me")));
    incremental.ingest(segment(AudioSource::mic, 0, 2, QStringLiteral("Sounds good to me.")));
    incremental.rebuildSuppressed();
    ASSERT_EQ(incremental.suppressed().size(), 1);
    incremental.ingest(segment(AudioSource::system, 30, 32, QStringLiteral("something else entirely")));
    incremental.rebuildSuppressed();
    EXPECT_EQ(texts(incremental.suppressed()),
        QStringList({QStringLiteral("sounds good to me"), QStringLiteral("something else entirely")}));
}

TEST(IncrementalEchoSuppression, StopsRecordingPairsAfterTheCap)
{
    IncrementalEchoSuppression incremental;
    for (int i = 0; i < IncrementalEchoSuppression::forensicsCap + 3; ++i) {
        const double t = i * 100.0;
        incremental.ingest(segment(AudioSource::system, t, t + 2, QStringLiteral("sounds good to me")));
        incremental.ingest(segment(AudioSource::mic, t, t + 2, QStringLiteral("sounds good to me")));
    }
    EXPECT_EQ(incremental.takeNewForensics().size(), size_t(IncrementalEchoSuppression::forensicsCap));
    incremental.ingest(segment(AudioSource::system, 1e6, 1e6 + 2, QStringLiteral("sounds good to me")));
    incremental.ingest(segment(AudioSource::mic, 1e6, 1e6 + 2, QStringLiteral("sounds good to me")));
    incremental.rebuildSuppressed();
    EXPECT_TRUE(incremental.takeNewForensics().empty());
    EXPECT_EQ(incremental.suppressed().size(), IncrementalEchoSuppression::forensicsCap + 4);
}
