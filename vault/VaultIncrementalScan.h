#pragma once
#include "vault/VaultDoc.h"
#include "vault/VaultFingerprint.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// What one incremental scan keeps for the next: the stat entry of every folder and note file it walked, with the
// record each note gave, and the docs it returned. A value; the caller holds it (the reload gate) and hands it back.
struct VaultScanMemo {
    struct Row {
        VaultFingerprint::Entry entry;
        // Whether the note's read gave a record, which then stands in `docs` (never for a folder), and whether that
        // was a damaged placeholder. A note without a record is read again on every pass, and so is a damaged one.
        // The record itself is only in `docs`: a second copy per row held a whole vault's notes twice.
        bool hasDoc = false;
        bool isDamaged = false;
        bool operator==(const Row&) const = default;
    };

    QString rootPath;
    QString lockToken;
    QStringList childNotebooks; // sorted ascending
    qint64 sizeLimit = 0; // the note size limit the records were read under
    qint64 sequence = 0; // the change sequence the pass began at: every change up to it is in the rows
    qint64 watchEpoch = 0; // the caller's: the watcher's follow the pass began in (VaultChangeJournal), 0 for none
    QList<Row> rows; // every walked folder and note file, in walk order
    QList<qsizetype> pathOrder; // indices into `rows` in ascending path order
    QList<VaultFingerprint::Entry> sortedEntries; // the entries in path order, as the fingerprint has them
    VaultDocs docs; // scan order

    bool operator==(const VaultScanMemo&) const = default;

    QStringList walkPaths() const;
    qsizetype noteRowCount() const;
    const Row* noteRow(const QString& path) const;
};

struct VaultScanPass {
    VaultDocs docs; // scan order
    VaultFingerprint fingerprint;
    QStringList folders; // identities of the walked folders, in walk order
    VaultScanMemo memo;
    int reads = 0; // how many files the read hook was asked for
};

// Hands a value from the scan cache's background work to the window model that awaits it. Any thread.
template<typename T> class VaultScanHandOff {
public:
    void store(T value)
    {
        std::lock_guard lock(m_mutex);
        m_stored = std::move(value);
    }
    std::optional<T> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_stored, std::nullopt);
    }

private:
    std::mutex m_mutex;
    std::optional<T> m_stored;
};

namespace VaultLibrary {

using ReadHook = std::function<std::optional<VaultDoc>(const QString& path, const QString& vaultRoot,
    const QSet<QString>& childNotebooks, const vaultcrypto::VaultLockState& state)>;

// The vault as the full scan would give it, rereading only the note files whose size, modification time or inode
// changed since `previous` (or that gave no record or a damaged placeholder last time). A memo for another root, lock
// token, set of child notebooks or note size limit counts as none. Produces the fingerprint and the folder list from
// the same walk. Blocking; any thread. Without a hook, records are read by VaultLibrary::doc.
VaultScanPass scan(const QString& vaultRoot, const QSet<QString>& childNotebooks,
    const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> previous,
    const ReadHook& read = {});

// The pass `scan` would give, made from `previous` by looking again only at `paths` (the changes since it, as the
// watcher reported them) and the folders holding them; a folder among them that is new or replaced is walked. None
// when the memo does not hold (as for `scan`) or a path cannot be placed without the whole walk: the caller scans.
std::optional<VaultScanPass> rescanPaths(const QString& vaultRoot, const QSet<QString>& childNotebooks,
    const vaultcrypto::VaultLockState& state, qint64 sequence, const VaultScanMemo& previous,
    const QSet<QString>& paths, const ReadHook& read = {});

// The docs in scan order, keeping the previous order for docs taken over and merging the fresh ones into it.
VaultDocs incrementalOrder(const VaultDocs& all, const VaultDocs& fresh, const QSet<QString>& keptPaths,
    const std::optional<VaultDocs>& previous, bool sameWalk);

} // namespace VaultLibrary

} // namespace tollvane
