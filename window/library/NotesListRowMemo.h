#pragma once
#include "window/library/NotesListRows.h"

#include <QHash>
#include <QSet>
#include <condition_variable>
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
    // The notes named by the changes since generation `from`, each path with its notes now (none: gone).
    struct Change {
        qint64 from = 0;
        QHash<QString, VaultDocs> notes;
    };
    // The same warm from the last whole one, of generation `change.from` and in the same form, forming only the
    // rows of the notes changed since and dropping those of the notes gone: a pass over a few notes instead of
    // the vault. None when the memo holds no such warm (the caller then warms every note).
    std::optional<int> warmChanged(
        const Change& change, const Stamp& stamp, const Format& format, const QLocale* titleKeysIn = nullptr);
    // The generation of the last warm of every note that ran to its end, with the rows it left still held.
    std::optional<qint64> wholeWarm() const;

    // Room for this many rows (a build or warm of that many notes).
    void reserve(qsizetype rows);
    int formats() const;
    // Rows formed, stored or not: a row two threads ask for at once is formed by the first, the other waits for it.
    int formed() const;
    int size() const;

    // While a list is built through the memo, warms wait: walking the same notes beside it, a warm took half the
    // build's processor and the two formed the same rows at once.
    class Building {
    public:
        explicit Building(NotesListRowMemo& memo);
        ~Building();
        Building(const Building&) = delete;
        Building& operator=(const Building&) = delete;

    private:
        NotesListRowMemo& m_memo;
    };

private:
    void adopt(const Stamp& stamp);
    // Keeps or forms the note's row under `stamp`, counting one formed in `stored`; false once the memo moved on.
    bool warmOne(
        const VaultDoc& doc, const Stamp& stamp, const Format& format, const QLocale* titleKeysIn, int& stored);

    // A row and the generation that last asked for it: a whole warm sweeps the rows of notes gone since, which no
    // later generation asks for and which would keep their bodies alive.
    struct Entry {
        NotesListResolvedRef row; // none while it is first formed
        qint64 seen = 0;
        bool forming = false; // a thread forms the note's row outside the lock; others ask again once it is in
    };
    // Under the lock: the note's row when it is kept and holds the note, else null with the row claimed for the
    // caller to form (`claimed`), or, when the memo moved on, nothing claimed. Waits while another thread forms it.
    NotesListResolvedRef keptOrClaim(std::unique_lock<std::mutex>& lock, const VaultDoc& doc, const Stamp& stamp,
        bool& claimed);
    // Under the lock: stores a row the caller claimed and formed, and wakes the threads waiting for it; whether it
    // was stored.
    bool store(const VaultDoc& doc, const Stamp& stamp, NotesListResolvedRef formed);

    mutable std::mutex m_lock;
    std::condition_variable m_changed; // a claimed row stored, or the last build ended
    int m_building = 0;
    int m_formed = 0;
    std::optional<Stamp> m_stamp;
    QHash<QString, Entry> m_resolved;
    // The last warm that ran to its end over every note (or followed one by the changes since), and whether it made
    // every title key; forgotten when the rows are emptied.
    struct Whole {
        qint64 generation = 0;
        bool keyed = false;
    };
    std::optional<Whole> m_whole;
    int m_formats = 0;
};

} // namespace tollvane
