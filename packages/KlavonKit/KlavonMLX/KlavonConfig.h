#pragma once
#include <cstdint>
#include <vector>

namespace klavon {

// The dimensions of the in-house model, in one value. The model that ships uses `standard()`; every
// part of the package reads its sizes from here, so a smaller model (fewer blocks, a narrower width, a
// small vocabulary) runs through the same code. The front end's sizes (16 kHz, 128 mel bins) are fixed.
struct KlavonConfig {
    std::int64_t encoderWidth = 1024;
    std::int64_t blocks = 24;
    std::int64_t heads = 8; // head width = encoderWidth / heads
    std::int64_t subsamplingChannels = 256;
    std::int64_t convKernel = 9; // the depthwise convolution over time, padded to keep the length
    std::int64_t predictionWidth = 640;
    std::int64_t lstmLayers = 2;
    std::int64_t vocabularySize = 8192; // the blank is token vocabularySize
    std::vector<std::int64_t> durations {0, 1, 2, 3, 4}; // encoder frames
    std::int64_t maxSymbolsPerFrame = 10;

    static const KlavonConfig& standard();

    std::int64_t headWidth() const { return encoderWidth / heads; }
    std::int64_t blank() const { return vocabularySize; }
    // Token logits (pieces and the blank), then one logit per duration.
    std::int64_t jointOutputs() const { return vocabularySize + 1 + std::int64_t(durations.size()); }
};

} // namespace klavon
