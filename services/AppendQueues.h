#pragma once
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace tollvane {

// Every append-only log registers how to wait for its write queue. The process ends with a hard exit that
// runs no destructors, so termination drains them all here first; nothing queued before is lost.
// Thread-safe: the list is guarded by a mutex and copied before draining.
class AppendQueues {
public:
    using Token = quint64;

    static AppendQueues& shared();

    // `waitUntilWritten` returns once everything queued before the call has reached disk.
    Token add(QString label, std::function<void()> waitUntilWritten);
    void remove(Token token);
    // Drains every registered queue, in the order registered; returns their labels in that order.
    QStringList drainAll();

private:
    struct Entry {
        Token token;
        QString label;
        std::function<void()> wait;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_next = 1;
};

} // namespace tollvane
