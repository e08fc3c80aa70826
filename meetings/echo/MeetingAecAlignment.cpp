#include "meetings/echo/MeetingAecAlignment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <unsupported/Eigen/FFT>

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

// The cross-correlation of mic against reference with every frequency weighted alike (the cross-spectrum divided by
// its magnitude): voiced speech correlates with itself one pitch period away almost as well as at its true lag, but
// whitened its correlation keeps one sharp peak at the delay. Score i is lag i - maxLag, mic[k + lag] against
// reference[k]; the padding keeps the correlation linear over every lag asked for.
std::vector<double> phaseWeightedCorrelation(std::span<const float> mic, std::span<const float> reference, int maxLag)
{
    const size_t n = mic.size();
    size_t size = 1;
    while (size < n + size_t(maxLag) + 1)
        size *= 2;
    // A constant offset holds no delay, yet whitened the edges of its window would make a sharp peak at lag 0.
    const auto centred = [&](std::span<const float> samples, double* norm) {
        double sum = 0, squares = 0;
        for (float s : samples) {
            sum += s;
            squares += double(s) * double(s);
        }
        *norm = std::sqrt(squares);
        const double mean = sum / double(n);
        std::vector<double> out(size, 0.0);
        for (size_t i = 0; i < n; ++i)
            out[i] = double(samples[i]) - mean;
        return out;
    };
    double micNorm = 0, refNorm = 0;
    const std::vector<double> m = centred(mic, &micNorm);
    const std::vector<double> r = centred(reference, &refNorm);
    Eigen::FFT<double> fft;
    fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
    std::vector<std::complex<double>> micSpectrum, refSpectrum;
    fft.fwd(micSpectrum, m);
    fft.fwd(refSpectrum, r);
    for (size_t i = 0; i < micSpectrum.size(); ++i)
        micSpectrum[i] *= std::conj(refSpectrum[i]);
    // A bin's product is of the order of the two norms' product; bins far below it carry only rounding noise and are
    // left out rather than raised to full weight. So are the bins outside speech: whitened, a hum or a resampler's
    // residue that both lanes share counts as much as the voice, and makes a sharp peak at its own lag (zero) where
    // the echo lies out of reach.
    const double floor = micNorm * refNorm * 1e-9;
    const double binHz = double(MeetingAecAlignment::sampleRate) / double(size);
    for (size_t i = 0; i < micSpectrum.size(); ++i) {
        auto& bin = micSpectrum[i];
        const double hz = double(i) * binHz;
        const double magnitude = std::abs(bin);
        const bool kept
            = magnitude > floor && hz >= MeetingAecAlignment::lowestHz && hz <= MeetingAecAlignment::highestHz;
        bin = kept ? bin / magnitude : std::complex<double>(0, 0);
    }
    std::vector<double> correlation;
    fft.inv(correlation, micSpectrum, size);
    std::vector<double> scores(size_t(2 * maxLag + 1), 0);
    for (int lag = -maxLag; lag <= maxLag; ++lag)
        scores[size_t(lag + maxLag)] = correlation[lag >= 0 ? size_t(lag) : size - size_t(-lag)];
    return scores;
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
    const std::vector<double> scores = phaseWeightedCorrelation(micPrefix, refPrefix, maxLagSamples);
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
