#pragma once
#include "vault/VaultDoc.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tollvane {

// The note open in the window, handed to a turn.
struct CopilotPageContext {
    QString relativePath;
    QString displayName;
    QString body;
    bool operator==(const CopilotPageContext&) const = default;
};

// Whether the window's copilot may send. No panel offers a turn yet, so it refuses.
struct CopilotSendGate {
    enum class Verdict { send, surfaceOff };
    static Verdict verdict() { return Verdict::surfaceOff; }
};

// Resolves the note links of copilot answers: by vault-relative path, and by a note name only one note has.
struct CopilotNoteIndex {
    struct Entry {
        QString id;
        QString relativePath;
    };
    QHash<QString, QString> idByPath; // the first entry of a path wins
    QHash<QString, QString> pathByUniqueName;

    CopilotNoteIndex() = default;
    explicit CopilotNoteIndex(const QList<Entry>& entries);
    static const CopilotNoteIndex& empty();
    // The entries of the notes under the root (id: the note's path).
    static QList<Entry> entries(const VaultDocs& docs, const std::optional<QString>& root);
    static CopilotNoteIndex build(const VaultDocs& docs, const std::optional<QString>& root)
    {
        return CopilotNoteIndex(entries(docs, root));
    }
    std::optional<QString> uniqueNote(const QString& name) const;
    bool operator==(const CopilotNoteIndex&) const = default;
};

// Built once per (generation, root), on the calling thread; repeated requests for the same pair cost nothing.
class CopilotNoteIndexMemo {
public:
    const CopilotNoteIndex& index(const VaultDocs& docs, qint64 generation, const std::optional<QString>& root);
    int builds() const { return m_builds; }

private:
    std::optional<std::pair<qint64, std::optional<QString>>> m_key;
    CopilotNoteIndex m_index;
    int m_builds = 0;
};

// How the copilot panel's views reach the window's notes: whether a note is at a vault-relative path, which note
// a name means when only one note has it, and opening a note (nothing when no note is there). Main thread. The
// defaults know no note.
struct CopilotNoteRouter {
    std::function<bool(const QString& relativePath)> isKnownNote = [](const QString&) { return false; };
    std::function<std::optional<QString>(const QString& name)> uniqueNote
        = [](const QString&) { return std::optional<QString>(); };
    std::function<void(const QString& relativePath)> open = [](const QString&) {};
};

// The same index built off the main thread for each new state of the note list, the newest installed on the main
// thread; current() builds on the spot when the background build has not arrived. Main thread only.
class CopilotNoteIndexCache : public std::enable_shared_from_this<CopilotNoteIndexCache> {
public:
    using Work = std::function<void()>;
    using Snapshot = std::function<QList<CopilotNoteIndex::Entry>()>; // any thread
    struct Key {
        qint64 generation = 0;
        std::optional<QString> root;
        bool operator==(const Key&) const = default;
    };

    // Defaults: the shared thread pool, and the main loop.
    static std::shared_ptr<CopilotNoteIndexCache> make(
        std::function<void(Work)> schedule = {}, std::function<void(Work)> deliver = {});

    void request(qint64 generation, const std::optional<QString>& root, Snapshot snapshot);
    const CopilotNoteIndex& current();

    int buildCount() const { return m_buildCount; }
    int syncFoldCount() const { return m_syncFoldCount; }
    int droppedCount() const { return m_droppedCount; }

private:
    CopilotNoteIndexCache() = default;
    void install(const CopilotNoteIndex& index, const Key& key);

    std::function<void(Work)> m_schedule;
    std::function<void(Work)> m_deliver;
    std::optional<Key> m_key;
    std::optional<Key> m_requested;
    CopilotNoteIndex m_index;
    Snapshot m_pending;
    int m_buildCount = 0;
    int m_syncFoldCount = 0;
    int m_droppedCount = 0;
};

// Which notes an AI agent wrote: note path -> the agent's display name, from `createdBy`.
struct AgentProvenance {
    static const QHash<QString, QString>& knownNames();
    static QHash<QString, QString> agentIndex(const VaultDocs& docs);
};

} // namespace tollvane
