#include "meetings/recorder/DecodeHandOff.h"

#include "speech/SilenceGate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tollvane {

namespace {

constexpr double kRate = 16000.0;
constexpr size_t kFrame = SilenceGate::windowSamples;

} // namespace

double DecodeHandOff::speechSeconds(std::span<const float> window)
{
    const SilenceGate::Plan plan = SilenceGate::plan(window);
    return plan.hasSpeech ? double(plan.end - plan.lead) / kRate : 0.0;
}

std::optional<size_t> DecodeHandOff::splitPoint(std::span<const float> window, double otherLaneSpeechSeconds)
{
    const SilenceGate::Plan plan = SilenceGate::plan(window);
    if (!plan.hasSpeech)
        return std::nullopt;
    const double speech = double(plan.end - plan.lead) / kRate;
    if (speech < minimumSpeechSeconds || otherLaneSpeechSeconds * 3 >= speech)
        return std::nullopt;
    const size_t frames = window.size() / kFrame;
    std::vector<float> peaks(frames, 0.0f);
    float loudest = 0;
    for (size_t f = 0; f < frames; ++f) {
        for (size_t i = f * kFrame; i < (f + 1) * kFrame; ++i)
            peaks[f] = std::max(peaks[f], std::fabs(window[i]));
        loudest = std::max(loudest, peaks[f]);
    }
    // A frame this quiet beside the loudest holds no word; the one nearest the middle of the speech is taken.
    const float quiet = std::max(SilenceGate::peakThreshold, 0.1f * loudest);
    const double lead = double(plan.lead) / double(kFrame);
    const double length = double(plan.end - plan.lead) / double(kFrame);
    const double middle = lead + length / 2;
    std::optional<size_t> best;
    for (size_t f = size_t(std::ceil(lead + 0.3 * length)); f < frames && double(f) <= lead + 0.7 * length; ++f) {
        if (peaks[f] >= quiet)
            continue;
        if (!best || std::fabs(double(f) + 0.5 - middle) < std::fabs(double(*best) + 0.5 - middle))
            best = f;
    }
    if (!best)
        return std::nullopt;
    return *best * kFrame + kFrame / 2;
}

} // namespace tollvane
