#pragma once
#include <QByteArray>
#include <QList>
#include <optional>

namespace tollvane {

// 16-bit mono PCM WAV of capture samples, converted as the spill files convert them.
struct WAVEncoder {
    // Nothing for 2^31 samples or more, or a rate of 2^31 or more: the header's 32-bit sizes would overflow.
    static std::optional<QByteArray> encode(const QList<float>& samples, quint32 sampleRate);
};

} // namespace tollvane
