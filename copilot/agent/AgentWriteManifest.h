#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace tollvane {

// One completed note change of the copilot's agent, and how to take it back.
struct AgentWriteRecord {
    enum class Kind { created, appended, edited, moved, renamed, retagged };
    struct Undo {
        enum class Case { removeCreatedFile, restoreBytes, restoreMove };
        Case kind = Case::removeCreatedFile;
        QByteArray bytes; // the note before the write
        QString originalRelativePath; // a move's path before it
        bool operator==(const Undo&) const = default;
        static Undo removeCreatedFile() { return {}; }
        static Undo restoreBytes(QByteArray bytes) { return {Case::restoreBytes, std::move(bytes), {}}; }
        static Undo restoreMove(QString original, QByteArray bytes)
        {
            return {Case::restoreMove, std::move(bytes), std::move(original)};
        }
    };

    QString id;
    QString relativePath; // after the write
    QString displayName;
    Kind kind = Kind::created;
    double at = 0;
    Undo undo;
    QString sessionID;
    // The digest of the note as the write left it: undo runs only while the file still holds exactly that.
    QByteArray writtenDigest;
    bool operator==(const AgentWriteRecord&) const = default;

    static QString raw(Kind kind);
    static QByteArray digest(QByteArrayView bytes);

    // Byte strings as Base64; "sessionID" reads as empty when absent, the undo as exactly one case name.
    QJsonObject toJSON() const;
    static std::optional<AgentWriteRecord> fromJSON(const QJsonObject& object);
};

// The identity of an AI writer as a note's frontmatter records it.
struct AgentWriter {
    // Trimmed; at most 32 of a-z, 0-9 and "-", else none.
    static std::optional<QString> slug(const std::optional<QString>& text);
    static QString displayName(const QString& slug);
};

struct AgentWriteManifest {
    enum class UndoAvailability { available, expired, undone, superseded };

    QList<AgentWriteRecord> records;
    QSet<QString> undoneIDs;
    bool operator==(const AgentWriteManifest&) const = default;

    std::optional<AgentWriteRecord> record(const QString& id) const;
    bool markUndone(const QString& id);
    QList<AgentWriteRecord> liveRecords() const;
    // A later live write changed the same note.
    bool isSuperseded(const QString& id) const;
    UndoAvailability undoAvailability(const QString& id) const;

    // {"records": [...], "undoneIDs": [...]}, both required.
    QJsonObject toJSON() const;
    static std::optional<AgentWriteManifest> fromJSON(const QJsonObject& object);
};

// The agent's writes of this process, kept in memory only, and their undo. Any thread; the lock is never held
// across a file operation.
class AgentWriteController {
public:
    // Moves the file away (the desktop's trash); true on success.
    using Remove = std::function<bool(const QString& path)>;
    // Puts `bytes` at the note `relativePath` of `root` only while the file there still holds `expectedDigest`, or,
    // given the empty digest, only where no note is; true when written.
    using Restore = std::function<bool(
        const QByteArray& bytes, const QString& root, const QString& relativePath, const QByteArray& expectedDigest)>;
    // The digest of the note at `path` as read now (under the vault's lock state), or none when unreadable or absent.
    using Digest = std::function<std::optional<QByteArray>(const QString& path)>;

    AgentWriteController(Remove remove = {}, Restore restore = {}, Digest digest = {});

    void setVaultRoot(const QString& root);
    std::optional<QString> vaultRoot() const;
    void append(const AgentWriteRecord& record);
    AgentWriteManifest manifest() const;

    // The manifest's answer, and "superseded" as well when the note no longer holds what the agent wrote (the
    // user edited it since), or a move's old path is taken again.
    AgentWriteManifest::UndoAvailability availability(const QString& id) const;
    // True when the write was reversed and marked undone; every refusal and failure is false and touches nothing.
    bool undo(const QString& id);
    // The same where an editor that has the note open takes part: what is typed there is written first and the
    // restored text becomes the editor's own, so the typing stays. Main thread.
    bool undoThroughEditor(const QString& id);

    static bool defaultRemove(const QString& path);
    static bool defaultRestore(
        const QByteArray& bytes, const QString& root, const QString& relativePath, const QByteArray& expectedDigest);
    static std::optional<QByteArray> defaultDigest(const QString& path);

private:
    bool holdsWrite(const AgentWriteRecord& record, const QString& root) const;

    mutable std::mutex m_lock;
    AgentWriteManifest m_stored;
    std::optional<QString> m_vaultRoot;
    Remove m_remove;
    Restore m_restore;
    Digest m_digest;
};

} // namespace tollvane
