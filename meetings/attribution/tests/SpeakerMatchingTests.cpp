#include "meetings/attribution/SpeakerCentroidMatcher.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tollvane {
namespace {

// A unit vector at `degrees` in the plane: cosine similarity between two of them is cos of their angle.
std::vector<float> atAngle(double degrees)
{
    const double r = degrees * M_PI / 180.0;
    return {float(std::cos(r)), float(std::sin(r))};
}

TEST(SpeakerCentroidMatcher, DecidesByThresholdAndCapacity)
{
    SpeakerCentroidMatcher m;
    EXPECT_EQ(m.decide(atAngle(0)), (SpeakerCentroidMatcher::Decision {1, true, -1}));

    // cos(41.4096°) = 0.75 matches; a little further apart is a new speaker.
    const double atThreshold = std::acos(0.75) * 180.0 / M_PI - 1e-4;
    const auto same = m.decide(atAngle(atThreshold));
    EXPECT_EQ(same.index, 1);
    EXPECT_FALSE(same.minted);
    EXPECT_NEAR(same.similarity, 0.75, 1e-5);

    SpeakerCentroidMatcher fresh;
    fresh.decide(atAngle(0));
    const auto other = fresh.decide(atAngle(std::acos(0.7499) * 180.0 / M_PI));
    EXPECT_EQ(other.index, 2);
    EXPECT_TRUE(other.minted);
    EXPECT_NEAR(other.similarity, 0.7499, 1e-5);
}

TEST(SpeakerCentroidMatcher, AFullMatcherFoldsANewVoiceIntoTheNearestAndMovesIt)
{
    SpeakerCentroidMatcher m;
    m.threshold = 0.999;
    m.maxSpeakers = 8;
    for (int i = 0; i < 8; ++i)
        m.centroids.push_back({1.0f, float(i)});
    // Nearest by cosine to [0.1, 1] among [1, i] is the largest i.
    const std::vector<float> voice {0.1f, 1.0f};
    const double expected = SpeakerCentroidMatcher::similarity(voice, {1.0f, 7.0f});
    const auto d = m.decide(voice);
    EXPECT_EQ(d.index, 8);
    EXPECT_FALSE(d.minted);
    EXPECT_DOUBLE_EQ(d.similarity, expected);
    EXPECT_EQ(m.centroids[7], (std::vector<float> {(1.0f + 0.1f) * 0.5f, 4.0f}));
    EXPECT_EQ(m.centroids.size(), 8u);
}

TEST(SpeakerCentroidMatcher, TiesGoToTheLowerNumberAndOtherLengthsScoreMinusOne)
{
    SpeakerCentroidMatcher m;
    m.centroids = {{1, 0}, {1, 0}};
    EXPECT_EQ(m.decide({1, 0}).index, 1);

    SpeakerCentroidMatcher below;
    below.centroids = {{1, 0}};
    const auto minted = below.decide({1, 0, 0});
    EXPECT_EQ(minted, (SpeakerCentroidMatcher::Decision {2, true, -1}));

    SpeakerCentroidMatcher full;
    full.maxSpeakers = 1;
    full.centroids = {{1, 0}};
    EXPECT_EQ(full.decide({1, 0, 0}), (SpeakerCentroidMatcher::Decision {1, false, -1}));
    EXPECT_EQ(full.centroids[0], (std::vector<float> {1, 0}));
}

TEST(SpeakerCentroidMatcher, DecidesEachRawVoiceOnceOnItsMean)
{
    SpeakerCentroidMatcher m;
    using Turn = SpeakerCentroidMatcher::Turn<char>;
    const std::vector<Turn> turns {{'A', {1, 0}}, {'B', {0, 1}}, {'A', {1, 0.2f}}};
    const auto out = m.decideWithinChunk(turns);
    EXPECT_EQ(out.assigned, (QList<int> {1, 2, 1}));
    EXPECT_EQ(out.minted, 2);
    EXPECT_EQ(m.centroids[0], (std::vector<float> {1, 0.1f}));
    EXPECT_EQ(out.best[0], out.best[2]);
    EXPECT_EQ(m.decideWithinChunk(std::vector<Turn> {}), SpeakerCentroidMatcher::ChunkOutcome {});
    EXPECT_EQ(SpeakerCentroidMatcher::averaged({{1, 2}, {3, 4}, {5}}), (std::vector<float> {2, 3}));
    EXPECT_TRUE(SpeakerCentroidMatcher::averaged({}).empty());
}

TEST(SpeakerOverlapVote, TakesTheLargestOverlapAndNothingOnATie)
{
    using Vote = SpeakerOverlapVote;
    using T = Vote::Turn<int>;
    struct Case {
        const char* name;
        QList<Vote::Span> spans;
        QList<T> turns;
        QList<std::optional<int>> expected;
    };
    const Case cases[] = {
        {"tie", {{1.0, 2.0}}, {{{0.0, 1.5}, 0}, {{1.5, 3.0}, 1}}, {std::nullopt}},
        {"larger wins", {{1.0, 2.0}}, {{{0.0, 1.2}, 0}, {{1.2, 3.0}, 1}}, {1}},
        {"touching only", {{1.0, 2.0}}, {{{2.0, 3.0}, 0}}, {std::nullopt}},
        {"same label twice is no tie", {{1.0, 2.0}}, {{{0.5, 1.5}, 4}, {{1.5, 2.5}, 4}}, {4}},
        {"a later larger overlap clears a tie", {{0.0, 4.0}}, {{{0, 1}, 0}, {{1, 2}, 1}, {{2, 4}, 2}}, {2}},
        {"no turns", {{0, 1}, {1, 2}}, {}, {std::nullopt, std::nullopt}},
        {"no spans", {}, {{{0, 1}, 0}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vote::assign(c.spans, c.turns), c.expected) << c.name;
}

} // namespace
} // namespace tollvane
