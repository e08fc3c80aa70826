#include "graph/GraphRebuildGate.h"

#include <QDir>

namespace tollvane {

bool GraphRebuildGate::takeIfCurrent(const Ticket& ticket, const std::function<void()>& take)
{
    const std::lock_guard lock(m_mutex);
    const std::optional<QString> current = m_currentRoot();
    if (!current || QDir::cleanPath(*current) != QDir::cleanPath(ticket.vaultRoot))
        return false;
    const QString root = QDir::cleanPath(ticket.vaultRoot);
    // A vault switch starts the record afresh: the previous vault's sequence says nothing about this one.
    if (root == m_takenRoot && m_takenSequence && ticket.sequence < *m_takenSequence)
        return false;
    m_takenRoot = root;
    m_takenSequence = ticket.sequence;
    if (take)
        take();
    return true;
}

} // namespace tollvane
