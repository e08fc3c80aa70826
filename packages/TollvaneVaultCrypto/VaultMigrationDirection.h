#pragma once

namespace vaultcrypto {

// Which way a whole-vault conversion runs: sealing every note, or opening every note.
enum class VaultMigrationDirection { encrypt, decrypt };

// How a conversion run ended when it failed, as far as recovery cares.
enum class VaultMigrationFailureKind { interrupted, readFailed, writeFailed, cryptoFailed, conflictingTwins, other };

} // namespace vaultcrypto
