#pragma once
#include <QHash>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace tollvane {

// The recent writes the application made into the vault, so that the root watcher can drop their echoes.
// `m_entries` is guarded by `m_mutex`; stat calls and the clock run outside it.
class OwnWriteLedger {
public:
    struct Stamp {
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        quint64 inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    using Clock = std::function<double()>;
    using StatFunction = std::function<std::optional<Stamp>(const QString& path)>;

    static constexpr double window = 1.5;

    static OwnWriteLedger& shared();

    explicit OwnWriteLedger(Clock now = {}, StatFunction statPath = {});

    void record(const QString& path);
    bool isEcho(const QString& path) const;

    // Monotonic seconds since boot, and POSIX stat (following links).
    static double uptime();
    static std::optional<Stamp> statOf(const QString& path);
    static QString canonicalPath(const QString& path);

private:
    struct Entry {
        Stamp stamp;
        double recordedAt = 0;
    };
    Clock m_now;
    StatFunction m_stat;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace tollvane
