#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

TranscriptSegment seg(AudioSource source, double start, const char* text)
{
    return TranscriptSegment {source, start, start + 1, QString::fromUtf8(text), std::nullopt, std::nullopt};
}

QStringList texts(const QList<TranscriptSegment>& segments)
{
    QStringList out;
    for (const auto& s : segments)
        out.append(s.text);
    return out;
}

} // namespace

TEST(MeetingSegmentAnchoring, PlacesDecodedTimesOnTheMeetingTimeLineWithoutSpeakers)
{
    const auto out = MeetingSegmentAnchoring::anchor(
        {DecodedSegment {QStringLiteral("hi"), 0.25f, 1.5f, 0.9f, -2}}, AudioSource::system, 12.5);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0],
        (TranscriptSegment {AudioSource::system, 12.75, 14.0, QStringLiteral("hi"), std::nullopt, std::nullopt}));
    EXPECT_TRUE(MeetingSegmentAnchoring::anchor({}, AudioSource::mic, 3).isEmpty());
}

TEST(MeetingTurnOrder, OrdersByStartMicFirstOnTiesAndKeepsLaneOrder)
{
    using A = AudioSource;
    EXPECT_EQ(texts(MeetingTurnOrder::ordered({seg(A::system, 1, "them"), seg(A::mic, 1, "me")})),
        QStringList({"me", "them"}));
    // Same lane, same start: input order.
    EXPECT_EQ(texts(MeetingTurnOrder::ordered({seg(A::mic, 2, "b"), seg(A::mic, 2, "a"), seg(A::system, 0, "x")})),
        QStringList({"x", "b", "a"}));
    // Interleaved lanes give alternating runs in pure start order.
    const QList<TranscriptSegment> mixed = {seg(A::mic, 0, "m0"), seg(A::mic, 4, "m4"), seg(A::system, 2, "s2"),
        seg(A::system, 5, "s5"), seg(A::mic, 1, "m1")};
    const auto ordered = MeetingTurnOrder::ordered(mixed);
    EXPECT_EQ(texts(ordered), QStringList({"m0", "m1", "s2", "m4", "s5"}));
    const auto runs = MeetingTurnOrder::turns(ordered);
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[0].segments.size(), 2);
    EXPECT_EQ(MeetingTurnOrder::sorted(runs), runs);
    // An empty run counts as starting at 0; a system run tied with a mic run goes after it.
    const QList<MeetingTurnOrder::Turn> unsorted
        = {{A::system, {seg(A::system, 3, "s")}}, {A::mic, {seg(A::mic, 3, "m")}}, {A::system, {}}};
    const auto sorted = MeetingTurnOrder::sorted(unsorted);
    EXPECT_TRUE(sorted[0].segments.isEmpty());
    EXPECT_EQ(sorted[1].source, A::mic);
}

TEST(MeetingRecentTurns, KeepsAtLeastTheLastTurn)
{
    const auto turns = TranscriptTurns::parse(QStringLiteral("Me: a\nThem: b\nMe: c"));
    for (int limit : {0, 1, -5})
        EXPECT_EQ(MeetingRecentTurns::select(turns, limit), turns.mid(2)) << limit;
    EXPECT_EQ(MeetingRecentTurns::select(turns, 2), turns.mid(1));
    EXPECT_EQ(MeetingRecentTurns::select(turns, 10), turns);
}

TEST(MeetingTurnObservability, ReportsOnlyTurnsPastThePreviousCount)
{
    const auto turns = TranscriptTurns::parse(QStringLiteral("Me: a\nThem: héllo 🇫🇷"));
    using E = MeetingTurnObservability::NewTurnEvent;
    EXPECT_EQ(MeetingTurnObservability::newTurns(0, turns),
        QList<E>({{TranscriptSpeaker::me, 1}, {TranscriptSpeaker::them, 7}}));
    EXPECT_EQ(MeetingTurnObservability::newTurns(1, turns), QList<E>({{TranscriptSpeaker::them, 7}}));
    EXPECT_TRUE(MeetingTurnObservability::newTurns(2, turns).isEmpty());
    EXPECT_TRUE(MeetingTurnObservability::newTurns(5, turns).isEmpty()); // merged turns: the count shrank
    EXPECT_TRUE(MeetingTurnObservability::newTurns(-1, turns).isEmpty());
}
