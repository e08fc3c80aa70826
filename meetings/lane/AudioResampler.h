#pragma once
#include "platform/audio/StreamResampler.h"

#include <optional>
#include <span>
#include <vector>

namespace tollvane {

// The recognizers' format is 16 kHz mono 32-bit float; a sample count becomes seconds by dividing by whisperRate.
struct AudioResampler {
    static constexpr int whisperRate = 16000;

    // One lane's conversion from a device format (any rate, 1 or 2 interleaved channels) to the recognizers'
    // format. It lives for one capture so the filter state runs on from buffer to buffer. One thread at a time.
    class Converter {
    public:
        Converter(int inputRate, int channels);
        int inputRate() const { return m_resampler.inputRate(); }
        int channels() const { return m_channels; }
        // Healthy when the rate can be resampled and the device has 1 or 2 channels.
        bool isValid() const { return m_resampler.isValid() && (m_channels == 1 || m_channels == 2); }

    private:
        friend struct AudioResampler;
        int m_channels;
        StreamResampler m_resampler;
        std::vector<float> m_mono; // scratch for the downmix, kept to spare an allocation per buffer
    };

    // Converts one captured buffer of interleaved frames; nothing when the converter is not valid or the output
    // size would not fit a 32-bit frame count. The result may be empty while the filter fills.
    static std::optional<std::vector<float>> toWhisper(std::span<const float> interleaved, Converter& converter);
    // The same, appending to `output`; false (and nothing appended) on failure.
    static bool appendWhisper(std::span<const float> interleaved, Converter& converter, std::vector<float>& output);
};

} // namespace tollvane
