#pragma once
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace tollvane {

// AES-256-GCM with associated data, over OpenSSL 3. Stateless; any thread.
struct AesGcm {
    static constexpr qsizetype keyLength = 32;
    static constexpr qsizetype nonceLength = 12;
    static constexpr qsizetype tagLength = 16;

    // Detached form: writes plaintext.size() bytes to `ciphertext` (which may be the plaintext's own buffer)
    // and 16 bytes to `tag`. False when the key is not 32 bytes, the nonce not 12, or the cipher fails.
    static bool seal(const SecureBytes& key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext,
        char* ciphertext, char* tag);
    // False when the sizes are wrong or authentication fails; the output is then wiped, never half-trusted.
    static bool open(const SecureBytes& key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView ciphertext,
        QByteArrayView tag, char* plaintext);

    // Combined form: the 12-byte nonce, the ciphertext, the 16-byte tag. Each seal draws a fresh nonce.
    static std::optional<QByteArray> sealCombined(const SecureBytes& key, QByteArrayView plaintext, QByteArrayView aad);
    // None when the form is shorter than 28 bytes or does not open. The plaintext is held as a secret.
    static std::optional<SecureBytes> openCombined(const SecureBytes& key, QByteArrayView combined, QByteArrayView aad);
};

} // namespace tollvane
