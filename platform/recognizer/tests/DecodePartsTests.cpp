#include "platform/recognizer/DecodeParts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

using namespace tollvane;

namespace {

constexpr size_t kRate = 16000;

// A loud vowel-like tone standing in for speech (RMS about 0.14), faint hiss, and digital silence.
void speech(std::vector<float>& out, double seconds)
{
    for (size_t i = 0; i < size_t(seconds * kRate); ++i)
        out.push_back(0.2f * float(std::cos(2 * M_PI * 220.0 * double(i) / kRate)));
}
void hiss(std::vector<float>& out, double seconds, float rms)
{
    uint32_t state = 12345;
    for (size_t i = 0; i < size_t(seconds * kRate); ++i) {
        state = state * 1664525u + 1013904223u;
        // Uniform on [-1, 1) has an RMS of 1/sqrt(3).
        out.push_back(rms * std::sqrt(3.0f) * (float(state >> 8) / float(1u << 23) - 1.0f));
    }
}
void silence(std::vector<float>& out, double seconds)
{
    out.insert(out.end(), size_t(seconds * kRate), 0.0f);
}

size_t at(double seconds)
{
    return size_t(std::lround(seconds * kRate));
}

} // namespace

TEST(DecodeParts, QuietRunsAreMarkedAndSilenceIsLeftOut)
{
    // Speech at RMS 0.14: -40 dB hiss is quiet, -25 dB is not.
    const float faint = 0.0014f;
    const float soft = 0.008f;
    struct Case {
        std::string name;
        std::vector<float> samples;
        std::vector<DecodePart> parts;
    };
    std::vector<Case> cases;
    const auto add = [&](std::string name, auto build, std::vector<DecodePart> parts) {
        Case c {std::move(name), {}, std::move(parts)};
        build(c.samples);
        cases.push_back(std::move(c));
    };
    add("faint hiss between two turns", [&](auto& s) { speech(s, 1), hiss(s, 2, faint), speech(s, 1); },
        {{0, at(1.25)}, {at(1.25), at(2.75), true}, {at(2.75), at(4)}});
    add("a run too short to cut", [&](auto& s) { speech(s, 1), hiss(s, 1.4, faint), speech(s, 1); }, {{0, at(3.4)}});
    add("hiss only 25 dB down", [&](auto& s) { speech(s, 1), hiss(s, 2, soft), speech(s, 1); }, {{0, at(4)}});
    add("nothing louder than the hiss", [&](auto& s) { hiss(s, 4, faint); }, {{0, at(4)}});
    add("quiet to the end of the buffer", [&](auto& s) { speech(s, 1), hiss(s, 2, faint); },
        {{0, at(1.25)}, {at(1.25), at(3), true}});
    add("digital silence keeps its edges with the speech", [&](auto& s) { speech(s, 1), silence(s, 2), speech(s, 1); },
        {{0, at(1.25)}, {at(2.75), at(4)}});
    add("hiss running into silence", [&](auto& s) { speech(s, 1), hiss(s, 2, faint), silence(s, 2), speech(s, 1); },
        {{0, at(1.25)}, {at(1.25), at(3.25), true}, {at(4.75), at(6)}});
    add("all silence", [&](auto& s) { silence(s, 3); }, {});
    for (const Case& c : cases) {
        const std::vector<DecodePart> parts = DecodeParts::plan(c.samples);
        ASSERT_EQ(parts.size(), c.parts.size()) << c.name;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].begin, c.parts[i].begin) << c.name << " part " << i;
            EXPECT_EQ(parts[i].end, c.parts[i].end) << c.name << " part " << i;
            EXPECT_EQ(parts[i].quiet, c.parts[i].quiet) << c.name << " part " << i;
        }
    }
}

TEST(DecodeParts, TheSpeechLevelIgnoresSilenceAndBriefPeaks)
{
    std::vector<float> s;
    silence(s, 5);
    speech(s, 2);
    hiss(s, 0.1, 0.9f); // a click: a window among 70
    EXPECT_NEAR(DecodeParts::speechLevel(s), 0.2f / std::sqrt(2.0f), 0.005f);
    EXPECT_EQ(DecodeParts::speechLevel(std::vector<float>(16000, 0.0f)), 0.0f);
}
