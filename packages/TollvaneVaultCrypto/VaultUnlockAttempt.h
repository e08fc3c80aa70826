#pragma once
#include "packages/TollvaneVaultCrypto/VaultKDF.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace vaultcrypto {

// Whether a password opens a key file, and if not, whether the key file itself is at fault. Pure, but slow
// (Argon2id at the key file's parameters): callers run it off the main thread.
struct VaultUnlockAttempt {
    struct Outcome {
        enum class Case { unlocked, wrongPassword, malformedKeyFile };
        Case kind;
        tollvane::SecureBytes key; // unlocked: the 32-byte master key
        bool operator==(const Outcome&) const = default;
        static Outcome unlocked(tollvane::SecureBytes key) { return {Case::unlocked, std::move(key)}; }
        static Outcome wrongPassword() { return {Case::wrongPassword, {}}; }
        static Outcome malformedKeyFile() { return {Case::malformedKeyFile, {}}; }
    };

    // Authentication failure is a wrong password; every other failure (no envelope, cut, parameters outside the
    // floor, sealed directly, a key of another length) is a malformed key file.
    static Outcome password(QByteArrayView blob, QByteArrayView password, const VaultKDFFloor& floor);
    // No blob: malformed, without any key derivation.
    static Outcome resolve(const std::optional<QByteArray>& blob, QByteArrayView password, const VaultKDFFloor& floor);
};

} // namespace vaultcrypto
