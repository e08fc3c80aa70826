#include "diagnostics/SealedJsonLine.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QStringDecoder>

namespace tollvane {

using vaultcrypto::VaultLockState;

namespace {

std::optional<QByteArray> envelopeOf(const QByteArray& line)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(line));
    if (utf8.hasError())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !vaultcrypto::SealedSidecar::isSealed(*decoded))
        return std::nullopt;
    return *decoded;
}

} // namespace

std::optional<QByteArray> SealedJsonLine::encode(const QByteArray& json, const VaultLockState& state)
{
    switch (state.kind()) {
    case VaultLockState::Case::locked:
        return std::nullopt;
    case VaultLockState::Case::plaintext:
        return json;
    case VaultLockState::Case::unlocked:
        break;
    }
    auto envelope = vaultcrypto::VaultCryptoEnvelope::seal(json, *state.key());
    if (!envelope)
        return std::nullopt;
    return envelope.value().toBase64();
}

bool SealedJsonLine::isSealed(const QByteArray& line)
{
    return envelopeOf(line).has_value();
}

std::optional<QByteArray> SealedJsonLine::decode(const QByteArray& line, const VaultLockState& state)
{
    const auto envelope = envelopeOf(line);
    if (!envelope)
        return line;
    if (!state.key())
        return std::nullopt;
    auto opened = vaultcrypto::VaultCryptoEnvelope::open(*envelope, *state.key());
    if (!opened)
        return std::nullopt;
    return opened.value();
}

} // namespace tollvane
