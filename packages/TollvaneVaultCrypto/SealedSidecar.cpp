#include "packages/TollvaneVaultCrypto/SealedSidecar.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QtEndian>
#include <cstring>

namespace vaultcrypto {

bool SealedSidecar::isSealed(QByteArrayView bytes)
{
    return bytes.size() >= VaultCryptoEnvelope::headerPrefixLength
        && std::memcmp(bytes.data(), VaultCryptoEnvelope::magic, VaultCryptoEnvelope::magicLength) == 0;
}

bool SealedSidecar::isFramed(QByteArrayView bytes)
{
    return bytes.size() >= lengthPrefix + 1 && isSealed(bytes.sliced(lengthPrefix));
}

SealedSidecar::WriteOutcome SealedSidecar::sealFrame(QByteArrayView plaintext, const VaultLockState& state)
{
    switch (state.kind()) {
    case VaultLockState::Case::locked:
        return WriteOutcome::refusedLocked();
    case VaultLockState::Case::plaintext:
        return WriteOutcome::data(plaintext.toByteArray(), false);
    case VaultLockState::Case::unlocked:
        break;
    }
    auto envelope = VaultCryptoEnvelope::seal(plaintext, *state.key());
    if (!envelope || qint64(envelope.value().size()) > qint64(UINT32_MAX))
        return WriteOutcome::failed();
    const QByteArray& e = envelope.value();
    QByteArray frame(lengthPrefix + e.size(), Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(e.size()), frame.data());
    std::memcpy(frame.data() + lengthPrefix, e.constData(), std::size_t(e.size()));
    return WriteOutcome::data(std::move(frame), true);
}

QList<SealedSidecar::FrameSpan> SealedSidecar::frameSpans(QByteArrayView bytes)
{
    QList<FrameSpan> spans;
    const qint64 count = bytes.size();
    qint64 cursor = 0;
    while (count >= cursor + lengthPrefix) {
        const qint64 length = qFromBigEndian<quint32>(bytes.data() + cursor);
        const qint64 start = cursor + lengthPrefix, end = start + length;
        if (length == 0 || end > count)
            break;
        auto meta = VaultCryptoEnvelope::metadata(bytes.sliced(start, length));
        if (!meta || meta.value().ciphertextLength < VaultCryptoEnvelope::tagLength)
            break;
        spans.append({{start, end}, meta.value().ciphertextLength - VaultCryptoEnvelope::tagLength});
        cursor = end;
    }
    return spans;
}

QByteArray SealedSidecar::openFrames(QByteArrayView bytes, qint64 fromPlaintextOffset, const VaultLockState& state)
{
    const tollvane::SecureBytes* key = state.key();
    if (!key)
        return {};
    QByteArray out;
    qint64 position = 0;
    for (const FrameSpan& span : frameSpans(bytes)) {
        const qint64 frameEnd = position + span.plaintextLength;
        if (fromPlaintextOffset >= frameEnd) {
            position = frameEnd;
            continue;
        }
        const qint64 start = span.envelopeRange.lowerBound;
        auto opened = VaultCryptoEnvelope::open(bytes.sliced(start, span.envelopeRange.upperBound - start), *key);
        if (!opened)
            return out;
        const QByteArray& plain = opened.value();
        out.append(position >= fromPlaintextOffset ? QByteArrayView(plain)
                                                   : QByteArrayView(plain).sliced(fromPlaintextOffset - position));
        position = frameEnd;
    }
    return out;
}

std::optional<QByteArray> SealedSidecar::openBlob(const std::optional<QByteArray>& bytes, const VaultLockState& state)
{
    if (!bytes)
        return std::nullopt;
    if (!isSealed(*bytes))
        return bytes;
    const tollvane::SecureBytes* key = state.key();
    if (!key)
        return std::nullopt;
    auto opened = VaultCryptoEnvelope::open(*bytes, *key);
    if (!opened)
        return std::nullopt;
    return std::move(opened).value();
}

QList<QByteArray> SealedSidecar::splitLines(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    for (QByteArray& line : splitLinesKeepingBlanks(bytes)) {
        if (!line.isEmpty())
            lines.append(std::move(line));
    }
    return lines;
}

QList<QByteArray> SealedSidecar::splitLinesKeepingBlanks(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    if (bytes.isEmpty())
        return lines;
    qsizetype start = 0;
    while (true) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0) {
            lines.append(bytes.sliced(start).toByteArray());
            break;
        }
        lines.append(bytes.sliced(start, lf - start).toByteArray());
        start = lf + 1;
    }
    // A trailing line feed leaves one empty piece; only that one goes.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace vaultcrypto
