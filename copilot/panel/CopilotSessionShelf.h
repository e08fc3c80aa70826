#pragma once
#include "copilot/panel/CopilotSession.h"

#include <QList>
#include <optional>

namespace tollvane {

// The earlier chats of this run, newest change first, and the chat the history list asked to delete. Chats live
// in memory only for now: nothing is written, so a restart starts with an empty shelf. Main thread.
class CopilotSessionShelf {
public:
    const QList<CopilotSession>& sessions() const { return m_sessions; }

    // Upserts by id (settled); a chat without rows is removed instead.
    void park(const CopilotSession& session);
    std::optional<CopilotSession> session(const QString& id) const;
    void rename(const QString& id, const QString& name);
    void setArchived(bool archived, const QString& id);

    std::optional<QString> pendingDeletionID;
    // Deletes the pending chat; returns its id, or none when nothing was pending or it was not stored.
    std::optional<QString> confirmDelete();

private:
    CopilotSession* find(const QString& id);
    void sort();
    QList<CopilotSession> m_sessions;
};

} // namespace tollvane
