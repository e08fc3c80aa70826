#pragma once
#include "platform/crypto/SecureBytes.h"

#include <QByteArrayView>

namespace tollvane {

// HKDF with SHA-256 (RFC 5869), over OpenSSL 3. Stateless; any thread.
struct Hkdf {
    static constexpr qsizetype maxOutputLength = 255 * 32;

    // An empty salt is the standard's hash-length string of zeros. An output length outside 1 to 8160 is a
    // caller error, and a failure of the library itself an unrecoverable fault: both stop the process.
    static SecureBytes sha256(
        QByteArrayView inputKeyMaterial, QByteArrayView salt, QByteArrayView info, qsizetype outputLength);
    // Without salt.
    static SecureBytes sha256(QByteArrayView inputKeyMaterial, QByteArrayView info, qsizetype outputLength)
    {
        return sha256(inputKeyMaterial, {}, info, outputLength);
    }
};

} // namespace tollvane
