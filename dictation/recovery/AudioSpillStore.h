#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The audio of a running dictation, "<session id>.pcm" beside its checkpoint: 16-bit little-endian samples,
// plain, or one sealed frame per append while an encrypted vault is unlocked (nothing while it is locked).
// Appends only ever add at the end. No lock and no queue: one writer per file. Refused identifiers are those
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
