#include "vault/OwnWriteLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <time.h>

namespace tollvane {

OwnWriteLedger& OwnWriteLedger::shared()
{
    static OwnWriteLedger ledger;
    return ledger;
}

OwnWriteLedger::OwnWriteLedger(Clock now, StatFunction statPath)
    : m_now(now ? std::move(now) : Clock(&OwnWriteLedger::uptime))
    , m_stat(statPath ? std::move(statPath) : StatFunction(&OwnWriteLedger::statOf))
{
}

double OwnWriteLedger::uptime()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::optional<OwnWriteLedger::Stamp> OwnWriteLedger::statOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Stamp {static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec),
        static_cast<qint64>(st.st_mtim.tv_nsec), static_cast<quint64>(st.st_ino)};
}

QString OwnWriteLedger::canonicalPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

void OwnWriteLedger::record(const QString& path)
{
    const QString key = canonicalPath(path);
    const auto stamp = m_stat(key);
    if (!stamp)
        return;
    const double t = m_now();
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (t - it->recordedAt > window)
            it = m_entries.erase(it);
        else
            ++it;
    }
    m_entries.insert(key, Entry {*stamp, t});
}

bool OwnWriteLedger::isEcho(const QString& path) const
{
    const QString key = canonicalPath(path);
    Entry entry;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(key);
        if (it == m_entries.constEnd())
            return false;
        entry = *it;
    }
    if (m_now() - entry.recordedAt > window)
        return false;
    const auto now = m_stat(key);
    return now && *now == entry.stamp;
}

} // namespace tollvane
