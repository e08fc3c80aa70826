#include "meetings/lane/AudioResampler.h"

#include <cstdint>
#include <limits>

namespace tollvane {

AudioResampler::Converter::Converter(int inputRate, int channels)
    : m_channels(channels)
    , m_resampler(inputRate, whisperRate)
{
}

bool AudioResampler::appendWhisper(std::span<const float> interleaved, Converter& converter, std::vector<float>& output)
{
    if (!converter.isValid())
        return false;
    const size_t frames = interleaved.size() / size_t(converter.m_channels);
    // The output of one buffer must fit a 32-bit frame count; checked in floating point so a huge input cannot
    // wrap the product.
    const double capacity = double(whisperRate) / converter.inputRate() * double(frames) + 1024.0;
    if (capacity > double(std::numeric_limits<int32_t>::max()))
        return false;
    if (converter.m_channels == 1) {
        converter.m_resampler.process(interleaved.first(frames), output);
        return true;
    }
    converter.m_mono.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        converter.m_mono[i] = 0.5f * (interleaved[2 * i] + interleaved[2 * i + 1]);
    converter.m_resampler.process(converter.m_mono, output);
    return true;
}

std::optional<std::vector<float>> AudioResampler::toWhisper(std::span<const float> interleaved, Converter& converter)
{
    std::vector<float> out;
    if (!appendWhisper(interleaved, converter, out))
        return std::nullopt;
    return out;
}

} // namespace tollvane
