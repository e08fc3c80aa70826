#include "vault/VaultReloadGate.h"
#include "vault/VaultScanPool.h"

#include "foundation/BelowMainThread.h"
#include "foundation/MainThread.h"

#include <QHash>
#include <QPromise>
#include <algorithm>
#include <memory>

namespace tollvane {

QFuture<bool> VaultReloadGate::reloadIfChanged(Capture capture, std::function<void()> reload) const
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    // Nobody waits on a check: at a million notes its look at every file took a core for seconds from a search typed
    // meanwhile.
    BelowMainThread::start(VaultScanPool::below(),
        [promise, last = m_last, capture = std::move(capture), reload = std::move(reload)]() mutable {
            bool changed = true;
            if (last) {
                const std::optional<VaultFingerprint::Summary> now = capture ? capture() : std::nullopt;
                changed = !now || *now != last->summary();
            }
            MainThread::async([promise, changed, reload = std::move(reload)] {
                if (changed && reload)
                    reload();
                promise->addResult(changed);
                promise->finish();
            });
        });
    return future;
}

void VaultReloadGate::patch(const QList<VaultFingerprint::Entry>& entries, qint64 sequence)
{
    if (!m_last)
        return;
    const bool memoShares = m_scanMemo && m_scanMemo->sortedEntries.isSharedWith(m_last->entries);
    QHash<QString, VaultFingerprint::Entry> fresh;
    for (const auto& e : entries)
        fresh.insert(e.path, e);
    QList<VaultFingerprint::Entry> merged = m_last->entries;
    for (auto& e : merged) {
        const auto it = fresh.constFind(e.path);
        if (it != fresh.constEnd()) {
            e = *it;
            fresh.erase(it);
        }
    }
    if (!fresh.isEmpty()) {
        for (const auto& e : entries) {
            if (fresh.contains(e.path)) {
                merged.append(fresh.value(e.path));
                fresh.remove(e.path);
            }
        }
        std::stable_sort(merged.begin(), merged.end(),
            [](const VaultFingerprint::Entry& a, const VaultFingerprint::Entry& b) { return a.path < b.path; });
    }
    m_last->entries = std::move(merged);
    m_last->changeSequence = sequence;
    // The scan's memo holds the entries the fingerprint was made of; left alone it would keep a second vault-sized
    // list of them beside the patched one after every save. The same paths in the same order, it takes the patched
    // list: only its path order and the fingerprint a pass that finds nothing changed are read from it, and its rows
    // still hold each written file as it was, so the next pass reads those again.
    if (memoShares && m_scanMemo->sortedEntries.size() == m_last->entries.size())
        m_scanMemo->sortedEntries = m_last->entries;
}

} // namespace tollvane
