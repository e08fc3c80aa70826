#pragma once
#include "copilot/panel/CopilotSession.h"
#include "copilot/panel/CopilotSessionStore.h"

#include <QList>
#include <QObject>
#include <QTimeZone>
#include <memory>
#include <optional>

namespace tollvane {

// Pure list functions of the shelf and the history list.
struct CopilotSessionList {
    struct Day {
        double start = 0; // local midnight, seconds since 2001-01-01 UTC
        QList<CopilotSession> sessions; // newest first
        bool operator==(const Day&) const = default;
    };
    static QList<CopilotSession> removing(const QString& id, const QList<CopilotSession>& list);
    // A chat without rows is removed; a stored one keeps its place; a new one goes first.
    static QList<CopilotSession> parking(const CopilotSession& session, const QList<CopilotSession>& list);
    // Chats with rows by local day of their last update, newest day first; ties by id.
    static QList<Day> days(const QList<CopilotSession>& sessions, const QTimeZone& zone = QTimeZone::systemTimeZone());
    // Local midnight of the day holding `at`, both in seconds since 2001-01-01 UTC.
    static double startOfDay(double at, const QTimeZone& zone);
};

class CopilotSessionWriter;

// The stored chats of one vault, saved whole after every change. A document that did not load is never written
// over: one sealed while the vault is locked waits for the key (changes meanwhile stay in memory and are merged in
// when it opens); one sealed with a key the session does not hold (the vault's encryption turned off with the file
// left sealed) is kept beside and merged in whenever a key that opens it is held; a damaged one is set aside under a
// dated name, which History says once. What the store offers to take in (its kept documents, the file every vault
// shared before) is merged under the list and dropped once the stored list holds it. Saving takes a copy of the list
// on the main thread; encoding, sealing and the atomic write run on one serial worker, where the latest list wins.
// Main thread.
class CopilotSessionShelf : public QObject {
    Q_OBJECT
public:
    explicit CopilotSessionShelf(CopilotSessionStore store = CopilotSessionStore::ephemeral(), QObject* parent = nullptr);
    ~CopilotSessionShelf() override;

    // Replaces the store and loads the chats from it.
    void attach(CopilotSessionStore store);
    // The vault's lock state was decided again (an unlock, encryption turned on): a document that waited for the
    // key is read and merged with what was parked meanwhile, and the list is written again, so a plain file is
    // sealed as soon as the vault can seal it.
    void vaultResolved();
    // Waits until the worker has written everything handed to it.
    void flush();
    // Whether a chat given now is kept (the store can write it).
    bool keepsChats() const { return m_store.keeps(); }
    // True while a stored document that did not open keeps saves in memory.
    bool isHoldingSaves() const { return m_waitsForKey || m_blocked; }
    // The name a damaged document was set aside under, until the user has seen it said.
    const std::optional<QString>& setAsideName() const { return m_setAsideName; }
    void setAsideSeen();

    const QList<CopilotSession>& sessions() const { return m_sessions; }
    std::optional<CopilotSession> session(const QString& id) const;
    void park(const CopilotSession& session);
    void rename(const QString& id, const QString& name);
    void setArchived(bool archived, const QString& id);

    // The chat the history list asked to delete and the user has not confirmed yet.
    std::optional<QString> pendingDeletionID;
    void setPendingDeletion(const std::optional<QString>& id);
    // Deletes the pending chat; returns its id, or none when nothing was pending.
    std::optional<QString> confirmDelete();

signals:
    void changed();

private:
    void load();
    void save();
    // Sets the stored document aside as damaged; false when it is still there.
    bool setAsideDamaged();
    // Merges the documents the store offers to take in under the list, writes it, then drops them.
    void mergeKept();

    CopilotSessionStore m_store;
    QList<CopilotSession> m_sessions;
    bool m_waitsForKey = false;
    bool m_blocked = false;
    std::optional<QString> m_setAsideName;
    std::unique_ptr<CopilotSessionWriter> m_writer;
};

} // namespace tollvane
