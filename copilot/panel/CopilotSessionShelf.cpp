#include "copilot/panel/CopilotSessionShelf.h"

#include <algorithm>

namespace tollvane {

CopilotSession* CopilotSessionShelf::find(const QString& id)
{
    for (CopilotSession& s : m_sessions)
        if (s.id == id)
            return &s;
    return nullptr;
}

void CopilotSessionShelf::sort()
{
    std::stable_sort(m_sessions.begin(), m_sessions.end(),
        [](const CopilotSession& a, const CopilotSession& b) { return a.updatedAt > b.updatedAt; });
}

void CopilotSessionShelf::park(const CopilotSession& session)
{
    if (session.turns.isEmpty()) {
        m_sessions.removeIf([&](const CopilotSession& s) { return s.id == session.id; });
        return;
    }
    if (CopilotSession* stored = find(session.id))
        *stored = session.settled();
    else
        m_sessions.append(session.settled());
    sort();
}

std::optional<CopilotSession> CopilotSessionShelf::session(const QString& id) const
{
    for (const CopilotSession& s : m_sessions)
        if (s.id == id)
            return s;
    return std::nullopt;
}

void CopilotSessionShelf::rename(const QString& id, const QString& name)
{
    if (CopilotSession* stored = find(id))
        stored->rename(name);
}

void CopilotSessionShelf::setArchived(bool archived, const QString& id)
{
    if (CopilotSession* stored = find(id))
        stored->isArchived = archived;
}

std::optional<QString> CopilotSessionShelf::confirmDelete()
{
    const std::optional<QString> id = std::exchange(pendingDeletionID, std::nullopt);
    if (!id || !find(*id))
        return std::nullopt;
    m_sessions.removeIf([&](const CopilotSession& s) { return s.id == *id; });
    return id;
}

} // namespace tollvane
