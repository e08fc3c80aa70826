#include "meetings/echo/MeetingAecAlignment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tollvane {

namespace {

constexpr double silenceRms = 0.0008;
constexpr int secondPeakExclusion = 32; // 2 ms either side of the best lag

double rms(std::span<const float> samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * double(s);
    return std::sqrt(sum / double(samples.size()));
}

} // namespace

MeetingAecAlignment::Verdict MeetingAecAlignment::estimate(std::span<const float> mic, std::span<const float> reference,
    int maxLagSamples, int analysisSamples, double minConfidence)
{
    if (mic.empty() || reference.empty() || maxLagSamples < 1 || analysisSamples < 2)
        return {};
    const int n = int(std::min({mic.size(), reference.size(), size_t(analysisSamples)}));
    if (maxLagSamples >= n)
        return {};
    const auto micPrefix = mic.first(size_t(n));
    const auto refPrefix = reference.first(size_t(n));
    if (rms(micPrefix) <= silenceRms || rms(refPrefix) <= silenceRms)
        return {};
    const std::vector<double> m(micPrefix.begin(), micPrefix.end());
    const std::vector<double> r(refPrefix.begin(), refPrefix.end());
    // Mean product over the overlap, not normalized by energy: mic[k + L] against reference[k].
    std::vector<double> scores(size_t(2 * maxLagSamples + 1), 0);
    for (int lag = -maxLagSamples; lag <= maxLagSamples; ++lag) {
        const int from = std::max(0, -lag);
        const int to = std::min(n - lag, n);
        double sum = 0;
        for (int k = from; k < to; ++k)
            sum += m[size_t(k + lag)] * r[size_t(k)];
        scores[size_t(lag + maxLagSamples)] = to > from ? sum / double(to - from) : 0;
    }
    int best = 0;
    for (int i = 1; i < int(scores.size()); ++i)
        if (scores[size_t(i)] > scores[size_t(best)])
            best = i;
    const double bestScore = scores[size_t(best)];
    if (!(bestScore > 0))
        return {};
    std::optional<double> second;
    for (int i = 0; i < int(scores.size()); ++i)
        if (std::abs(i - best) > secondPeakExclusion && (!second || scores[size_t(i)] > *second))
            second = scores[size_t(i)];
    double confidence = 1;
    if (second && *second > 0)
        confidence = std::clamp(1 - *second / bestScore, 0.0, 1.0);
    Verdict verdict;
    verdict.confidence = confidence;
    if (confidence >= minConfidence)
        verdict.lagSamples = best - maxLagSamples;
    return verdict;
}

MeetingAecLagTracker::Decision MeetingAecLagTracker::accept(std::optional<int> estimate)
{
    if (!estimate) {
        candidateLagSamples.reset();
        return {trackedLagSamples, false};
    }
    if (!trackedLagSamples) {
        trackedLagSamples = estimate;
        candidateLagSamples.reset();
        return {trackedLagSamples, true};
    }
    if (std::abs(*estimate - *trackedLagSamples) <= nearSamples) {
        // A quarter of the way, halves rounded away from zero.
        trackedLagSamples = int(std::lround(double(*trackedLagSamples) + double(*estimate - *trackedLagSamples) / 4.0));
        candidateLagSamples.reset();
        return {trackedLagSamples, true};
    }
    if (candidateLagSamples && std::abs(*candidateLagSamples - *estimate) <= nearSamples) {
        trackedLagSamples = estimate;
        candidateLagSamples.reset();
        return {trackedLagSamples, true};
    }
    candidateLagSamples = estimate;
    return {trackedLagSamples, false};
}

} // namespace tollvane
