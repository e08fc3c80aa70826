#pragma once
#include <QByteArrayView>

namespace vaultcrypto {

// The fixed labels of the vault's key derivations, chosen once. Every sealed file, every recovery phrase and
// every pairing hand-over depends on these exact bytes, on this machine and on the user's phone: they must never
// change. Golden-vector tests pin them.
struct VaultCryptoLabels {
    // HKDF info of the per-file key of a direct envelope.
    static constexpr char contentInfo[] = "tollvane.vault.file.v1";
    // HKDF info of the master key derived from the recovery seed.
    static constexpr char masterKeyInfo[] = "tollvane.vault.masterkey.v1";
    // HKDF info of the AES key derived from a pairing wrap key.
    static constexpr char pairingInfo[] = "tollvane.pair.v1";
    // Prefix of the hash behind the pairing fingerprint both screens show.
    static constexpr char pairingFingerprintLabel[] = "tollvane.pair.fingerprint.v1";

    static QByteArrayView view(const char* label) { return QByteArrayView(label, qstrlen(label)); }
};

static_assert(sizeof VaultCryptoLabels::contentInfo - 1 == 22);
static_assert(sizeof VaultCryptoLabels::masterKeyInfo - 1 == 27);
static_assert(sizeof VaultCryptoLabels::pairingInfo - 1 == 16);
static_assert(sizeof VaultCryptoLabels::pairingFingerprintLabel - 1 == 28);

} // namespace vaultcrypto
