#pragma once
#include <span>

namespace tollvane {

// An acoustic echo canceller over 16 kHz frames of `frame()` samples in [-1, 1]: the microphone as the near end, the
// reference, already delayed to about the echo's lag, as the far end. Not thread-safe: its owner serializes the calls.
class EchoCanceller {
public:
    virtual ~EchoCanceller() = default;
    virtual int frame() const = 0;
    virtual void cancel(std::span<const float> near, std::span<const float> far, std::span<float> out) = 0;
};

} // namespace tollvane
