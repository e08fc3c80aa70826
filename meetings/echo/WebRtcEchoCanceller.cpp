#include "meetings/echo/WebRtcEchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>

namespace tollvane {

namespace {

webrtc::StreamConfig mono()
{
    return webrtc::StreamConfig(WebRtcEchoCanceller::sampleRate, 1);
}

} // namespace

WebRtcEchoCanceller::WebRtcEchoCanceller(int referenceLeadMs)
    : m_referenceLeadMs(referenceLeadMs)
{
    webrtc::Config config;
    // The longer filter holds a room's reverberation; the canceller's own delay estimate follows the small moves of
    // the echo's delay that a sound server's buffering makes.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    m_processing.reset(webrtc::AudioProcessing::Create(config));
    webrtc::EchoCancellation* canceller = m_processing->echo_cancellation();
    canceller->enable_drift_compensation(false);
    // The middle level: the highest silences the user's voice over the far side more often still.
    canceller->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
    canceller->Enable(true);
    webrtc::ProcessingConfig streams;
    streams.input_stream() = mono();
    streams.output_stream() = mono();
    streams.reverse_input_stream() = mono();
    streams.reverse_output_stream() = mono();
    m_ready = m_processing->Initialize(streams) == webrtc::AudioProcessing::kNoError;
}

WebRtcEchoCanceller::~WebRtcEchoCanceller() = default;

void WebRtcEchoCanceller::cancel(std::span<const float> near, std::span<const float> far, std::span<float> out)
{
    float farFrame[frameSamples];
    float nearFrame[frameSamples];
    std::fill(std::begin(farFrame), std::end(farFrame), 0.0f);
    std::fill(std::begin(nearFrame), std::end(nearFrame), 0.0f);
    std::copy_n(far.begin(), std::min<size_t>(far.size(), frameSamples), farFrame);
    std::copy_n(near.begin(), std::min<size_t>(near.size(), frameSamples), nearFrame);
    float cleanedFrame[frameSamples];
    std::copy(std::begin(nearFrame), std::end(nearFrame), cleanedFrame);
    if (m_ready) {
        const float* farIn[] = {farFrame};
        float* farOut[] = {farFrame};
        const float* nearIn[] = {nearFrame};
        float* cleaned[] = {cleanedFrame};
        // A frame it refused is passed on as it was heard.
        if (m_processing->ProcessReverseStream(farIn, mono(), mono(), farOut) != webrtc::AudioProcessing::kNoError
            || m_processing->set_stream_delay_ms(m_referenceLeadMs) != webrtc::AudioProcessing::kNoError
            || m_processing->ProcessStream(nearIn, mono(), mono(), cleaned) != webrtc::AudioProcessing::kNoError)
            std::copy(std::begin(nearFrame), std::end(nearFrame), cleanedFrame);
    }
    std::copy_n(cleanedFrame, std::min<size_t>(out.size(), frameSamples), out.begin());
}

} // namespace tollvane
