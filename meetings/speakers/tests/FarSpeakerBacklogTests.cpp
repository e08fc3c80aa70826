#include "meetings/speakers/FarSpeakerBacklog.h"

#include <gtest/gtest.h>

namespace tollvane {
namespace {

using Numbers = QList<std::optional<int>>;
using Span = SpeakerOverlapVote::Span;

// A diarizer that numbers nothing until `ready`, then gives every span the chunk's first sample as its number; it
// notes the first sample of each chunk it was asked about, in order.
struct Diarizer {
    bool ready = false;
    std::vector<int> asked;
    FarSpeakerBacklog::Diarize function()
    {
        return [this](const std::vector<float>& samples, const QList<Span>& spans, std::optional<int>) {
            asked.push_back(int(samples.at(0)));
            return ready ? Numbers(spans.size(), int(samples.at(0))) : Numbers(spans.size());
        };
    }
};

std::vector<float> chunk(int mark, size_t samples = 16000)
{
    return std::vector<float>(samples, float(mark));
}

TEST(FarSpeakerBacklog, KeptChunksAreNumberedOldestFirstWhenAChunkFirstGetsNumbers)
{
    Diarizer d;
    FarSpeakerBacklog backlog;
    const QString s = QStringLiteral("s");
    EXPECT_EQ(backlog.number(s, chunk(1), 10, {{10, 10.5}, {10.5, 11}}, d.function()), Numbers(2));
    EXPECT_EQ(backlog.number(s, chunk(2), 11, {{11.2, 12}}, d.function()), Numbers(1));
    EXPECT_EQ(backlog.keptChunks(), 2);
    EXPECT_FALSE(backlog.lateNumber({10, 10.5}));
    EXPECT_FALSE(backlog.numberKept(s, d.function()));
    EXPECT_EQ(backlog.keptChunks(), 2);
    d.asked.clear();
    d.ready = true;
    EXPECT_EQ(backlog.number(s, chunk(3), 12, {{12, 13}}, d.function()), Numbers {3});
    EXPECT_EQ(d.asked, (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(backlog.keptChunks(), 0);
    // The spans went to the diarizer from their chunk's first sample; the numbers come back by the meeting's time.
    EXPECT_EQ(backlog.lateNumber({10, 10.5}), std::optional<int>(1));
    EXPECT_EQ(backlog.lateNumber({10.5, 11}), std::optional<int>(1));
    EXPECT_EQ(backlog.lateNumber({11.2, 12}), std::optional<int>(2));
    EXPECT_FALSE(backlog.lateNumber({12, 13}));
    // Once numbered, a chunk is diarized once.
    d.asked.clear();
    backlog.number(s, chunk(4), 13, {{13, 14}}, d.function());
    EXPECT_EQ(d.asked, (std::vector<int> {4}));
    // A chunk without lines numbers the kept ones alone: the far side said everything before the model was ready.
    d.ready = false;
    backlog.number(s, chunk(5), 14, {{14, 15}}, d.function());
    d.ready = true;
    EXPECT_TRUE(backlog.numberKept(s, d.function()));
    EXPECT_EQ(backlog.lateNumber({14, 15}), std::optional<int>(5));
    EXPECT_FALSE(backlog.numberKept(s, d.function()));
    // Another meeting forgets the last one's numbers.
    backlog.number(QStringLiteral("t"), chunk(6), 0, {{0, 1}}, d.function());
    EXPECT_FALSE(backlog.lateNumber({10, 10.5}));
}

TEST(FarSpeakerBacklog, AChunkTriedJustBeforeTheModelWasReadyIsTriedOnceMore)
{
    FarSpeakerBacklog backlog;
    std::vector<int> asked;
    int calls = 0;
    const auto diarize = [&](const std::vector<float>& samples, const QList<Span>& spans, std::optional<int>) {
        asked.push_back(int(samples.at(0)));
        // Ready from the third call on: the kept chunk's first try comes too early.
        return ++calls < 3 ? Numbers(spans.size()) : Numbers(spans.size(), int(samples.at(0)));
    };
    backlog.number(QStringLiteral("s"), chunk(1), 0, {{0, 1}}, diarize);
    EXPECT_EQ(backlog.number(QStringLiteral("s"), chunk(2), 1, {{1, 2}}, diarize), Numbers {2});
    EXPECT_EQ(asked, (std::vector<int> {1, 1, 2, 1}));
    EXPECT_EQ(backlog.lateNumber({0, 1}), std::optional<int>(1));
}

// A chunk whose first line goes on with the last line of the chunk before is diarized knowing that line's number,
// whether it was found just now or when that chunk came: a kept chunk is numbered in the same turn, before it.
TEST(FarSpeakerBacklog, AChunkGoingOnFromTheLastLineIsNumberedKnowingThatLinesNumber)
{
    for (const bool readyFirst : {true, false}) {
        SCOPED_TRACE(readyFirst ? "ready from the start" : "ready at the second chunk");
        FarSpeakerBacklog backlog;
        bool ready = readyFirst;
        std::vector<std::pair<int, std::optional<int>>> asked;
        const auto diarize = [&](const std::vector<float>& samples, const QList<Span>& spans,
                                 std::optional<int> goesOn) {
            asked.push_back({int(samples.at(0)), goesOn});
            return ready ? Numbers(spans.size(), int(samples.at(0))) : Numbers(spans.size());
        };
        const QString s = QStringLiteral("s");
        backlog.number(s, chunk(1), 0, {{0, 0.5}, {0.5, 1}}, diarize);
        ready = true;
        backlog.linkSeam(s, {0.5, 1}, {1, 1.5});
        EXPECT_EQ(backlog.number(s, chunk(2), 1, {{1, 1.5}, {1.5, 2}}, diarize), (Numbers {2, 2}));
        // A line that goes on with a line other than the last one numbered is told nothing.
        backlog.linkSeam(s, {1, 1.5}, {2, 2.5});
        backlog.number(s, chunk(3), 2, {{2, 2.5}}, diarize);
        backlog.number(s, chunk(4), 3, {{3, 3.5}}, diarize);
        using Asked = std::vector<std::pair<int, std::optional<int>>>;
        const Asked chain {{2, 1}, {3, std::nullopt}, {4, std::nullopt}};
        Asked expected {{1, std::nullopt}};
        if (!readyFirst)
            expected.push_back({1, std::nullopt}); // kept, and numbered again with the next chunk
        expected.insert(expected.end(), chain.begin(), chain.end());
        EXPECT_EQ(asked, expected);
    }
}

TEST(FarSpeakerBacklog, KeepsAtMostThreeMinutesOfTheFarSide)
{
    Diarizer d;
    FarSpeakerBacklog backlog;
    for (int i = 0; i < 7; ++i) // seven chunks of 28 s: the first ones go
        backlog.number(QStringLiteral("s"), chunk(i, 28 * 16000), 28.0 * i, {{28.0 * i, 28.0 * i + 1}}, d.function());
    EXPECT_EQ(backlog.keptChunks(), int(FarSpeakerBacklog::maxSamples / (28 * 16000)));
    d.ready = true;
    backlog.number(QStringLiteral("s"), chunk(7), 196, {{196, 197}}, d.function());
    EXPECT_FALSE(backlog.lateNumber({0, 1}));
    EXPECT_EQ(backlog.lateNumber({168, 169}), std::optional<int>(6));
}

} // namespace
} // namespace tollvane
