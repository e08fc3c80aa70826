#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace tollvane {

// Which traces to drop so that the traces folder fits its byte cap. Pure.
struct TracePruning {
    struct Entry {
        QString id;
        QString startedAt; // ISO 8601 UTC, so text order is time order
        qint64 sizeBytes = 0;
        bool operator==(const Entry&) const = default;
    };

    // Nothing when the total is at or under the cap; otherwise the oldest ids (by startedAt, then id) until the
    // remaining total is at or under it.
    static QStringList idsToPrune(const QList<Entry>& entries, qint64 capBytes);
};

} // namespace tollvane
