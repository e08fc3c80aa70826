#include "meetings/recorder/DecodeHandOff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tollvane;

namespace {

// Speech as a tone, with `gaps` (start, length in seconds) of silence cut into it.
std::vector<float> spoken(double seconds, std::vector<std::pair<double, double>> gaps = {})
{
    std::vector<float> out(size_t(seconds * 16000));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / 16000;
        bool quiet = false;
        for (const auto& [from, length] : gaps)
            quiet = quiet || (t >= from && t < from + length);
        out[i] = quiet ? 0.0f : 0.3f * float(std::sin(2 * M_PI * 220 * t));
    }
    return out;
}

} // namespace

TEST(DecodeHandOff, CutsABusyLanesWindowInThePauseNearestItsMiddle)
{
    const struct {
        const char* name;
        std::vector<float> window;
        double otherSpeech;
        std::optional<double> cutNear; // seconds; none: no cut
    } cases[] = {
        {"pauses at 5 s and 11 s, the other lane silent", spoken(20, {{5, 0.4}, {11, 0.4}}), 0, 11.2},
        {"the other lane speaks a third as long", spoken(20, {{10, 0.4}}), 6.7, std::nullopt},
        {"the other lane says a little", spoken(20, {{10, 0.4}}), 3, 10.2},
        {"no pause in the middle", spoken(20, {{2, 0.4}, {18, 0.4}}), 0, std::nullopt},
        {"too little speech to share", spoken(9, {{4.5, 0.4}}), 0, std::nullopt},
        {"silence", std::vector<float>(20 * 16000, 0.0f), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<size_t> cut = DecodeHandOff::splitPoint(c.window, c.otherSpeech);
        ASSERT_EQ(cut.has_value(), c.cutNear.has_value()) << c.name;
        if (cut) {
            EXPECT_NEAR(double(*cut) / 16000, *c.cutNear, 0.15) << c.name;
            EXPECT_EQ(c.window[*cut], 0.0f) << c.name;
        }
    }
    EXPECT_NEAR(DecodeHandOff::speechSeconds(spoken(12)), 12.0, 0.5);
    EXPECT_EQ(DecodeHandOff::speechSeconds(std::vector<float>(16000, 0.0f)), 0.0);
}
