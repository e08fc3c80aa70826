#pragma once
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace tollvane {

// Converts one stream of mono float samples from the device's rate to another rate with speexdsp. One
// resampler lives for a whole capture: its filter state carries over from buffer to buffer, so a buffer seam
// leaves no click in the output. Output is aligned with the input in time (the filter's start-up delay is
// skipped) and flush() drains the filter's tail, so no sample is lost at the end. Not thread-safe.
class StreamResampler {
public:
    explicit StreamResampler(int inputRate, int outputRate = 16000);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    int inputRate() const { return m_inputRate; }
    int outputRate() const { return m_outputRate; }
    bool isValid() const { return m_inputRate > 0 && m_outputRate > 0 && (m_state || m_inputRate == m_outputRate); }

    // Appends the resampled samples of `input` to `output`.
    void process(std::span<const float> input, std::vector<float>& output);
    // Appends what is still inside the filter; the resampler then starts afresh.
    void flush(std::vector<float>& output);

private:
    int m_inputRate;
    int m_outputRate;
    SpeexResamplerState_* m_state = nullptr; // null when the rates are equal: samples pass through
};

} // namespace tollvane
