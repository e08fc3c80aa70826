#include "platform/recognizer/ChannelEstimate.h"

namespace tollvane {

ChannelEstimate::ChannelEstimate(fe_t* fe)
    : m_fe(fe)
    , m_width(fe_get_output_size(fe))
    , m_block(size_t(kBlockFrames) * size_t(m_width))
    , m_sum(size_t(m_width), 0.0)
{
    for (int f = 0; f < kBlockFrames; ++f)
        m_rows[size_t(f)] = m_block.data() + size_t(f) * size_t(m_width);
    fe_start_stream(m_fe);
    m_open = fe_start_utt(m_fe) >= 0;
}

void ChannelEstimate::add(std::span<const int16> pcm)
{
    const int16* at = pcm.data();
    size_t left = pcm.size();
    while (m_open && left > 0) {
        int32 frames = kBlockFrames;
        if (fe_process_frames(m_fe, &at, &left, m_rows.data(), &frames, nullptr) < 0 || frames == 0)
            break;
        count(frames);
    }
}

std::optional<std::vector<mfcc_t>> ChannelEstimate::finish()
{
    if (m_open) {
        int32 last = 0;
        fe_end_utt(m_fe, m_rows[0], &last);
        count(last);
        m_open = false;
    }
    if (m_counted == 0)
        return std::nullopt;
    std::vector<mfcc_t> mean(static_cast<size_t>(m_width));
    for (int k = 0; k < m_width; ++k)
        mean[size_t(k)] = mfcc_t(m_sum[size_t(k)] / m_counted);
    return mean;
}

void ChannelEstimate::count(int frames)
{
    for (int f = 0; f < frames; ++f) {
        const mfcc_t* cep = m_rows[size_t(f)];
        if (cep[0] < 0)
            continue;
        for (int k = 0; k < m_width; ++k)
            m_sum[size_t(k)] += double(cep[k]);
        ++m_counted;
    }
}

} // namespace tollvane
