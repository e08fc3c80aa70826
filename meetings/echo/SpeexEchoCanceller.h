#pragma once
#include "meetings/echo/EchoCanceller.h"

#include <cstdint>
#include <span>
#include <vector>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace tollvane {

// Owns one speexdsp echo state (and, with residual suppression on, a preprocessor bound to it).
class SpeexEchoCanceller final : public EchoCanceller {
public:
    SpeexEchoCanceller(int frame, int filterLength, int32_t sampleRate, bool residualSuppression,
        int32_t echoSuppressDB, int32_t echoSuppressActiveDB);
    ~SpeexEchoCanceller() override;
    SpeexEchoCanceller(const SpeexEchoCanceller&) = delete;
    SpeexEchoCanceller& operator=(const SpeexEchoCanceller&) = delete;

    int frame() const override { return m_frame; }
    void cancel(std::span<const float> near, std::span<const float> far, std::span<float> out) override;

    // Samples times 32768, rounded, clamped to 16 bits; positions past the input stay 0.
    static std::vector<int16_t> floatToInt16(std::span<const float> samples, size_t offset, size_t count);

private:
    int m_frame;
    int m_filterLength;
    int32_t m_sampleRate;
    bool m_residualSuppression;
    int32_t m_echoSuppressDB;
    int32_t m_echoSuppressActiveDB;
    SpeexEchoState_* m_echoState = nullptr;
    SpeexPreprocessState_* m_preprocess = nullptr;
};

} // namespace tollvane
