#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The transcript of a running meeting and what is needed to make it a note later, kept on disk against a crash.
struct MeetingCheckpoint {
    QString meetingStartedAtISO;
    QString lastUpdatedISO;
    QString transcript; // one line per transcript line
    QString sourceSlug;
    QString sessionID;
    std::optional<QString> templateID;
    // How many samples of each lane's audio spill the transcript covers; none: it covers the whole meeting.
    std::optional<qint64> micSamplesCovered;
    std::optional<qint64> systemSamplesCovered;

    bool operator==(const MeetingCheckpoint&) const = default;

    // Compact JSON, "templateID" and the covered counts left out when absent. The transcript value is sealed (Base64 of
    // one envelope) while an encrypted vault is unlocked; nothing while it is locked.
    static std::optional<QByteArray> encode(
        const MeetingCheckpoint& checkpoint, const vaultcrypto::VaultLockState& state);
    // Nothing when a required key is missing or not text, or a sealed transcript cannot be opened.
    static std::optional<MeetingCheckpoint> decode(const QByteArray& bytes, const vaultcrypto::VaultLockState& state);
    // The session a checkpoint file belongs to, readable without the vault's key; empty when it does not decode.
    static QString sessionOf(const QByteArray& bytes);
};

// The one checkpoint file of the application. A checkpoint of another session that recovery has not taken yet is
// never overwritten or deleted by this session: it is moved aside ("meeting-checkpoint-<session>.json") for
// recovery to find.
struct MeetingCheckpointStore {
    QString url;

    static QString defaultURL();

    // Atomic replace of the file, owner-only; a failure is logged and the earlier file stays. False when nothing was
    // written (failure, or a locked vault).
    bool write(const MeetingCheckpoint& checkpoint, const vaultcrypto::VaultLockState& state) const;
    // Deletes the file when it belongs to `sessionID`; another session's checkpoint stays for recovery.
    void clear(const QString& sessionID) const;
    // Deletes the file whatever it holds (recovery, once it made the note).
    void forceClear() const;
    // Checkpoints of other sessions moved aside, for recovery.
    QStringList asideFiles() const;
    // Every file recovery has to look at: the current checkpoint when there is one, then those kept aside.
    QStringList recoverableFiles() const;
    // The checkpoint file of `sessionID`, the current one or one kept aside; nothing when no file holds it.
    std::optional<QString> fileFor(const QString& sessionID) const;
    // Deletes one of `recoverableFiles()` once recovery made its note; any other path is left alone.
    void remove(const QString& path) const;
    // The session a checkpoint file belongs to, readable while the vault is locked; empty when it does not decode.
    static QString sessionOfFile(const QString& path);
    static std::optional<MeetingCheckpoint> read(const QString& path, const vaultcrypto::VaultLockState& state);
};

} // namespace tollvane
