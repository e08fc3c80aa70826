#include "speech/SilenceGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tollvane;

namespace {

// Windows of 1,600 samples, each at its peak value.
std::vector<float> windows(const std::vector<float>& peaks)
{
    std::vector<float> out;
    for (const float peak : peaks)
        out.insert(out.end(), SilenceGate::windowSamples, peak);
    return out;
}

} // namespace

TEST(SilenceGate, PlansFromTheOnsetOfThreeLoudWindowsToTheTailOfTheLastSound)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool speech;
        long long lead;
        long long end;
    };
    std::vector<float> onsetAt20 = windows(std::vector<float>(100, 0.0f));
    std::fill(onsetAt20.begin() + 20 * 1600, onsetAt20.begin() + 24 * 1600, 0.3f);
    std::vector<float> onsetAt5 = windows(std::vector<float>(100, 0.0f));
    std::fill(onsetAt5.begin() + 5 * 1600, onsetAt5.begin() + 9 * 1600, 0.3f);
    std::vector<float> oneLoud = windows(std::vector<float>(30, 0.0f));
    std::fill(oneLoud.begin() + 10 * 1600, oneLoud.begin() + 11 * 1600, 0.3f);
    const Case cases[] = {
        {"shorter than a window", std::vector<float>(1599, 0.5f), false, 0, 0},
        {"all below 0.001", windows(std::vector<float>(20, 0.0009f)), false, 0, 0},
        {"one loud window is no onset", oneLoud, true, 0, 11 * 1600 + 6400},
        {"onset in window 5", onsetAt5, true, 0, 9 * 1600 + 6400},
        {"onset in window 20", onsetAt20, true, 16000, 24 * 1600 + 6400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SilenceGate::Plan plan = SilenceGate::plan(c.samples);
        EXPECT_EQ(plan.hasSpeech, c.speech);
        if (c.speech) {
            EXPECT_EQ(plan.lead, c.lead);
            EXPECT_EQ(plan.end, c.end);
        }
    }
}

// A microphone with a real noise floor (0.01, ten times the threshold) was never trimmed: the gate started a second
// before the first window above 0.001, which is the first window. Speech at 6 s over it starts the plan at 5 s.
TEST(SilenceGate, SpeechOverANoiseFloorIsTrimmedToItsOnset)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> floor(-0.01f, 0.01f);
    std::vector<float> samples(16000 * 10);
    for (float& s : samples)
        s = floor(random);
    for (size_t i = 16000 * 6; i < 16000 * 8; ++i)
        samples[i] += 0.3f * float(std::sin(double(i) * 0.2));
    const SilenceGate::Plan plan = SilenceGate::plan(samples);
    ASSERT_TRUE(plan.hasSpeech);
    EXPECT_EQ(plan.lead, 16000 * 5);
    EXPECT_EQ(plan.end, (long long)samples.size()) << "the floor runs on to the end";
}
