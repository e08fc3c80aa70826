#include "vault/VaultIncrementalScan.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/VaultScan.h"
#include "vault/VaultWalk.h"

#include <algorithm>
#include <numeric>

namespace tollvane::VaultLibrary {

namespace {

VaultDocs sortedByScanOrder(VaultDocs docs)
{
    std::stable_sort(docs.begin(), docs.end(), scanOrder);
    return docs;
}

} // namespace

VaultDocs incrementalOrder(const VaultDocs& all, const VaultDocs& fresh, const QSet<QString>& keptPaths,
    const std::optional<VaultDocs>& previous, bool sameWalk)
{
    if (!previous)
        return sortedByScanOrder(all);
    if (sameWalk && fresh.isEmpty() && previous->size() == all.size())
        return *previous;
    VaultDocs kept;
    kept.reserve(keptPaths.size());
    for (const VaultDoc& d : *previous) {
        if (keptPaths.contains(d.path))
            kept.append(d);
    }
    if (kept.size() + fresh.size() != all.size())
        return sortedByScanOrder(all);
    const VaultDocs sortedFresh = sortedByScanOrder(fresh);
    VaultDocs merged;
    merged.reserve(all.size());
    qsizetype k = 0, f = 0;
    while (k < kept.size() && f < sortedFresh.size()) {
        if (scanOrder(sortedFresh[f], kept[k]))
            merged.append(sortedFresh[f++]);
        else
            merged.append(kept[k++]);
    }
    while (k < kept.size())
        merged.append(kept[k++]);
    while (f < sortedFresh.size())
        merged.append(sortedFresh[f++]);
    for (qsizetype i = 1; i < merged.size(); ++i) {
        if (!scanOrder(merged[i - 1], merged[i]))
            return sortedByScanOrder(all);
    }
    return merged;
}

VaultScanPass scan(const QString& vaultRoot, const QSet<QString>& childNotebooks,
    const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> previous,
    const ReadHook& read)
{
    const QString token = VaultFingerprint::lockTokenFor(state);
    const QStringList sortedNotebooks = VaultFingerprint::sorted(childNotebooks);
    const bool holds = previous && previous->rootPath == vaultRoot && previous->lockToken == token
        && previous->childNotebooks == sortedNotebooks;
    QHash<QString, VaultScanMemo::Row> oldRows;
    QStringList oldWalk;
    QList<qsizetype> oldOrder;
    std::optional<VaultDocs> oldDocs;
    if (holds) {
        oldRows = std::move(previous->rows);
        oldWalk = std::move(previous->walkPaths);
        oldOrder = std::move(previous->pathOrder);
        oldDocs = std::move(previous->docs);
    }
    previous.reset();

    VaultScanPass pass;
    QList<VaultFingerprint::Entry> entries;
    QStringList walkPaths;
    VaultDocs all, fresh;
    QSet<QString> kept;
    QHash<QString, VaultScanMemo::Row> rows;
    rows.reserve(oldRows.size());
    entries.reserve(oldWalk.size());
    walkPaths.reserve(oldWalk.size());
    all.reserve(oldRows.size());

    VaultWalk::walk(vaultRoot, [&](const VaultWalkItem& item) {
        std::optional<VaultFingerprint::Entry> entry = VaultFingerprint::entry(item);
        if (!entry)
            return;
        walkPaths.append(item.path);
        if (entry->isDirectory) {
            pass.folders.append(item.relativePath().toString());
            entries.append(std::move(*entry));
            return;
        }
        std::optional<VaultDoc> doc;
        // Read-only lookups: the memo may still be shared with the caller's copy.
        const auto old = std::as_const(oldRows).constFind(item.path);
        if (old != oldRows.constEnd() && old->doc && old->entry == *entry) {
            doc = old->doc;
            kept.insert(item.path);
        } else {
            ++pass.reads;
            doc = read ? read(item.path, vaultRoot, childNotebooks, state) : VaultLibrary::doc(item, vaultRoot, state);
            if (doc)
                fresh.append(*doc);
        }
        if (doc)
            all.append(*doc);
        rows.insert(item.path, VaultScanMemo::Row {*entry, std::move(doc)});
        entries.append(std::move(*entry));
    });

    QList<qsizetype> order;
    bool sameWalk = false;
    if (holds && walkPaths == oldWalk && oldOrder.size() == walkPaths.size()) {
        order = std::move(oldOrder);
        sameWalk = true;
    } else {
        order.resize(entries.size());
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(
            order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return entries[a].path < entries[b].path; });
    }

    pass.docs = incrementalOrder(all, fresh, kept, oldDocs, sameWalk);
    pass.fingerprint.rootPath = vaultRoot;
    pass.fingerprint.changeSequence = sequence;
    pass.fingerprint.lockToken = token;
    pass.fingerprint.childNotebooks = sortedNotebooks;
    pass.fingerprint.entries.reserve(entries.size());
    for (qsizetype i : order)
        pass.fingerprint.entries.append(entries[i]);
    pass.memo.rootPath = vaultRoot;
    pass.memo.lockToken = token;
    pass.memo.childNotebooks = sortedNotebooks;
    pass.memo.rows = std::move(rows);
    pass.memo.walkPaths = std::move(walkPaths);
    pass.memo.pathOrder = std::move(order);
    pass.memo.docs = pass.docs;
    return pass;
}

} // namespace tollvane::VaultLibrary
