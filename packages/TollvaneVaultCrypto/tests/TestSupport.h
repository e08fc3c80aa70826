#pragma once
#include "packages/TollvaneVaultCrypto/Argon2.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <ostream>

namespace vaultcrypto {

// Readable failures in test messages.
inline void PrintTo(const VaultCryptoEnvelope::Failure& f, std::ostream* os)
{
    *os << "Failure(" << int(f.code) << ", " << f.value << ", {" << f.params.memoryKiB << ", " << f.params.iterations
        << ", " << int(f.params.parallelism) << "})";
}
inline void PrintTo(const Argon2::Failure& f, std::ostream* os)
{
    *os << "Argon2::Failure(" << int(f.code) << ", " << f.value << ")";
}

namespace test {

// Cheap Argon2 costs for tests; production keeps its own floor.
constexpr VaultKDFFloor kTestFloor {8, 1, 1, 1u << 20, 10, 4};
constexpr VaultKDFParams kTestParams {64, 1, 1};

inline tollvane::SecureBytes keyOf(int first, int length = 32)
{
    QByteArray b;
    for (int i = 0; i < length; ++i)
        b.append(char(first + i));
    return tollvane::SecureBytes(b);
}

} // namespace test
} // namespace vaultcrypto
