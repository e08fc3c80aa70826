#pragma once
#include "meetings/echo/EchoCanceller.h"

#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace tollvane {

// WebRTC's audio processing with its echo canceller alone (the adaptive filter and the residual echo suppression
// after it), over 10 ms frames at 16 kHz. The reference comes delayed to `referenceLeadMs` before the echo.
class WebRtcEchoCanceller final : public EchoCanceller {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = sampleRate / 100;

    explicit WebRtcEchoCanceller(int referenceLeadMs);
    ~WebRtcEchoCanceller() override;
    WebRtcEchoCanceller(const WebRtcEchoCanceller&) = delete;
    WebRtcEchoCanceller& operator=(const WebRtcEchoCanceller&) = delete;

    int frame() const override { return frameSamples; }
    void cancel(std::span<const float> near, std::span<const float> far, std::span<float> out) override;

private:
    std::unique_ptr<webrtc::AudioProcessing> m_processing;
    int m_referenceLeadMs;
    bool m_ready = false; // the processing was made and took the streams: otherwise the microphone passes through
};

} // namespace tollvane
