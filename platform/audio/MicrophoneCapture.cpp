#include "platform/audio/MicrophoneCapture.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

int MicrophoneCapture::sampleCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_samples.size());
}

std::vector<float> MicrophoneCapture::samples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

std::vector<float> MicrophoneCapture::slice(qsizetype from, qsizetype to) const
{
    std::lock_guard lock(m_mutex);
    const auto count = qsizetype(m_samples.size());
    const qsizetype lower = std::clamp<qsizetype>(from, 0, count);
    const qsizetype upper = std::min(to, count);
    if (lower >= upper)
        return {};
    return {m_samples.begin() + lower, m_samples.begin() + upper};
}

std::vector<float> MicrophoneCapture::relativeEnergy() const
{
    std::lock_guard lock(m_mutex);
    return m_energy;
}

void MicrophoneCapture::replaceSamples(std::vector<float> samples, std::vector<float> energy)
{
    std::lock_guard lock(m_mutex);
    m_samples = std::move(samples);
    m_energy = std::move(energy);
}

void MicrophoneCapture::processBuffer(std::span<const float> buffer)
{
    if (buffer.empty())
        return;
    const float energy = relativeEnergyOf(buffer);
    std::lock_guard lock(m_mutex);
    m_samples.insert(m_samples.end(), buffer.begin(), buffer.end());
    m_energy.push_back(energy);
}

std::optional<MicrophoneError> MicrophoneCapture::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

float MicrophoneCapture::relativeEnergyOf(std::span<const float> buffer)
{
    if (buffer.empty())
        return 0;
    double sum = 0;
    for (float s : buffer)
        sum += double(s) * s;
    const double rms = std::sqrt(sum / double(buffer.size()));
    if (rms <= 1e-3) // -60 dBFS
        return 0;
    const double db = 20.0 * std::log10(rms);
    return float(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
}

void MicrophoneCapture::clearRecording()
{
    std::lock_guard lock(m_mutex);
    m_samples.clear();
    m_energy.clear();
    m_lastError.reset();
}

void MicrophoneCapture::setLastError(const MicrophoneError& error)
{
    std::lock_guard lock(m_mutex);
    m_lastError = error;
}

} // namespace tollvane
