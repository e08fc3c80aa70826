#pragma once
#include <QByteArray>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// One line of a JSON Lines store that follows the vault's lock state: the plain JSON while the vault is not
// encrypted, the standard Base64 text of a sealed envelope of it while the vault is unlocked. Pure; any thread. A
// sealed line goes to disk under the vault's seal gate with the state it was sealed with (VaultSealGate::write).
struct SealedJsonLine {
    // The line without its line feed; nothing while locked or when sealing fails.
    static std::optional<QByteArray> encode(const QByteArray& json, const vaultcrypto::VaultLockState& state);
    // Base64 text that decodes to an envelope (at least 28 bytes starting with the magic).
    static bool isSealed(const QByteArray& line);
    // The JSON text of a line: a plain line as it stands; a sealed one opened with the state's key. Nothing for
    // a sealed line without a key or one that does not open.
    static std::optional<QByteArray> decode(const QByteArray& line, const vaultcrypto::VaultLockState& state);
};

} // namespace tollvane
