#include "packages/KlavonKit/KlavonMLX/FrontEnd.h"

#include "packages/ArrayKit/Ops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klavon {

using namespace arraykit;

namespace {

constexpr double kMelBreak = 14.999999999999998; // the mel value of 1000 Hz
constexpr double kLogStep = 0.06875177742094912; // ln(6.4) / 27
constexpr double kLinearStep = 66.66666666666667; // Hz per mel below 1000 Hz

double hzToMel(double hz)
{
    return hz < 1000.0 ? hz / kLinearStep : kMelBreak + std::log(hz / 1000.0) / kLogStep;
}

double melToHz(double mel)
{
    return mel >= kMelBreak ? 1000.0 * std::exp((mel - kMelBreak) * kLogStep) : kLinearStep * mel;
}

} // namespace

const std::vector<float>& FrontEnd::window()
{
    static const std::vector<float> values = [] {
        std::vector<float> w(fftSize, 0.0f);
        const int offset = (fftSize - windowLength) / 2;
        for (int k = 0; k < windowLength; ++k)
            w[std::size_t(offset + k)]
                = float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(k) / double(windowLength - 1))));
        return w;
    }();
    return values;
}

const std::vector<float>& FrontEnd::melFilters()
{
    static const std::vector<float> values = slaneyFilterbank(sampleRate, fftSize, melBins);
    return values;
}

std::vector<float> FrontEnd::slaneyFilterbank(int sampleRate, int nFFT, int nMels)
{
    const int bins = nFFT / 2 + 1;
    std::vector<double> frequencies(static_cast<std::size_t>(bins));
    for (int j = 0; j < bins; ++j)
        frequencies[std::size_t(j)] = double(sampleRate / 2) * double(j) / double(nFFT / 2);
    const double top = hzToMel(double(sampleRate) / 2.0);
    std::vector<double> hz(std::size_t(nMels + 2));
    for (int i = 0; i < nMels + 2; ++i)
        hz[std::size_t(i)] = melToHz(top * double(i) / double(nMels + 1));
    std::vector<float> weights(std::size_t(nMels * bins));
    for (int i = 0; i < nMels; ++i) {
        const double lower = hz[std::size_t(i)], centre = hz[std::size_t(i + 1)], upper = hz[std::size_t(i + 2)];
        const double rise = centre - lower, fall = upper - centre;
        const double norm = 2.0 / (upper - lower);
        for (int j = 0; j < bins; ++j) {
            const double f = frequencies[std::size_t(j)];
            const double w = std::max(0.0, std::min((f - lower) / rise, (upper - f) / fall));
            weights[std::size_t(i * bins + j)] = float(w * norm);
        }
    }
    return weights;
}

std::vector<float> FrontEnd::logMelBins(const std::vector<float>& samples)
{
    const std::int64_t n = std::int64_t(samples.size());
    Array x = astype(astype(Array::fromVector(samples, {n}), Dtype::bfloat16), Dtype::float32);
    if (n > 1) {
        const Array head = slice(x, 0, 0, 1);
        const Array rest = slice(x, 0, 1, n) - 0.97 * slice(x, 0, 0, n - 1);
        x = concatenate({head, rest});
    }
    const Array padded = pad(x, {{fftSize / 2, fftSize / 2}});
    const std::int64_t frames = n / hop + 1;
    const Array framed = asStrided(padded, {frames, fftSize}, {hop, 1}, 0);
    const Array windowed = framed * Array::fromVector(window(), {fftSize});
    const Array power = square(abs(rfft(windowed, -1)));
    const Array filters = Array::fromVector(melFilters(), {melBins, fftSize / 2 + 1});
    const Array mel = matmul(filters, transpose(power));
    return log(mel + 5.9604645e-8).toVector<float>();
}

Array FrontEnd::logMel(const std::vector<float>& samples)
{
    const std::int64_t frames = std::int64_t(samples.size()) / hop + 1;
    const std::vector<float> logs = logMelBins(samples);
    // Per-bin statistics in double: a bin that is constant over the window (silence) normalizes to
    // exactly 0, which float32 running sums do not guarantee.
    std::vector<float> normalized(logs.size());
    const double divisor = double(std::max<std::int64_t>(frames - 1, 1));
    for (std::int64_t b = 0; b < melBins; ++b) {
        const float* row = logs.data() + b * frames;
        double total = 0;
        for (std::int64_t t = 0; t < frames; ++t)
            total += row[t];
        const float mean = float(total / double(frames));
        double squares = 0;
        for (std::int64_t t = 0; t < frames; ++t)
            squares += double(row[t] - mean) * double(row[t] - mean);
        const float deviation = float(std::sqrt(squares / divisor));
        for (std::int64_t t = 0; t < frames; ++t)
            normalized[std::size_t(t * melBins + b)] = (row[t] - mean) / (deviation + 0.00001f);
    }
    return astype(Array::fromVector(std::move(normalized), {1, frames, melBins}), Dtype::bfloat16);
}

} // namespace klavon
