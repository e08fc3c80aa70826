#include "dictation/recovery/WAVEncoder.h"

#include "dictation/recovery/AudioSpillStore.h"

#include <QtEndian>

namespace tollvane {

std::optional<QByteArray> WAVEncoder::encode(const QList<float>& samples, quint32 sampleRate)
{
    const qint64 n = samples.size();
    if (n >= (qint64(1) << 31) || sampleRate >= (quint32(1) << 31))
        return std::nullopt;
    QByteArray out(44 + 2 * n, Qt::Uninitialized);
    char* p = out.data();
    auto u32 = [&](qsizetype at, quint32 value) { qToLittleEndian<quint32>(value, p + at); };
    auto u16 = [&](qsizetype at, quint16 value) { qToLittleEndian<quint16>(value, p + at); };
    memcpy(p, "RIFF", 4);
    u32(4, quint32(36 + 2 * n));
    memcpy(p + 8, "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, 1);
    u32(24, sampleRate);
    u32(28, sampleRate * 2);
    u16(32, 2);
    u16(34, 16);
    memcpy(p + 36, "data", 4);
    u32(40, quint32(2 * n));
    for (qint64 i = 0; i < n; ++i)
        qToLittleEndian<qint16>(AudioSpillStore::toInt16(samples[i]), p + 44 + 2 * i);
    return out;
}

} // namespace tollvane
