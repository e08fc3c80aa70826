#pragma once
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace tollvane {

// Serialises the read, append and write of one note file within the process, so two filings that append to the
// same daily or topic note at once both land. One lock per note (both twins and every letter case of its name
// share it), made on first use and dropped when no caller holds or waits for it. `m_mutex` guards the table only;
// the work runs under the note's own lock on the caller's thread.
class NoteAppendLocks {
public:
    static NoteAppendLocks& shared();

    void withLock(const QString& notePath, const std::function<void()>& work);
    static QString key(const QString& notePath);

private:
    struct Entry {
        std::mutex mutex;
        int users = 0;
    };
    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

} // namespace tollvane
