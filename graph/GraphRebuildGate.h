#pragma once
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace tollvane {

// Overlapping graph rebuilds may finish in any order. Only a result for the vault that is current, and built from
// documents not older than the last one taken, may be published or written; an older one (or the previous
// vault's, after a switch) is dropped instead of replacing a newer graph in memory or on disk. Any thread: a
// mutex guards the record, and `takeIfCurrent` runs the write under it, so two writes never interleave.
class GraphRebuildGate {
public:
    struct Ticket {
        QString vaultRoot;
        quint64 sequence = 0; // the vault change sequence the documents are at least as new as
    };

    explicit GraphRebuildGate(std::function<std::optional<QString>()> currentRoot)
        : m_currentRoot(std::move(currentRoot))
    {
    }

    // `currentRoot` is asked under the gate's lock, on the calling thread.
    // Runs `take` and returns true when the ticket is for the current vault and not older than the last one
    // taken for it; else returns false and runs nothing.
    bool takeIfCurrent(const Ticket& ticket, const std::function<void()>& take);

private:
    std::function<std::optional<QString>()> m_currentRoot;
    std::mutex m_mutex;
    QString m_takenRoot;
    std::optional<quint64> m_takenSequence;
};

} // namespace tollvane
