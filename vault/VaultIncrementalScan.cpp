#include "vault/VaultIncrementalScan.h"

#include "foundation/BesideThread.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/VaultScan.h"
#include "vault/VaultWalk.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace tollvane {

QStringList VaultScanMemo::walkPaths() const
{
    QStringList out;
    out.reserve(rows.size());
    for (const Row& r : rows)
        out << r.entry.path;
    return out;
}

qsizetype VaultScanMemo::noteRowCount() const
{
    return std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.entry.isDirectory; });
}

const VaultScanMemo::Row* VaultScanMemo::noteRow(const QString& path) const
{
    for (const Row& r : rows) {
        if (!r.entry.isDirectory && r.entry.path == path)
            return &r;
    }
    return nullptr;
}

namespace VaultLibrary {

namespace {

VaultDocs sortedByScanOrder(const VaultDocs& docs)
{
    return sortedDocs(docs);
}

// Whether `key` sorts strictly after the doc at `before` and strictly before the one at `after`, where those are in
// `docs`.
bool standsBetween(const VaultDocs& docs, qsizetype before, const ScanOrderKey& key, qsizetype after)
{
    return (before < 0 || ScanOrderKey(docs[before]).before(key))
        && (after >= docs.size() || key.before(ScanOrderKey(docs[after])));
}

// Past this many records a list is made by several threads, each its own stretch: one thread's copy of every record
// of a million notes (each string's count touched, the list's memory faulted in) was most of an outside note's wait
// for the list.
constexpr qsizetype madeInPartsFrom = 1 << 13;

// A list of `total` records, `fill(from, to, out)` copying records [from, to) into the raw memory at `out`: in
// stretches on the cores this process may use when the list is long. The list's memory is taken unfilled, so no
// record is made twice.
template<typename T, typename Fill> QList<T> madeInParts(qsizetype total, const Fill& fill)
{
    QArrayDataPointer<T> data(QTypedArrayData<T>::allocate(total));
    const qsizetype parts = total < madeInPartsFrom ? 1 : qsizetype(std::clamp<size_t>(usableCores(), 1, 4));
    const auto start = [&](qsizetype part) { return total * part / parts; };
    std::vector<std::thread> helpers;
    for (qsizetype part = 1; part < parts; ++part) {
        const auto stretch = [&, part] { fill(start(part), start(part + 1), data.data() + start(part)); };
        try {
            helpers.push_back(BesideThread::start(stretch));
        } catch (const std::system_error&) {
            stretch(); // no thread to be had: this one does it
        }
    }
    fill(0, start(1), data.data());
    for (std::thread& t : helpers)
        t.join();
    data.size = total;
    return QList<T>(std::move(data));
}

// Stretches of records laid end to end: a run of `count` records from `first` on.
struct DocRun {
    const VaultDoc* first;
    qsizetype count;
};

VaultDocs joined(const std::vector<DocRun>& runs)
{
    std::vector<qsizetype> starts; // where each run begins in the list
    starts.reserve(runs.size());
    qsizetype total = 0;
    for (const DocRun& r : runs) {
        starts.push_back(total);
        total += r.count;
    }
    return madeInParts<VaultDoc>(total, [&](qsizetype from, qsizetype to, VaultDoc* out) {
        size_t run = size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
        for (qsizetype at = from; at < to; ++run) {
            const qsizetype skip = at - starts[run];
            const qsizetype n = std::min(runs[run].count - skip, to - at);
            std::uninitialized_copy_n(runs[run].first + skip, n, out + (at - from));
            at += n;
        }
    });
}

// New notes only, every previous doc kept: each goes where a search by its order key puts it, when it stands strictly
// between the docs on either side and no two go to one place; else none.
template<typename IsKept>
std::optional<VaultDocs> insertedInPlace(const VaultDocs& fresh, const IsKept& isKept, const VaultDocs& previous)
{
    for (const VaultDoc& d : previous)
        if (!isKept(d.path))
            return std::nullopt;
    std::vector<std::pair<qsizetype, qsizetype>> places; // (before the previous doc at, in fresh)
    for (qsizetype f = 0; f < fresh.size(); ++f) {
        const ScanOrderKey key(fresh[f]);
        const auto it = std::upper_bound(previous.begin(), previous.end(), key,
            [](const ScanOrderKey& k, const VaultDoc& d) { return k.before(ScanOrderKey(d)); });
        const qsizetype at = it - previous.begin();
        if (!standsBetween(previous, at - 1, key, at))
            return std::nullopt;
        places.emplace_back(at, f);
    }
    std::sort(places.begin(), places.end());
    for (size_t p = 1; p < places.size(); ++p)
        if (places[p].first == places[p - 1].first)
            return std::nullopt;
    std::vector<DocRun> runs;
    qsizetype from = 0;
    for (const auto& [at, f] : places) {
        runs.push_back({previous.constData() + from, at - from});
        runs.push_back({fresh.constData() + f, 1});
        from = at;
    }
    runs.push_back({previous.constData() + from, previous.size() - from});
    return joined(runs);
}

// The previous docs with the change made in place, where that is what the order rule gives: without fresh docs,
// those not kept are left out and the rest keep their order; else each fresh one takes the place of the doc of its
// path, when every doc not kept was read again, none of them next to another, and each stands strictly between the
// docs on either side of it. The common changes, a few notes edited or removed, then make no order key for every
// note.
template<typename IsKept>
std::optional<VaultDocs> changedInPlace(
    qsizetype allCount, const VaultDocs& fresh, const IsKept& isKept, const VaultDocs& previous)
{
    constexpr qsizetype kFew = 64;
    if (fresh.isEmpty()) {
        // Nothing gone (a folder's entry changed, say): the list itself, shared rather than copied.
        const auto gone
            = std::find_if_not(previous.begin(), previous.end(), [&](const VaultDoc& d) { return isKept(d.path); });
        if (gone == previous.end())
            return previous.size() == allCount ? std::optional(previous) : std::nullopt;
        std::vector<DocRun> runs;
        qsizetype count = 0;
        const VaultDoc* run = previous.constData();
        for (const VaultDoc* d = run + (gone - previous.begin()); d != previous.constData() + previous.size(); ++d) {
            if (isKept(d->path))
                continue;
            runs.push_back({run, d - run});
            count += d - run;
            run = d + 1;
        }
        runs.push_back({run, previous.constData() + previous.size() - run});
        count += runs.back().count;
        if (count != allCount)
            return std::nullopt;
        return joined(runs);
    }
    if (fresh.size() > kFew)
        return std::nullopt;
    if (previous.size() + fresh.size() == allCount)
        return insertedInPlace(fresh, isKept, previous);
    if (previous.size() != allCount)
        return std::nullopt;
    std::vector<std::pair<qsizetype, qsizetype>> places; // (in previous, in fresh)
    for (qsizetype i = 0; i < previous.size(); ++i) {
        if (isKept(previous[i].path))
            continue;
        if (qsizetype(places.size()) == fresh.size() || (!places.empty() && places.back().first == i - 1))
            return std::nullopt;
        qsizetype at = 0;
        while (at < fresh.size() && fresh[at].path != previous[i].path)
            ++at;
        if (at == fresh.size())
            return std::nullopt; // gone, or replaced by a note of another path
        places.emplace_back(i, at);
    }
    if (qsizetype(places.size()) != fresh.size())
        return std::nullopt;
    for (const auto& [i, f] : places)
        if (!standsBetween(previous, i - 1, ScanOrderKey(fresh[f]), i + 1))
            return std::nullopt;
    std::vector<DocRun> runs;
    qsizetype from = 0;
    for (const auto& [i, f] : places) {
        runs.push_back({previous.constData() + from, i - from});
        runs.push_back({fresh.constData() + f, 1});
        from = i + 1;
    }
    runs.push_back({previous.constData() + from, previous.size() - from});
    return joined(runs);
}

// The order rule, with the kept docs told by a predicate and every doc sorted only when a fallback needs it.
template<typename IsKept, typename MakeSorted>
VaultDocs orderDocs(qsizetype allCount, const MakeSorted& makeSorted, const VaultDocs& fresh, const IsKept& isKept,
    const std::optional<VaultDocs>& previous, bool sameWalk)
{
    if (!previous)
        return makeSorted();
    if (sameWalk && fresh.isEmpty() && previous->size() == allCount)
        return *previous;
    if (std::optional<VaultDocs> inPlace = changedInPlace(allCount, fresh, isKept, *previous))
        return std::move(*inPlace);
    // Merge the sorted fresh docs into the previous docs that were kept, keeping their order; ties go to the kept.
    // Each record's order key is made once, for the merge and the check that each follows the one before it; only
    // the last one is kept for that check (a key for every note held a vault's worth of them for one change).
    const VaultDocs sortedFresh = sortedByScanOrder(fresh);
    std::vector<ScanOrderKey> freshKeys;
    freshKeys.reserve(size_t(sortedFresh.size()));
    for (const VaultDoc& d : sortedFresh)
        freshKeys.emplace_back(d);
    VaultDocs merged;
    merged.reserve(allCount);
    std::optional<ScanOrderKey> last;
    bool ordered = true;
    const auto follow = [&](ScanOrderKey key) {
        if (last && !last->before(key))
            ordered = false;
        last.emplace(std::move(key));
    };
    qsizetype f = 0;
    for (const VaultDoc& d : *previous) {
        if (!isKept(d.path))
            continue;
        ScanOrderKey key(d);
        while (f < sortedFresh.size() && freshKeys[size_t(f)].before(key)) {
            merged.append(sortedFresh[f]);
            follow(std::move(freshKeys[size_t(f++)]));
        }
        merged.append(d);
        follow(std::move(key));
        if (!ordered)
            return makeSorted();
    }
    for (; f < sortedFresh.size(); ++f) {
        merged.append(sortedFresh[f]);
        follow(std::move(freshKeys[size_t(f)]));
    }
    if (!ordered || merged.size() != allCount)
        return makeSorted();
    return merged;
}

using Row = VaultScanMemo::Row;

// Every doc of a pass in scan order, each put once into its place: the previous pass's that `isKept` says stay,
// copied, and the ones read now, moved (`fresh` is spent: at launch it holds every note, and a copy would touch
// each record's strings twice more, once to share and once to let go).
template<typename IsKept> VaultDocs everyDocSorted(const VaultDocs* previous, const IsKept& isKept, VaultDocs& fresh)
{
    // Taken before any pointer into it: a shared list would detach, and move its records, on the first write.
    VaultDoc* const freshBegin = fresh.data();
    VaultDoc* const freshEnd = freshBegin + fresh.size();
    std::vector<VaultDoc*> order;
    order.reserve(size_t(fresh.size() + (previous ? previous->size() : 0)));
    if (previous) {
        for (const VaultDoc& d : *previous) {
            if (isKept(d.path))
                order.push_back(const_cast<VaultDoc*>(&d)); // only read
        }
    }
    for (VaultDoc* d = freshBegin; d != freshEnd; ++d)
        order.push_back(d);
    sortByScanOrder(order);
    VaultDocs all;
    all.reserve(qsizetype(order.size()));
    const std::less<const VaultDoc*> below;
    for (VaultDoc* d : order) {
        if (!below(d, freshBegin) && below(d, freshEnd))
            all.append(std::move(*d));
        else
            all.append(*d);
    }
    fresh.clear();
    return all;
}

// The records of the notes to read: through the caller's hook in walk order, else in parallel.
std::vector<std::optional<VaultDoc>> readAll(const std::vector<VaultWalkItem>& items, const QString& vaultRoot,
    const QSet<QString>& childNotebooks, const vaultcrypto::VaultLockState& state, qint64 sizeLimit,
    const ReadHook& read)
{
    if (!read) {
        DocReader reader(vaultRoot, state, sizeLimit);
        for (const VaultWalkItem& item : items)
            reader.add(item);
        return reader.finish();
    }
    std::vector<std::optional<VaultDoc>> docs;
    for (const VaultWalkItem& item : items)
        docs.push_back(read(item.path, vaultRoot, childNotebooks, state));
    return docs;
}

// What every pass states about itself once its rows and docs are made.
void seal(VaultScanPass& pass, const QString& vaultRoot, qint64 sequence, const QString& token,
    const QStringList& sortedNotebooks, qint64 sizeLimit, QList<Row> rows)
{
    pass.fingerprint.rootPath = vaultRoot;
    pass.fingerprint.changeSequence = sequence;
    pass.fingerprint.lockToken = token;
    pass.fingerprint.childNotebooks = sortedNotebooks;
    pass.fingerprint.entries = pass.memo.sortedEntries;
    pass.memo.rootPath = vaultRoot;
    pass.memo.lockToken = token;
    pass.memo.childNotebooks = sortedNotebooks;
    pass.memo.sizeLimit = sizeLimit;
    pass.memo.sequence = sequence;
    // A walk without a memo grew the rows by appends, to up to twice their size; the memo keeps them for good. Rows
    // still shared with the last memo already hold no spare room and stay shared.
    if (rows.isDetached() && rows.capacity() - rows.size() > rows.size() / 8)
        rows.squeeze();
    pass.memo.rows = std::move(rows);
    pass.memo.docs = pass.docs;
}

} // namespace

VaultDocs incrementalOrder(const VaultDocs& all, const VaultDocs& fresh, const QSet<QString>& keptPaths,
    const std::optional<VaultDocs>& previous, bool sameWalk)
{
    return orderDocs(
        all.size(), [&] { return sortedByScanOrder(all); }, fresh,
        [&](const QString& path) { return keptPaths.contains(path); }, previous, sameWalk);
}

VaultScanPass scan(const QString& vaultRoot, const QSet<QString>& childNotebooks,
    const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> previous,
    const ReadHook& read)
{
    const QString token = VaultFingerprint::lockTokenFor(state);
    const QStringList sortedNotebooks = VaultFingerprint::sorted(childNotebooks);
    const qint64 sizeLimit = noteSizeLimit();
    const bool holds = previous && previous->rootPath == vaultRoot && previous->lockToken == token
        && previous->childNotebooks == sortedNotebooks && previous->sizeLimit == sizeLimit;
    VaultScanMemo old;
    if (holds)
        old = std::move(*previous);
    previous.reset();

    // The new rows start as the old ones, shared; they are copied only once a walked item differs from the row at
    // its place, so a pass over an unchanged vault copies nothing.
    QList<Row> rows = old.rows;
    bool aligned = holds;
    bool changed = !holds;
    qsizetype index = 0;
    QHash<QString, qsizetype> oldIndex; // built only once the walk leaves the old order
    std::vector<bool> met; // which old rows the walk reached, once unaligned
    std::vector<qsizetype> toRead; // indices into `rows` of notes to read
    std::vector<VaultWalkItem> toReadItems; // only for a caller's hook
    // Without a hook the notes are read while the walk goes on: at launch that is every note of the vault.
    std::optional<DocReader> reader;
    if (!read)
        reader.emplace(vaultRoot, state, sizeLimit);
    VaultScanPass pass;

    const auto lookup = [&](const QString& path) -> const Row* {
        if (aligned && index < old.rows.size() && old.rows.at(index).entry.path == path)
            return &old.rows.at(index);
        if (aligned) {
            aligned = false;
            met.assign(size_t(old.rows.size()), false);
            std::fill(met.begin(), met.begin() + std::min(index, old.rows.size()), true);
            oldIndex.reserve(old.rows.size());
            for (qsizetype i = 0; i < old.rows.size(); ++i)
                oldIndex.insert(old.rows.at(i).entry.path, i);
        }
        const auto it = oldIndex.constFind(path);
        if (it == oldIndex.constEnd())
            return nullptr;
        met[size_t(*it)] = true;
        return &old.rows.at(*it);
    };
    VaultWalk::walk(vaultRoot, [&](const VaultWalkItem& item) {
        std::optional<VaultFingerprint::Entry> entry = VaultFingerprint::entry(item);
        if (!entry)
            return;
        if (entry->isDirectory)
            pass.folders.append(item.relativePath().toString());
        const Row* oldRow = holds ? lookup(item.path) : nullptr;
        const bool inPlace = aligned; // the item stands where the memo had it
        // A folder named like a note is one, as the full scan has it. A damaged placeholder is read again every
        // pass: a note made readable (its permissions, or its bytes put right in place) keeps its size, time and
        // inode, and must show at the next rescan.
        const bool note = item.isNoteName;
        const bool same = oldRow && oldRow->entry == *entry && (!note || (oldRow->hasDoc && !oldRow->isDamaged));
        if (inPlace && same) {
            ++index; // the shared row already says all of it
            return;
        }
        Row row {std::move(*entry), same && oldRow->hasDoc, same && oldRow->isDamaged};
        if (!same && note) {
            toRead.push_back(index);
            if (reader)
                reader->add(item);
            else
                toReadItems.push_back(item);
        }
        if (inPlace) {
            rows[index] = std::move(row);
        } else {
            if (rows.size() > index)
                rows.resize(index); // out of the old order from here on: keep what came before
            rows.append(std::move(row));
        }
        changed = true;
        ++index;
    });
    if (rows.size() > index) {
        rows.resize(index);
        changed = true;
    }
    const bool sameWalk = holds && aligned && rows.size() == old.rows.size();

    // Read the new and changed notes: in parallel with the record builder, in walk order through a caller's hook.
    pass.reads = int(toRead.size());
    VaultDocs fresh;
    if (!toRead.empty()) {
        std::vector<std::optional<VaultDoc>> docs;
        if (read) {
            for (const VaultWalkItem& item : toReadItems)
                docs.push_back(read(item.path, vaultRoot, childNotebooks, state));
        } else {
            docs = reader->finish();
        }
        fresh.reserve(qsizetype(toRead.size()));
        for (size_t i = 0; i < toRead.size(); ++i) {
            if (!docs[i])
                continue;
            Row& row = rows[toRead[i]];
            row.hasDoc = true;
            row.isDamaged = docs[i]->isDamaged;
            fresh.append(std::move(*docs[i]));
        }
    }

    // The rows only read from here until the memo takes them.
    const auto orderPaths = [&] {
        if (sameWalk && old.pathOrder.size() == rows.size()) {
            pass.memo.pathOrder = old.pathOrder;
        } else {
            QList<qsizetype> order(rows.size());
            std::iota(order.begin(), order.end(), qsizetype(0));
            std::stable_sort(order.begin(), order.end(),
                [&](qsizetype a, qsizetype b) { return rows.at(a).entry.path < rows.at(b).entry.path; });
            pass.memo.pathOrder = std::move(order);
        }
        if (!changed && old.sortedEntries.size() == rows.size()) {
            pass.memo.sortedEntries = old.sortedEntries;
        } else {
            pass.memo.sortedEntries.reserve(rows.size());
            for (qsizetype i : pass.memo.pathOrder)
                pass.memo.sortedEntries.append(rows.at(i).entry);
        }
    };
    // A large walk's path order is sorted beside the docs' scan order: at launch both sort the whole vault.
    constexpr qsizetype kSortApart = 4096;
    std::optional<std::thread> pathSort;
    if (rows.size() >= kSortApart && !(sameWalk && !changed))
        pathSort.emplace(orderPaths);
    else
        orderPaths();

    // Docs not taken over from the memo: the ones read now, and the old ones the walk no longer met.
    QSet<QString> notKept;
    // Without a memo nothing is kept: every doc is sorted afresh, and no path needs noting.
    if (holds) {
        for (qsizetype i : toRead)
            notKept.insert(rows.at(i).entry.path);
    }
    if (!met.empty()) {
        for (size_t i = 0; i < met.size(); ++i) {
            if (!met[i])
                notKept.insert(old.rows.at(qsizetype(i)).entry.path);
        }
    } else if (holds) {
        for (qsizetype i = index; i < old.rows.size(); ++i)
            notKept.insert(old.rows.at(i).entry.path);
    }
    qsizetype allCount = 0;
    for (const Row& r : std::as_const(rows))
        allCount += r.hasDoc ? 1 : 0;
    const auto isKept = [&](const QString& path) { return !notKept.contains(path); };
    const auto makeSorted = [&] { return everyDocSorted(holds ? &old.docs : nullptr, isKept, fresh); };
    const std::optional<VaultDocs> oldDocs = holds ? std::optional<VaultDocs>(old.docs) : std::nullopt;
    pass.docs = orderDocs(allCount, makeSorted, fresh, isKept, oldDocs, sameWalk);
    fresh.clear();

    if (pathSort)
        pathSort->join();
    seal(pass, vaultRoot, sequence, token, sortedNotebooks, sizeLimit, std::move(rows));
    return pass;
}

namespace {

// Where `path` stands among the memo's entries in path order: its index there, or where it would go.
qsizetype entryPosition(const VaultScanMemo& memo, const QString& path)
{
    const auto& entries = memo.sortedEntries;
    return std::lower_bound(entries.begin(), entries.end(), path,
               [](const VaultFingerprint::Entry& e, const QString& p) { return e.path < p; })
        - entries.begin();
}

// The memo's row at `path`, as an index into its rows.
std::optional<qsizetype> rowAt(const VaultScanMemo& memo, const QString& path)
{
    const qsizetype at = entryPosition(memo, path);
    if (at < memo.sortedEntries.size() && memo.sortedEntries.at(at).path == path)
        return memo.pathOrder.at(at);
    return std::nullopt;
}

} // namespace

std::optional<VaultScanPass> rescanPaths(const QString& vaultRoot, const QSet<QString>& childNotebooks,
    const vaultcrypto::VaultLockState& state, qint64 sequence, const VaultScanMemo& previous,
    const QSet<QString>& paths, const ReadHook& read)
{
    const QString token = VaultFingerprint::lockTokenFor(state);
    const QStringList sortedNotebooks = VaultFingerprint::sorted(childNotebooks);
    const qint64 sizeLimit = noteSizeLimit();
    if (previous.rootPath != vaultRoot || previous.lockToken != token || previous.childNotebooks != sortedNotebooks
        || previous.sizeLimit != sizeLimit || previous.pathOrder.size() != previous.rows.size()
        || previous.sortedEntries.size() != previous.rows.size())
        return std::nullopt;
    // The walk's own spelling of the root: item paths are it, "/", then the path below it.
    if (vaultRoot.size() < 2 || vaultRoot.endsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString prefix = vaultRoot + QLatin1Char('/');
    const qsizetype rootDepth = vaultRoot.count(QLatin1Char('/'));

    // The paths to look at again: the reported ones below the root outside hidden folders, and every folder above
    // them (a folder's time moves with its entries), parents first.
    QSet<QString> look;
    for (const QString& reported : paths) {
        if (reported == vaultRoot || reported.contains(QChar::ReplacementCharacter))
            return std::nullopt; // the root itself moved, or a name the walk spells apart
        if (!reported.startsWith(prefix))
            continue;
        const QStringList parts = reported.mid(prefix.size()).split(QLatin1Char('/'));
        if (std::any_of(parts.begin(), parts.end(), [](const QString& p) { return p.isEmpty() || p.startsWith(u'.'); }))
            continue;
        QString path = vaultRoot;
        for (const QString& part : parts)
            look.insert(path += QLatin1Char('/') + part);
    }
    QStringList ordered(look.begin(), look.end());
    std::sort(ordered.begin(), ordered.end());

    const QList<Row>& oldRows = previous.rows;
    std::vector<bool> dropped(size_t(oldRows.size()), false);
    QHash<qsizetype, Row> replaced; // old row index -> its row now
    QList<Row> added; // rows the memo did not have
    std::vector<VaultWalkItem> toReadItems;
    std::vector<std::pair<bool, qsizetype>> toRead; // (added, index) per item to read
    QSet<QString> walkedFolders; // folders entered now, with everything under them
    QSet<QString> gone; // folders no longer walked: nothing under them is met

    const auto dropSubtree = [&](const QString& folder) {
        const QString below = folder + QLatin1Char('/');
        for (qsizetype at = entryPosition(previous, below);
             at < previous.sortedEntries.size() && previous.sortedEntries.at(at).path.startsWith(below); ++at)
            dropped[size_t(previous.pathOrder.at(at))] = true;
    };
    const auto under = [](const QString& path, const QSet<QString>& folders) {
        for (qsizetype cut = path.lastIndexOf(u'/'); cut > 0; cut = path.lastIndexOf(u'/', cut - 1))
            if (folders.contains(path.left(cut)))
                return true;
        return false;
    };
    const auto place = [&](VaultWalkItem item) {
        item.relativeStart = prefix.size();
        item.depth = int(item.path.count(QLatin1Char('/')) - rootDepth);
        std::optional<VaultFingerprint::Entry> entry = VaultFingerprint::entry(item);
        if (!entry)
            return;
        const std::optional<qsizetype> old = rowAt(previous, item.path);
        const bool reread = item.isNoteName;
        const bool carried = old && !reread;
        Row row {std::move(*entry), carried && oldRows.at(*old).hasDoc, carried && oldRows.at(*old).isDamaged};
        if (old && !dropped[size_t(*old)]) {
            replaced.insert(*old, std::move(row));
            if (reread)
                toRead.emplace_back(false, *old);
        } else {
            if (old)
                dropped[size_t(*old)] = false; // met again inside a folder walked afresh
            if (old)
                replaced.insert(*old, std::move(row));
            else
                added.append(std::move(row));
            if (reread)
                toRead.emplace_back(!old, old ? *old : added.size() - 1);
        }
        if (reread)
            toReadItems.push_back(std::move(item));
    };

    for (const QString& path : std::as_const(ordered)) {
        if (under(path, walkedFolders))
            continue; // met by its folder's walk
        const std::optional<qsizetype> old = rowAt(previous, path);
        if (under(path, gone)) {
            if (old)
                dropped[size_t(*old)] = true;
            continue;
        }
        // Its folder must be one the walk enters: in the memo (and still a folder) or walked now.
        const QString parent = path.left(path.lastIndexOf(u'/'));
        if (parent != vaultRoot && !walkedFolders.contains(parent)) {
            const std::optional<qsizetype> folder = rowAt(previous, parent);
            if (!folder || !oldRows.at(*folder).entry.isDirectory)
                return std::nullopt; // a folder the memo lacks that no report explains
        }
        // Gone: nothing is there now, not even a dangling link (which the walk meets).
        struct stat st { };
        const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
        if (!exists && errno != ENOENT && errno != ENOTDIR)
            return std::nullopt; // it cannot be told whether the walk would meet it
        VaultWalkItem item = exists ? VaultWalk::item(path) : VaultWalkItem {};
        item.path = path;
        const bool wasFolder = old && oldRows.at(*old).entry.isDirectory;
        if (item.isDirectory) {
            const bool same = wasFolder && item.hasValues && oldRows.at(*old).entry.inode == item.inode;
            if (same && !item.isNoteName) {
                place(item); // its entries report their own changes
                continue;
            }
            // New, or replaced by another folder: everything under it is looked at afresh.
            if (wasFolder)
                dropSubtree(path);
            place(item);
            walkedFolders.insert(path);
            VaultWalk::walk(path, [&](const VaultWalkItem& inner) { place(inner); });
            continue;
        }
        if (wasFolder) {
            dropSubtree(path);
            gone.insert(path);
        }
        if (exists && VaultFingerprint::entry(item))
            place(item);
        else if (old)
            dropped[size_t(*old)] = true;
    }

    VaultScanPass pass;
    pass.reads = int(toReadItems.size());
    VaultDocs fresh;
    QSet<QString> notKept;
    if (!toReadItems.empty()) {
        std::vector<std::optional<VaultDoc>> docs
            = readAll(toReadItems, vaultRoot, childNotebooks, state, sizeLimit, read);
        for (size_t i = 0; i < toRead.size(); ++i) {
            const auto [isAdded, index] = toRead[i];
            Row& row = isAdded ? added[index] : replaced[index];
            notKept.insert(row.entry.path);
            row.hasDoc = docs[i].has_value();
            row.isDamaged = row.hasDoc && docs[i]->isDamaged;
            if (docs[i])
                fresh.append(std::move(*docs[i]));
        }
    }

    // The rows: the memo's in their order, less the dropped, the looked-at ones in their place, the new at the end.
    // Where none was dropped every row keeps its index, and the memo's path order holds for the rows it had.
    const bool anyDropped = std::find(dropped.begin(), dropped.end(), true) != dropped.end();
    QList<Row> rows;
    std::vector<qsizetype> newIndex(anyDropped ? size_t(oldRows.size()) : 0, -1);
    if (anyDropped) {
        rows.reserve(oldRows.size() + added.size());
        for (qsizetype i = 0; i < oldRows.size(); ++i) {
            if (dropped[size_t(i)]) {
                if (oldRows.at(i).hasDoc)
                    notKept.insert(oldRows.at(i).entry.path);
                continue;
            }
            newIndex[size_t(i)] = rows.size();
            const auto it = replaced.constFind(i);
            rows.append(it == replaced.constEnd() ? oldRows.at(i) : *it);
        }
        rows.append(added);
    } else {
        // The common change, a note or two come or changed: the memo's rows as they stand, then the new ones.
        const qsizetype kept = oldRows.size();
        rows = madeInParts<Row>(kept + added.size(), [&](qsizetype from, qsizetype to, Row* out) {
            for (qsizetype i = from; i < to; ++i)
                new (out + (i - from)) Row(i < kept ? oldRows.at(i) : added.at(i - kept));
        });
        for (auto it = replaced.constBegin(); it != replaced.constEnd(); ++it)
            rows[it.key()] = it.value();
    }
    const qsizetype firstAdded = rows.size() - added.size();

    // The path order: the memo's, less the dropped, merged with the new rows sorted.
    QList<qsizetype> keptOrder;
    if (anyDropped) {
        keptOrder.reserve(rows.size());
        for (qsizetype i : previous.pathOrder)
            if (newIndex[size_t(i)] >= 0)
                keptOrder.append(newIndex[size_t(i)]);
    } else {
        keptOrder = previous.pathOrder;
    }
    QList<qsizetype> addedOrder(added.size());
    std::iota(addedOrder.begin(), addedOrder.end(), firstAdded);
    std::sort(addedOrder.begin(), addedOrder.end(),
        [&](qsizetype a, qsizetype b) { return rows.at(a).entry.path < rows.at(b).entry.path; });
    if (addedOrder.isEmpty()) {
        pass.memo.pathOrder = std::move(keptOrder);
    } else {
        pass.memo.pathOrder.reserve(rows.size());
        std::merge(keptOrder.begin(), keptOrder.end(), addedOrder.begin(), addedOrder.end(),
            std::back_inserter(pass.memo.pathOrder),
            [&](qsizetype a, qsizetype b) { return rows.at(a).entry.path < rows.at(b).entry.path; });
    }
    const QList<qsizetype>& order = pass.memo.pathOrder;
    pass.memo.sortedEntries
        = madeInParts<VaultFingerprint::Entry>(order.size(), [&](qsizetype from, qsizetype to, auto* out) {
              for (qsizetype k = from; k < to; ++k)
                  new (out + (k - from)) VaultFingerprint::Entry(rows.at(order.at(k)).entry);
          });
    for (const Row& r : std::as_const(rows))
        if (r.entry.isDirectory)
            pass.folders.append(r.entry.path.mid(prefix.size()));

    qsizetype allCount = 0;
    for (const Row& r : std::as_const(rows))
        allCount += r.hasDoc ? 1 : 0;
    // Most docs are kept: a path whose length no dropped one has is told apart without hashing it.
    std::vector<bool> notKeptLengths;
    for (const QString& path : std::as_const(notKept)) {
        notKeptLengths.resize(std::max(notKeptLengths.size(), size_t(path.size()) + 1), false);
        notKeptLengths[size_t(path.size())] = true;
    }
    const auto isKept = [&](const QString& path) {
        return size_t(path.size()) >= notKeptLengths.size() || !notKeptLengths[size_t(path.size())]
            || !notKept.contains(path);
    };
    const auto makeAll = [&] { return everyDocSorted(&previous.docs, isKept, fresh); };
    pass.docs = orderDocs(allCount, makeAll, fresh, isKept, std::optional<VaultDocs>(previous.docs), false);

    seal(pass, vaultRoot, sequence, token, sortedNotebooks, sizeLimit, std::move(rows));
    return pass;
}

} // namespace VaultLibrary

} // namespace tollvane
