#include "packages/WhisperRunner/LogMel.h"

#include "packages/ArrayKit/detail/Gemm.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace whisper {

namespace {

constexpr int bins = fftSize / 2 + 1;

// The real DFT of 400 points as two products with cosine and sine tables [400 x 201]: a window's worth
// of frames at a time goes through the float product, which is far faster than a scalar FFT of this
// awkward length. The tables fold in the Hann window. The library's own product, on its pool: OpenBLAS
// would keep megabytes of packing buffers resident for the rest of the process for these few products.
struct DftTables {
    std::vector<float> cosine, sine;
    DftTables()
        : cosine(std::size_t(fftSize) * bins)
        , sine(std::size_t(fftSize) * bins)
    {
        for (int n = 0; n < fftSize; ++n) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * n / fftSize);
            for (int f = 0; f < bins; ++f) {
                const double angle = 2 * M_PI * double((std::int64_t(f) * n) % fftSize) / fftSize;
                cosine[std::size_t(n) * bins + std::size_t(f)] = float(hann * std::cos(angle));
                sine[std::size_t(n) * bins + std::size_t(f)] = float(hann * std::sin(angle));
            }
        }
    }
};

const DftTables& tables()
{
    static const DftTables t;
    return t;
}

} // namespace

std::vector<float> LogMel::window(int start, int count) const
{
    std::vector<float> out(std::size_t(mels) * windowFrames, 0.0f);
    const int available = std::max(0, std::min({windowFrames, count, frames - start}));
    for (int m = 0; m < mels; ++m)
        std::copy_n(values.begin() + std::ptrdiff_t(std::size_t(m) * std::size_t(frames) + std::size_t(start)),
            available, out.begin() + std::ptrdiff_t(std::size_t(m) * windowFrames));
    return out;
}

LogMel logMelSpectrogram(const float* samples, std::size_t count, const std::vector<float>& filters, int mels)
{
    if (filters.size() != std::size_t(mels) * bins)
        throw std::invalid_argument(
            "logMelSpectrogram: the filter bank does not have " + std::to_string(mels) + " x 201 values");
    const std::size_t length = count + windowSamples; // the audio and 30 s of silence
    const auto at = [&](std::int64_t i) -> float {
        // Reflected about the first and last sample, as the centred transform pads.
        if (i < 0)
            i = -i;
        if (i >= std::int64_t(length))
            i = 2 * (std::int64_t(length) - 1) - i;
        return std::size_t(i) < count ? samples[i] : 0.0f;
    };
    LogMel out;
    out.mels = mels;
    out.frames = int(length / hopLength); // the transform's last frame is dropped
    out.values.assign(std::size_t(mels) * std::size_t(out.frames), 0.0f);

    const DftTables& t = tables();
    constexpr int chunk = 512;
    std::vector<float> frames(std::size_t(chunk) * fftSize), re(std::size_t(chunk) * bins), im(re.size());
    std::vector<float> melChunk(std::size_t(mels) * chunk);
    for (int f0 = 0; f0 < out.frames; f0 += chunk) {
        const int rows = std::min(chunk, out.frames - f0);
        for (int r = 0; r < rows; ++r) {
            const std::int64_t begin = std::int64_t(f0 + r) * hopLength - fftSize / 2;
            float* dst = frames.data() + std::size_t(r) * fftSize;
            if (begin >= 0 && begin + fftSize <= std::int64_t(count))
                std::copy_n(samples + begin, fftSize, dst);
            else
                for (int n = 0; n < fftSize; ++n)
                    dst[n] = at(begin + n);
        }
        arraykit::detail::pooledGemm(
            rows, bins, fftSize, frames.data(), fftSize, 1, t.cosine.data(), bins, 1, re.data(), false);
        arraykit::detail::pooledGemm(
            rows, bins, fftSize, frames.data(), fftSize, 1, t.sine.data(), bins, 1, im.data(), false);
        for (std::size_t i = 0; i < std::size_t(rows) * bins; ++i)
            re[i] = re[i] * re[i] + im[i] * im[i];
        // [mels x 201] x [201 x rows]
        arraykit::detail::pooledGemm(
            mels, rows, bins, filters.data(), bins, 1, re.data(), 1, bins, melChunk.data(), false);
        for (int m = 0; m < mels; ++m)
            for (int r = 0; r < rows; ++r)
                out.values[std::size_t(m) * std::size_t(out.frames) + std::size_t(f0 + r)]
                    = std::log10(std::max(melChunk[std::size_t(m) * std::size_t(rows) + std::size_t(r)], 1e-10f));
    }
    const float top = *std::max_element(out.values.begin(), out.values.end());
    for (float& v : out.values)
        v = (std::max(v, top - 8.0f) + 4.0f) / 4.0f;
    return out;
}

} // namespace whisper
