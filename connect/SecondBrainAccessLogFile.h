#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultMigrationDirection.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The agents' door log on disk, "second-brain-door-access-log.json" in the application-support folder. While the
// vault is plain it is a JSON array of entry objects, the form earlier versions wrote and read; while the vault is
// encrypted it holds one entry a line, each line the Base64 of its own sealed envelope (SealedJsonLine), so a line
// the state cannot open (the vault locked, another vault's key) is carried as it stands while the others are read
// and added to. A file that carries such a line keeps one entry a line, plain or sealed, while the vault is plain.
// Pure but for bringTo; any thread.
struct SecondBrainAccessLogFile {
    static constexpr const char* fileName = "second-brain-door-access-log.json";
    struct Line {
        QByteArray raw; // as on disk: an entry's JSON object, or a sealed line
        std::optional<QByteArray> json; // the entry's JSON object, when the state reads it
        bool operator==(const Line&) const = default;
    };

    static QString defaultPath();
    // The lines of the file, oldest first; none when it is neither such an array nor such lines.
    static std::optional<QList<Line>> decode(const QByteArray& bytes, const vaultcrypto::VaultLockState& state);
    // The file in the state's form; none while the vault is locked or when an entry cannot be sealed.
    static std::optional<QByteArray> encode(const QList<Line>& lines, const vaultcrypto::VaultLockState& state);
    // The turn-on's and the turn-off's conversion of the file at `path`, atomic; a file that does not decode, or
    // cannot be written, stays as it is for the next run.
    static void bringTo(const QString& path, vaultcrypto::VaultMigrationDirection direction, const SecureBytes& key,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard());
};

} // namespace tollvane
