#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace tollvane {

// Which inbox files are notes to process, and which have stood still long enough to be read.
struct IngestReadiness {
    struct Observation {
        QString path;
        qint64 size = 0;
        QDateTime modified;
        QDateTime settledSince;
        bool operator==(const Observation&) const = default;
    };
    // A note file ("md" or "mdlock"), not hidden, and in no ".processed" or ".failed" folder.
    static bool isCandidate(const QString& path);
    static QStringList ready(const QList<Observation>& observations, const QDateTime& now, double debounceSeconds);
};

// Files that keep being deferred: three deferrals without being filed, archived or failed make a file stuck.
struct IngestStuckPlan {
    struct FileRecord {
        QString reason;
        qint64 tick = 0;
        bool operator==(const FileRecord&) const = default;
    };
    struct State {
        QHash<QString, int> counts;
        QHash<QString, FileRecord> records;
        qint64 tick = 0;
        bool operator==(const State&) const = default;
    };
    struct Deferred {
        QString reason;
    };
    struct Cleared { };
    using Signal = std::variant<Deferred, Cleared>;

    static State advance(State state, const QString& key, const Signal& signal);
    static int stuckCount(const State& state);
    static std::optional<QString> stuckReason(const State& state);
};

} // namespace tollvane
