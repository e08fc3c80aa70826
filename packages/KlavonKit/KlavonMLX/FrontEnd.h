#pragma once
#include "packages/ArrayKit/Array.h"

#include <vector>

namespace klavon {

// 16 kHz audio to the encoder's features: 128 normalized log-mel bins every 10 ms (25 ms Hann window in a
// 512-point frame, pre-emphasis 0.97, Slaney mel filters), normalized per bin over the window.
struct FrontEnd {
    static constexpr int sampleRate = 16000;
    static constexpr int fftSize = 512;
    static constexpr int windowLength = 400;
    static constexpr int hop = 160;
    static constexpr int melBins = 128;

    // 512 floats: the symmetric Hann window of 400 in the middle of the frame. Built once per process.
    static const std::vector<float>& window();
    // melBins x (fftSize / 2 + 1), row-major. Built once per process.
    static const std::vector<float>& melFilters();

    // n samples to [1, floor(n / 160) + 1, 128], bfloat16. Any thread.
    static arraykit::Array logMel(const std::vector<float>& samples);
    // The same frames before the per-bin normalization, as float: melBins rows of floor(n / 160) + 1 values.
    static std::vector<float> logMelBins(const std::vector<float>& samples);

    static std::vector<float> slaneyFilterbank(int sampleRate, int nFFT, int nMels);
};

} // namespace klavon
