#include "services/AppendQueues.h"

#include <QStringList>
#include <algorithm>

namespace tollvane {

AppendQueues& AppendQueues::shared()
{
    static AppendQueues queues;
    return queues;
}

AppendQueues::Token AppendQueues::add(QString label, std::function<void()> waitUntilWritten)
{
    std::lock_guard lock(m_mutex);
    const Token token = m_next++;
    m_entries.push_back({token, std::move(label), std::move(waitUntilWritten)});
    return token;
}

void AppendQueues::remove(Token token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [token](const Entry& e) { return e.token == token; });
}

QStringList AppendQueues::drainAll()
{
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        entries = m_entries;
    }
    QStringList drained;
    for (const auto& entry : entries) {
        if (entry.wait)
            entry.wait();
        drained << entry.label;
    }
    return drained;
}

} // namespace tollvane
