#pragma once
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>

namespace tollvane {

// The system's cryptographically secure random source. It cannot fail quietly: when it cannot deliver,
// the process stops, so no salt, nonce or key is ever used with unfilled bytes.
struct SecureRandom {
    static void fill(void* out, qsizetype count);
    // Public random bytes (salts, nonces).
    static QByteArray bytes(qsizetype count);
    // Secret random bytes (seeds, keys), from the private generator and held in wiping memory.
    static SecureBytes secretBytes(qsizetype count);
    // From the private generator, for a caller that can give up instead (a pairing code not made): false when the
    // source could not deliver, and the buffer is then wiped.
    static bool tryFillSecret(void* out, qsizetype count);
};

} // namespace tollvane
