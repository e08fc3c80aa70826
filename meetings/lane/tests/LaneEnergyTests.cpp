#include "meetings/lane/MeetingEnergyTimeline.h"
#include "meetings/lane/SegmentSpanEnergy.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tollvane;

namespace {
std::vector<float> level(size_t count, float value)
{
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = (i % 2) ? value : -value; // a square wave: its RMS is `value`
    return out;
}
} // namespace

TEST(SegmentSpanEnergy, NoiseFloorIsTheTenthPercentileOfFrameLevels)
{
    EXPECT_FLOAT_EQ(SegmentSpanEnergy::noiseFloor({}, 16000), 0.0005f);
    EXPECT_FLOAT_EQ(SegmentSpanEnergy::noiseFloor(level(100, 1), 0), 0.0005f);
    EXPECT_FLOAT_EQ(SegmentSpanEnergy::noiseFloor(level(800, 0.02f), 16000), 0.02f); // shorter than a frame
    EXPECT_FLOAT_EQ(SegmentSpanEnergy::noiseFloor(level(800, 0.0001f), 16000), 0.0005f);
    // Eleven frames at 0.01 … 0.11: index (11 − 1) × 0.1 = 1 of the sorted levels; a short tail is left out.
    std::vector<float> frames;
    for (int f = 11; f >= 1; --f) {
        const auto part = level(1600, 0.01f * float(f));
        frames.insert(frames.end(), part.begin(), part.end());
    }
    frames.resize(frames.size() + 700, 1.0f);
    EXPECT_NEAR(SegmentSpanEnergy::noiseFloor(frames, 16000), 0.02f, 1e-6);
}

TEST(SegmentSpanEnergy, AudibleSpeechRules)
{
    const auto silent = level(16000 * 4, 0);
    auto quietWithSpeech = silent;
    for (size_t i = 16000; i < 32000; ++i)
        quietWithSpeech[i] = (i % 2) ? 0.004f : -0.004f; // exactly the 0.004 minimum over a silent floor
    auto loud = level(16000 * 4, 0.01f);
    for (size_t i = 16000; i < 32000; ++i)
        loud[i] = (i % 2) ? 0.029f : -0.029f; // below three times the 0.01 floor
    struct Case {
        const char* name;
        const std::vector<float>* samples;
        float start, end;
        bool audible;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"speech over silence", &quietWithSpeech, 1.1f, 1.9f, true},
        {"silence", &silent, 1.1f, 1.9f, false},
        {"0.14 s span", &quietWithSpeech, 1.2f, 1.34f, false},
        {"below three times a loud floor", &loud, 1.1f, 1.9f, false},
        {"wholly before the buffer", &quietWithSpeech, -5.0f, -0.2f, false},
        {"wholly after the buffer", &quietWithSpeech, 10.0f, 11.0f, false},
        {"not finite", &quietWithSpeech, 1.1f, inf, false},
        // Clamped before the integer conversion: a huge time must neither overflow nor crash.
        {"huge end", &quietWithSpeech, 1.1f, 3e30f, false},
        {"huge negative start", &quietWithSpeech, -3e30f, 1.9f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SegmentSpanEnergy::hasAudibleSpeech(*c.samples, c.start, c.end, 16000), c.audible) << c.name;
    auto loudSpeech = loud;
    for (size_t i = 16000; i < 32000; ++i)
        loudSpeech[i] = (i % 2) ? 0.031f : -0.031f;
    EXPECT_TRUE(SegmentSpanEnergy::hasAudibleSpeech(loudSpeech, 1.1f, 1.9f, 16000));
}

TEST(MeetingEnergyTimeline, KeepsTheNewestWindowsAndSlicesInclusively)
{
    MeetingEnergyTimeline timeline;
    for (int i = 0; i < MeetingEnergyTimeline::maxWindows; ++i)
        timeline.record(i * 0.1, float(i), float(-i));
    EXPECT_EQ(timeline.windows.front().time, 0.0);
    timeline.record(34.0, 340, -340);
    ASSERT_EQ(timeline.windows.size(), 340u);
    EXPECT_DOUBLE_EQ(timeline.windows.front().time, 0.1);

    const auto slice = timeline.slice(timeline.windows[10].time, timeline.windows[12].time);
    EXPECT_EQ(slice.micPeaks, (std::vector<float> {11, 12, 13}));
    EXPECT_EQ(slice.sysPeaks, (std::vector<float> {-11, -12, -13}));
    const auto before = timeline.slice(-5, 0.05);
    EXPECT_TRUE(before.micPeaks.empty());
    EXPECT_TRUE(before.sysPeaks.empty());
}

TEST(MeetingEnergyGateObservability, LogLine)
{
    EXPECT_EQ(MeetingEnergyGateObservability::logLine({3, 41}),
        QStringLiteral("meeting: energy gate dropped 3 of 41 mic segments (window=0.1s)"));
}
