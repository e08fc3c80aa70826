#include "meetings/lane/MeetingMicHealth.h"
#include "meetings/lane/MeetingThemHealth.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
using Mic = MeetingMicHealth::Verdict;
struct Block {
    std::vector<float> samples;
    bool text;
    double elapsed;
    Mic expected;
};
const std::vector<float> zeros(1600, 0.0f);
const std::vector<float> none;

void play(const char* name, const std::vector<Block>& blocks)
{
    MeetingMicHealthSession session;
    int step = 0;
    for (const Block& b : blocks)
        EXPECT_EQ(session.observe(b.samples, b.text, b.elapsed), b.expected) << name << " step " << step++;
}
} // namespace

TEST(MeetingMicHealth, VerdictRules)
{
    std::vector<float> oneLoud = zeros;
    oneLoud[7] = -0.002f;
    std::vector<float> exactly = zeros;
    exactly[0] = 0.001f;
    play("zeros before and after the grace", {{zeros, false, 9.9, Mic::pending}, {zeros, false, 10.0, Mic::silent}});
    play("no samples ever", {{none, false, 5, Mic::pending}, {none, false, 10.0, Mic::dead}});
    play("silent returns to pending on a smaller elapsed",
        {{zeros, false, 12, Mic::silent}, {zeros, false, 3, Mic::pending}});
    play("one loud sample stays healthy through quiet",
        {{oneLoud, false, 1, Mic::healthy}, {zeros, false, 30, Mic::healthy}, {zeros, false, 600, Mic::healthy}});
    play("exactly 0.001", {{exactly, false, 1, Mic::healthy}});
    play("text with quiet samples", {{zeros, true, 1, Mic::healthy}});
    play("silent lane heals", {{zeros, false, 11, Mic::silent}, {oneLoud, false, 12, Mic::healthy}});
}

// A device that stops delivering in the middle of a meeting used to leave the lane healthy for good.
TEST(MeetingMicHealth, HealthyLaneThatStopsDeliveringIsDeadUntilSamplesReturn)
{
    std::vector<float> loud(1600, 0.3f);
    play("starved",
        {
            {loud, false, 600, Mic::healthy},
            {none, false, 605, Mic::healthy},
            {none, false, 609.9, Mic::healthy},
            {none, false, 610, Mic::dead},
            {none, false, 640, Mic::dead},
            {zeros, false, 641, Mic::healthy}, // quiet samples are samples: healthy stays sticky
            {none, false, 650, Mic::healthy},
            {none, false, 651, Mic::dead},
        });
}

TEST(MeetingMicHealth, CountsEverySampleAndThePeak)
{
    MeetingMicHealthSession session;
    session.observe(std::vector<float> {0.1f, -0.4f}, false, 1);
    session.observe(std::vector<float> {0.2f}, false, 2);
    EXPECT_EQ(session.totalSamples, 3);
    EXPECT_FLOAT_EQ(session.peakSeen, 0.4f);
    EXPECT_TRUE(session.health.everSawSamples);
}

TEST(MeetingThemHealth, VerdictRules)
{
    using V = MeetingThemHealth::Verdict;
    struct Case {
        const char* name;
        MeetingThemHealth::Inputs in;
        V expected;
    };
    const Case cases[] = {
        {"in person, loud", {false, true, 0.5f, 100, 3}, V::notApplicable},
        {"loud without a tap now", {true, false, 0.01f, 5, 0}, V::healthy},
        {"never a tap", {true, false, 0.0005f, 100, 3}, V::unavailable},
        {"not active yet", {true, true, 0.0005f, std::nullopt, 3}, V::pending},
        {"within the minute", {true, true, 0.0005f, 59.9, 3}, V::pending},
        {"a minute, nobody spoke", {true, true, 0.0005f, 61, 0}, V::pending},
        {"a minute, the user spoke", {true, true, 0.0005f, 61, 1}, V::silent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingThemHealth::verdict(c.in), c.expected) << c.name;
}

TEST(MeetingThemHealthSession, LogsEachSilenceAndRecoveryOnce)
{
    using V = MeetingThemHealth::Verdict;
    using T = MeetingThemHealthSession::Transition;
    using O = std::optional<T>;
    struct Case {
        std::vector<V> verdicts;
        std::vector<O> transitions;
    };
    const Case cases[] = {
        {{V::pending, V::silent, V::silent, V::healthy}, {O {}, T::becameSilent, O {}, T::recovered}},
        {{V::silent, V::pending, V::silent}, {T::becameSilent, O {}, T::becameSilent}},
    };
    for (const Case& c : cases) {
        MeetingThemHealthSession session;
        for (size_t i = 0; i < c.verdicts.size(); ++i)
            EXPECT_EQ(session.observe(c.verdicts[i]), c.transitions[i]) << i;
    }
    EXPECT_EQ(MeetingThemHealth::silentLogLine(61.9, 0.00042f, 3),
        QStringLiteral("meeting: them-lane silent for 61 s (sysPeak=0.0004, micSegments=3)"));
    EXPECT_EQ(
        MeetingThemHealth::recoveredLogLine(0.01234f), QStringLiteral("meeting: them-lane recovered (sysPeak=0.0123)"));
}
