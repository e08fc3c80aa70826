#include "platform/audio/StreamResampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>

namespace tollvane {

StreamResampler::StreamResampler(int inputRate, int outputRate)
    : m_inputRate(inputRate)
    , m_outputRate(outputRate)
{
    if (inputRate <= 0 || outputRate <= 0 || inputRate == outputRate)
        return;
    int err = 0;
    // Desktop quality: speech loses nothing audible and one second of 48 kHz costs well under a millisecond.
    m_state = speex_resampler_init(
        1, spx_uint32_t(inputRate), spx_uint32_t(outputRate), SPEEX_RESAMPLER_QUALITY_DESKTOP, &err);
    if (err != RESAMPLER_ERR_SUCCESS) {
        m_state = nullptr;
        m_inputRate = 0;
        return;
    }
    speex_resampler_skip_zeros(m_state);
}

StreamResampler::~StreamResampler()
{
    if (m_state)
        speex_resampler_destroy(m_state);
}

void StreamResampler::process(std::span<const float> input, std::vector<float>& output)
{
    if (!m_state) {
        if (m_inputRate == m_outputRate)
            output.insert(output.end(), input.begin(), input.end());
        return;
    }
    const float* in = input.data();
    size_t left = input.size();
    while (left > 0) {
        const size_t room = left * size_t(m_outputRate) / size_t(m_inputRate) + 64;
        const size_t before = output.size();
        output.resize(before + room);
        spx_uint32_t inLen = spx_uint32_t(left);
        spx_uint32_t outLen = spx_uint32_t(room);
        speex_resampler_process_float(m_state, 0, in, &inLen, output.data() + before, &outLen);
        output.resize(before + outLen);
        in += inLen;
        left -= inLen;
        if (inLen == 0 && outLen == 0)
            break; // cannot happen with room to spare; guards against a stuck loop
    }
}

void StreamResampler::flush(std::vector<float>& output)
{
    if (!m_state)
        return;
    // The filter holds about input-latency samples; pushing that many zeros brings the last real ones out.
    // Only the output they stand for is kept, so the zeros themselves add no tail of silence.
    const int latencyIn = speex_resampler_get_input_latency(m_state);
    const int latencyOut = speex_resampler_get_output_latency(m_state);
    std::vector<float> zeros(size_t(latencyIn), 0.0f);
    std::vector<float> tail;
    process(zeros, tail);
    tail.resize(std::min(tail.size(), size_t(latencyOut)));
    output.insert(output.end(), tail.begin(), tail.end());
    speex_resampler_reset_mem(m_state);
    speex_resampler_skip_zeros(m_state);
}

} // namespace tollvane
