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
};

} // namespace tollvane
