#include "diagnostics/TracePruning.h"

#include <algorithm>

namespace tollvane {

QStringList TracePruning::idsToPrune(const QList<Entry>& entries, qint64 capBytes)
{
    qint64 total = 0;
    for (const Entry& e : entries)
        total += e.sizeBytes;
    if (total <= capBytes)
        return {};

    QList<Entry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        if (a.startedAt != b.startedAt)
            return a.startedAt < b.startedAt;
        return a.id < b.id;
    });
    QStringList ids;
    for (const Entry& e : sorted) {
        if (total <= capBytes)
            break;
        ids.append(e.id);
        total -= e.sizeBytes;
    }
    return ids;
}

} // namespace tollvane
