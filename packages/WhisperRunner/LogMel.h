#pragma once
#include <cstddef>
#include <vector>

namespace whisper {

constexpr int sampleRate = 16000;
constexpr int fftSize = 400;
constexpr int hopLength = 160;
constexpr int windowSamples = 30 * sampleRate;
constexpr int windowFrames = 3000; // mel frames in one 30 s window

// The log-mel features of 16 kHz mono samples with 30 s of silence appended (so every window has its
// frames): a periodic Hann window of 400 samples every 160, centred with reflected edges, the power
// spectrum through the file's filter bank [mels x 201], log10 clamped at 1e-10 and at 8 below the
// largest value, then scaled as (x + 4) / 4. Row-major [mels x frames], frames = (count + 480000) / 160.
struct LogMel {
    std::vector<float> values;
    int mels = 0;
    int frames = 0;

    // `count` frames from frame `start` (fewer where the features end), zero-filled to [mels x 3000].
    std::vector<float> window(int start, int count = windowFrames) const;
};

LogMel logMelSpectrogram(const float* samples, std::size_t count, const std::vector<float>& filters, int mels);

} // namespace whisper
