#include "vault/VaultScanCache.h"

#include "foundation/BelowMainThread.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "vault/GlossaryVocabulary.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultScanPool.h"
#include "vault/VaultSessionEvents.h"

#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace tollvane {

const QString VaultScanCache::relockNotificationName = QString::fromLatin1(VaultSessionEvents::didRelockNotification);

namespace {

// The process-wide cache feeds the dictation glossary, so a dictation need not read the vault again.
VaultScanCache::GlossaryHooks glossaryVocabularyHooks()
{
    VaultScanCache::GlossaryHooks hooks;
    hooks.publish = [](const QString& rootPath, const VaultDocs& docs) {
        // The list shares the docs; the glossary's documents are made from it only when a dictation asks.
        GlossaryVocabulary::Maker displaced = GlossaryVocabulary::publishLazily(rootPath, [docs] {
            QList<GlossaryVocabulary::Document> documents;
            documents.reserve(docs.size());
            for (const VaultDoc& d : docs)
                documents.append({d.folder, d.people, d.tags, d.filenameStem});
            return documents;
        });
        // It may hold the last reference to a replaced generation of notes: freed on the pool, not here.
        if (displaced)
            VaultScanPool::pool().start([displaced = std::move(displaced)] {});
    };
    hooks.clear = [] { GlossaryVocabulary::clear(); };
    return hooks;
}

// Docs read without a key are stale once the session holds one.
bool staleAfterUnlock(bool readWithoutKey)
{
    return readWithoutKey && vaultcrypto::VaultCryptoSession::current().key();
}

} // namespace

VaultScanCache& VaultScanCache::shared()
{
    static VaultScanCache cache(NotificationCenter::shared(), glossaryVocabularyHooks());
    return cache;
}

VaultScanCache::VaultScanCache(NotificationCenter& center, GlossaryHooks hooks)
    : m_hooks(std::move(hooks))
{
    m_relockObserver = NotificationObservation(
        relockNotificationName,
        [this](const Notification&) {
            clearGlossary();
            if (MainThread::isMain())
                dropForRelock();
            else
                QMetaObject::invokeMethod(
                    &m_context, [this] { dropForRelock(); }, Qt::QueuedConnection);
        },
        nullptr, center);
}

QFuture<VaultDocs> VaultScanCache::scan(
    const QString& vaultRoot, qint64 neededSequence, Perform perform, bool mayJoin, bool below)
{
    const std::optional<qint64> inFlight = inFlightSequence();
    if (mayJoin && m_inFlightRootPath && *m_inFlightRootPath == vaultRoot && inFlight && *inFlight >= neededSequence)
        return m_inFlight;

    const quint64 token = ++m_inFlightToken;
    ++m_scanCount;
    m_inFlightRootPath = vaultRoot;
    m_inFlightSequence = VaultChangeSequence::current();
    m_inFlightLacksKey = !vaultcrypto::VaultCryptoSession::current().key();
    auto promise = std::make_shared<QPromise<VaultDocs>>();
    promise->start();
    m_inFlight = promise->future();
    // The scan ends on the main thread, its in-flight record cleared before anyone sees its docs. Not through a
    // continuation: one attached while the pool thread finishes the future can run twice on this Qt, the second time
    // on a spent promise (the application crashed at launch on a loaded machine).
    auto job =
        [this, context = QPointer<QObject>(&m_context), promise, token, perform = std::move(perform)] {
            VaultDocs docs = perform ? perform() : VaultDocs();
            QMetaObject::invokeMethod(
                context,
                [this, promise, token, docs = std::move(docs)] {
                    if (m_inFlightToken == token) {
                        m_inFlight = QFuture<VaultDocs>();
                        m_endedRootPath = std::move(m_inFlightRootPath);
                        m_inFlightRootPath.reset();
                        m_inFlightSequence.reset();
                    }
                    promise->addResult(docs);
                    promise->finish();
                },
                Qt::QueuedConnection);
        };
    if (below)
        BelowMainThread::start(VaultScanPool::below(), std::move(job));
    else
        VaultScanPool::pool().start(std::move(job), -1);
    return m_inFlight;
}

bool VaultScanCache::publish(const VaultDocs& docs, const QString& vaultRoot, qint64 sequence)
{
    if (m_rootPath && *m_rootPath == vaultRoot && m_sequence && *m_sequence > sequence)
        return false;
    m_docs = docs;
    m_docsLackKey.reset();
    m_rootPath = vaultRoot;
    if (m_endedRootPath == vaultRoot)
        m_endedRootPath.reset();
    m_sequence = sequence;
    std::function<void(const QString&, const VaultDocs&)> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_hooks.publish;
    }
    if (hook)
        hook(vaultRoot, docs);
    settleWaiting(false);
    return true;
}

void VaultScanCache::awaitPublish(const QString& vaultRoot, qint64 neededSequence, int patienceMs, Waiter then)
{
    if (std::optional<VaultDocs> docs = cachedDocs(vaultRoot, neededSequence)) {
        then(std::move(docs));
        return;
    }
    const quint64 id = ++m_waitingID;
    m_waiting.push_back({vaultRoot, neededSequence, std::move(then), id});
    QTimer::singleShot(patienceMs, &m_context, [this, id] {
        const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting& w) { return w.id == id; });
        if (it == m_waiting.end())
            return;
        Waiter then = std::move(it->then);
        m_waiting.erase(it);
        then(std::nullopt);
    });
}

// Each waiter is taken out before it is called: one may wait again from inside.
void VaultScanCache::settleWaiting(bool relocked)
{
    std::vector<std::pair<Waiter, std::optional<VaultDocs>>> ready;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        std::optional<VaultDocs> docs = relocked ? std::nullopt : cachedDocs(it->rootPath, it->sequence);
        if (relocked || docs) {
            ready.emplace_back(std::move(it->then), std::move(docs));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [then, docs] : ready)
        then(std::move(docs));
}

std::optional<VaultDocs> VaultScanCache::cachedDocs(const QString& vaultRoot, qint64 neededSequence) const
{
    if (!m_sequence || !m_rootPath || *m_rootPath != vaultRoot || *m_sequence < neededSequence)
        return std::nullopt;
    if (vaultcrypto::VaultCryptoSession::current().key()) {
        if (!m_docsLackKey)
            m_docsLackKey = std::any_of(m_docs.begin(), m_docs.end(), [](const VaultDoc& d) { return d.isLocked; });
        if (*m_docsLackKey)
            return std::nullopt; // read before the unlock: the window's reading with the key is the one to wait for
    }
    return m_docs;
}

std::optional<qint64> VaultScanCache::inFlightSequence() const
{
    if (staleAfterUnlock(m_inFlightLacksKey))
        return std::nullopt;
    return m_inFlightSequence;
}

void VaultScanCache::dropForRelock()
{
    m_docs.clear();
    m_docsLackKey.reset();
    m_rootPath.reset();
    m_endedRootPath.reset();
    m_sequence.reset();
    clearGlossary();
    settleWaiting(true);
}

void VaultScanCache::setGlossaryHooks(GlossaryHooks hooks)
{
    std::lock_guard lock(m_hookMutex);
    m_hooks = std::move(hooks);
}

void VaultScanCache::clearGlossary()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_hooks.clear;
    }
    if (hook)
        hook();
}

} // namespace tollvane
