#include "meetings/echo/SpeexEchoCanceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>

namespace tollvane {

SpeexEchoCanceller::SpeexEchoCanceller(int frame, int filterLength, int32_t sampleRate, bool residualSuppression,
    int32_t echoSuppressDB, int32_t echoSuppressActiveDB)
    : m_frame(frame)
    , m_filterLength(filterLength)
    , m_sampleRate(sampleRate)
    , m_residualSuppression(residualSuppression)
    , m_echoSuppressDB(echoSuppressDB)
    , m_echoSuppressActiveDB(echoSuppressActiveDB)
{
    m_echoState = speex_echo_state_init(m_frame, m_filterLength);
    speex_echo_ctl(m_echoState, SPEEX_ECHO_SET_SAMPLING_RATE, &m_sampleRate);
    if (m_residualSuppression) {
        m_preprocess = speex_preprocess_state_init(m_frame, m_sampleRate);
        speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echoState);
        speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &m_echoSuppressDB);
        speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &m_echoSuppressActiveDB);
    }
}

SpeexEchoCanceller::~SpeexEchoCanceller()
{
    if (m_preprocess)
        speex_preprocess_state_destroy(m_preprocess);
    if (m_echoState)
        speex_echo_state_destroy(m_echoState);
}

void SpeexEchoCanceller::cancel(std::span<const float> near, std::span<const float> far, std::span<float> out)
{
    const std::vector<int16_t> nearFrame = floatToInt16(near, 0, size_t(m_frame));
    const std::vector<int16_t> farFrame = floatToInt16(far, 0, size_t(m_frame));
    std::vector<int16_t> cancelled(size_t(m_frame), 0);
    speex_echo_cancellation(m_echoState, nearFrame.data(), farFrame.data(), cancelled.data());
    if (m_preprocess)
        speex_preprocess_run(m_preprocess, cancelled.data());
    for (size_t i = 0; i < out.size() && i < cancelled.size(); ++i)
        out[i] = float(cancelled[i]) / 32768.0f;
}

std::vector<int16_t> SpeexEchoCanceller::floatToInt16(std::span<const float> samples, size_t offset, size_t count)
{
    std::vector<int16_t> out(count, 0);
    for (size_t i = 0; i < count && offset + i < samples.size(); ++i) {
        const double scaled = std::round(double(samples[offset + i]) * 32768.0);
        out[i] = int16_t(std::clamp(scaled, -32768.0, 32767.0));
    }
    return out;
}

} // namespace tollvane
