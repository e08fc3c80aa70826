// Fuzz entry for the sealed envelope and the sidecar frames. An input starting with 'S' is a plaintext: it is sealed
// (as one envelope and as two appended frames) and must open to itself. Any other input is read as it stands, as an
// envelope, a blob and a framed sidecar, under one fixed key.
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace vaultcrypto;
using tollvane::fuzz::require;

namespace {

const tollvane::SecureBytes& fixedKey()
{
    static const tollvane::SecureBytes key(QByteArrayView("0123456789abcdef0123456789abcdef"));
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const VaultLockState unlocked = VaultLockState::unlocked(fixedKey());
    if (!bytes.isEmpty() && bytes[0] == 'S') {
        const QByteArrayView plaintext = bytes.sliced(1);
        const auto sealed = VaultCryptoEnvelope::seal(plaintext, fixedKey(), "fuzz-key");
        require(bool(sealed), "sealing succeeds");
        const auto opened = VaultCryptoEnvelope::open(sealed.value(), fixedKey());
        require(opened && opened.value() == plaintext, "an envelope opens to its plaintext");
        require(VaultCryptoEnvelope::metadata(sealed.value()).isOk(), "an envelope's header reads");
        const qsizetype half = plaintext.size() / 2;
        const auto first = SealedSidecar::sealFrame(plaintext.first(half), unlocked);
        const auto second = SealedSidecar::sealFrame(plaintext.sliced(half), unlocked);
        require(first.kind == SealedSidecar::WriteOutcome::Case::bytes && first.sealed, "a frame seals");
        const QByteArray file = first.bytes + second.bytes;
        require(SealedSidecar::openFrames(file, 0, unlocked) == plaintext, "frames open to their plaintext");
        require(
            SealedSidecar::openFrames(file, half, unlocked) == plaintext.sliced(half), "frames open from an offset");
        return 0;
    }
    (void)VaultCryptoEnvelope::metadata(bytes);
    (void)VaultCryptoEnvelope::open(bytes, fixedKey());
    (void)SealedSidecar::isSealed(bytes);
    if (SealedSidecar::isFramed(bytes)) {
        for (const auto& span : SealedSidecar::frameSpans(bytes)) {
            require(span.envelopeRange.lowerBound <= span.envelopeRange.upperBound
                    && span.envelopeRange.upperBound <= bytes.size(),
                "a frame lies inside the file");
        }
    }
    (void)SealedSidecar::openFrames(bytes, 0, unlocked);
    (void)SealedSidecar::openFrames(bytes, 0, VaultLockState::plaintext());
    (void)SealedSidecar::openBlob(bytes.toByteArray(), unlocked);
    (void)SealedSidecar::splitLines(bytes);
    (void)SealedSidecar::splitLinesKeepingBlanks(bytes);
    return 0;
}
