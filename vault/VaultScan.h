#pragma once
#include "vault/VaultDoc.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {
struct VaultWalkItem;
}

namespace tollvane::VaultLibrary {

// Blocking file input: callers run these off the main thread. Paths are absolute. The child-notebook set is passed
// through but changes no result. Nothing is logged or reported; whatever cannot be read shows as a placeholder.

// Every note under the root (hidden items skipped), in scan order. An unreadable or missing root gives none.
VaultDocs scan(const QString& vaultRoot, const QSet<QString>& childNotebooks, const vaultcrypto::VaultLockState& state);

// Notes larger than this are never read: each is a damaged placeholder whose body says it is too large to open.
// The user default "noteSizeLimitMiB" (whole mebibytes) sets it; unset or below 1 it is 16 MiB. Read on each call.
constexpr qint64 kDefaultNoteSizeLimit = qint64(16) * 1024 * 1024;
qint64 noteSizeLimit();
// The body of the placeholder of a note of `size` bytes above `limit`.
QString tooLargeText(qint64 size, qint64 limit);

// One note file: none when it is gone (a symbolic link to nothing included). A file that exists but cannot be read
// (a folder, a pipe, an unopenable sealed note, bytes that are not UTF-8, a file above noteSizeLimit()) is a damaged
// placeholder; a sealed note without a key a locked one.
std::optional<VaultDoc> doc(const QString& path, const QString& vaultRoot, const QSet<QString>& childNotebooks,
    const vaultcrypto::VaultLockState& state);
// The same from values the walk already has, so the file is not looked up again; `buffer` is reused between
// calls so a scan does not allocate per file.
std::optional<VaultDoc> doc(const VaultWalkItem& item, const QString& vaultRoot,
    const vaultcrypto::VaultLockState& state, QByteArray& buffer, qint64 sizeLimit = noteSizeLimit());

// Records for walked note files, read while the walk goes on finding them: the walk of a large vault took about as
// long as the reading that waited for it. Items are handed over in batches; a reader thread of its own (never the
// shared pool, which may be running the caller) starts for every 256 items, up to eight with the caller, which
// reads too once it calls finish(). The records come back in the order the items were added. One thread adds.
class DocReader {
public:
    // Order::scan: the readers key each record as they make it, for finishInScanOrder().
    enum class Order { walk, scan };
    DocReader(const QString& vaultRoot, const vaultcrypto::VaultLockState& state, qint64 sizeLimit = noteSizeLimit(),
        Order order = Order::walk);
    ~DocReader(); // waits for the readers
    DocReader(const DocReader&) = delete;
    DocReader& operator=(const DocReader&) = delete;

    void add(const VaultWalkItem& item);
    // Order::walk: one per item added, none where the note is gone.
    std::vector<std::optional<VaultDoc>> finish();
    // Order::scan: the records stably sorted by scan order, the notes that are gone left out.
    VaultDocs finishInScanOrder();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The folder identity of a file below the root: its folder names joined with "/", stopping before a hidden or an
// attachments folder (the first name always counts), at most 8; "" directly in the root or outside it.
QString folder(const QString& path, const QString& vaultRoot, const QSet<QString>& childNotebooks = {});
// The identities of all folders of the vault, in walk order.
QStringList folderIdentities(const QString& vaultRoot);

// Records with a `created` text first, the greater text first, then title ascending; both compared by code points
// after canonical normalisation, with case.
bool scanOrder(const VaultDoc& a, const VaultDoc& b);

// The texts scanOrder compares, normalised once: sorting many records normalises each title once, not in every
// comparison. It looks into the record, which must outlive it, unless normalising changed a text.
class ScanOrderKey {
public:
    explicit ScanOrderKey(const VaultDoc& d);
    bool before(const ScanOrderKey& other) const; // scanOrder of the two records

    QStringView created() const { return m_created; } // composed; empty without one
    QStringView title() const { return m_title; } // composed
    bool hasCreated() const { return m_hasCreated; }

private:
    QString m_composedCreated; // only where normalising changed the text
    QString m_composedTitle;
    QStringView m_created;
    QStringView m_title;
    bool m_hasCreated = false;
};
// Stably, by scan order.
void sortByScanOrder(std::vector<VaultDoc*>& docs);

// The docs stably sorted by scan order.
VaultDocs sortedDocs(const VaultDocs& docs);

// Strict UTF-8 to UTF-16 as QStringDecoder reads a note (an initial byte-order mark dropped, no overlong forms,
// surrogates or values above U+10FFFF), several times faster outside ASCII. False for bytes that are not UTF-8;
// `out` then holds nothing of use.
bool decodeUtf8(QByteArrayView bytes, QString& out);

// The last path component without its last extension.
QString filenameStem(const QString& path);

// The processors this process may run on.
size_t usableCores();

} // namespace tollvane::VaultLibrary
