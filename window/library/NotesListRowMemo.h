#pragma once
#include "window/library/NotesListRows.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <mutex>
#include <optional>

namespace tollvane {

// The formed rows of one window's notes list, by note path. A stamp of another day, locale, label or ledger empties
// it; a newer generation keeps the rows, each taken only while its note is as it was formed from. Shared by the main
// thread and the prewarm queue; rows are formed outside the lock.
class NotesListRowMemo {
public:
    struct Stamp {
        qint64 docsGeneration = 0;
        NotesListInstant dayStart = 0;
        QString localeIdentifier;
        QString yesterdayLabel;
        QSet<QString> ledgerVaultPaths;
        bool operator==(const Stamp&) const = default;
    };
    using Format = std::function<NotesListResolvedDoc(const VaultDoc&)>;

    // The row under `stamp`, formed when the memo has none; one for an older generation than the memo's is formed
    // and not kept.
    NotesListResolvedRef resolve(const VaultDoc& doc, const Stamp& stamp, const Format& format);
    // Rows stored by this call; a warm for an older generation than the memo's does nothing. With `titleKeysIn`,
    // every row's title collation key is made too, so a list sorted by title never makes a vault's keys on the
    // main thread. `docs` are the generation's every note: a warm that ends drops the rows of notes not among them.
    int warm(const VaultDocs& docs, const Stamp& stamp, const Format& format, const QLocale* titleKeysIn = nullptr);

    // Room for this many rows (a build or warm of that many notes).
    void reserve(qsizetype rows);
    int formats() const;
    int size() const;

private:
    void adopt(const Stamp& stamp);

    // A row and the generation that last asked for it: a whole warm sweeps the rows of notes gone since, which no
    // later generation asks for and which would keep their bodies alive.
    struct Entry {
        NotesListResolvedRef row;
        qint64 seen = 0;
    };

    mutable std::mutex m_lock;
    std::optional<Stamp> m_stamp;
    QHash<QString, Entry> m_resolved;
    int m_formats = 0;
};

} // namespace tollvane
