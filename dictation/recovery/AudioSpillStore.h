#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultMigrationDirection.h"
#include "platform/crypto/SecureBytes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The audio of a running dictation, "<session id>.pcm" beside its checkpoint (and of a meeting's lanes): 16-bit
// little-endian samples, plain, or sealed frames while an encrypted vault is unlocked (nothing while it is locked).
// A file is all plain or all frames: an append whose state disagrees with the file's form (a state taken before a
// turn-on or turn-off) takes the session's present state, once a conversion under way has ended; a plain spill met
// by a sealed append is sealed from its first sample. Appends only ever add at the end. One writer per file; the
// appends and the conversion of every spill in the process take one lock. Refused identifiers are those
// PartialStore refuses.
struct AudioSpillStore {
    QString dir;

    void begin(const QString& sessionID) const;
    // All the samples or none (0).
    qsizetype append(
        const QString& sessionID, const QList<float>& samples, const vaultcrypto::VaultLockState& state) const;
    qsizetype sampleCount(const QString& sessionID) const;
    QList<float> loadSamples(const QString& sessionID, qsizetype from, const vaultcrypto::VaultLockState& state) const;
    QStringList list() const;
    bool remove(const QString& sessionID) const;
    // Every spill of the folder in the direction's form from its first sample, a spill being written among them.
    // One that does not convert (a full disk, frames sealed under another key) stays as it is.
    void bringTo(vaultcrypto::VaultMigrationDirection direction, const SecureBytes& key,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard()) const;

    // The on-disk form of one sample: at or above 1 is 32767, anything else raised to at least -1, scaled by
    // 32767 and truncated toward zero (so -1 is -32767, never -32768).
    static qint16 toInt16(float sample);
    static float fromInt16(qint16 value) { return float(value) / 32767.0f; }

private:
    std::optional<QString> fileOf(const QString& sessionID) const;
};

// Which spill files have no checkpoint (and are not the running session's): those are swept.
struct AudioSpillPrune {
    struct Snapshot {
        QStringList spillSessionIDs;
        QStringList partialSessionIDs;
    };
    static QStringList orphaned(const Snapshot& snapshot, const std::optional<QString>& activeSessionID);
};

} // namespace tollvane
