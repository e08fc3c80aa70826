#pragma once
#include "foundation/NotificationCenter.h"
#include "vault/VaultDoc.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tollvane {

// The one process-wide place where scans of one vault root are shared: a caller that needs the docs as of a change
// sequence joins a running scan of that root that started at least that late, or starts its own on the thread
// pool. It also holds the docs a window last applied, forgotten when the encrypted vault relocks. Docs read without
// the vault's key (published with a sealed note's locked placeholder, or a scan begun without it) are neither handed
// out nor joined once the session holds one: they were read before the unlock, and an index rebuilt from them would
// drop every sealed note.
// Main thread only, apart from the relock handler and the glossary hooks (guarded by m_hookMutex).
class VaultScanCache {
public:
    using Perform = std::function<VaultDocs()>; // runs on the thread pool
    // The dictation glossary's memo of vault docs: handed the published docs, and cleared on relock from whichever
    // thread posts it.
    struct GlossaryHooks {
        std::function<void(const QString& rootPath, const VaultDocs& docs)> publish;
        std::function<void()> clear;
    };

    static const QString relockNotificationName; // "tollvaneVaultDidRelock"

    static VaultScanCache& shared();
    // The shared cache hands its docs to the dictation glossary (GlossaryVocabulary); others only to `hooks`.
    explicit VaultScanCache(NotificationCenter& center = NotificationCenter::shared(), GlossaryHooks hooks = {});
    VaultScanCache(const VaultScanCache&) = delete;
    VaultScanCache& operator=(const VaultScanCache&) = delete;

    // A scan of `vaultRoot` covering `neededSequence`. With `mayJoin`, one in flight that covers it is shared; a
    // reload asked for explicitly passes false, since a scan that started before the call may have read the folder
    // before a change made outside the application (which moves no sequence).
    // With `below`, the scan runs on a thread of its own below the main thread: a walk nobody waits for.
    QFuture<VaultDocs> scan(
        const QString& vaultRoot, qint64 neededSequence, Perform perform, bool mayJoin = true, bool below = false);

    // Records the docs a window just applied, for the change sequence they are current for. Refused (false) when
    // docs of the same root for a newer sequence are already published: an earlier scan never replaces a newer one.
    bool publish(const VaultDocs& docs, const QString& vaultRoot, qint64 sequence);
    std::optional<VaultDocs> cachedDocs(const QString& vaultRoot, qint64 neededSequence) const;
    // Whether a window publishes docs of `vaultRoot` here: its scan of a change is then the one to wait for.
    bool keepsDocsOf(const QString& vaultRoot) const { return m_sequence && m_rootPath && *m_rootPath == vaultRoot; }
    // Whether docs of `vaultRoot` are coming here: a window keeps them, or a window's scan of it has ended and is
    // still being taken in (its tasks and folders are counted before it is published: seconds in a large vault).
    bool awaitsDocsOf(const QString& vaultRoot) const
    {
        return keepsDocsOf(vaultRoot) || (m_endedRootPath && *m_endedRootPath == vaultRoot);
    }
    // `then` gets the docs of `vaultRoot` once they are published covering `neededSequence`, or nothing after
    // `patienceMs` or a relock. Called once, on the main thread.
    using Waiter = std::function<void(std::optional<VaultDocs>)>;
    void awaitPublish(const QString& vaultRoot, qint64 neededSequence, int patienceMs, Waiter then);
    void dropForRelock();

    void setGlossaryHooks(GlossaryHooks hooks);
    int scanCount() const { return m_scanCount; }
    bool hasScanInFlight() const { return m_inFlightRootPath.has_value(); }
    // None also while the scan in flight reads without the key the session now holds.
    std::optional<qint64> inFlightSequence() const;
    std::optional<QString> inFlightRootPath() const { return m_inFlightRootPath; }

private:
    void clearGlossary();

    QObject m_context; // each scan ends on the main thread through it
    NotificationObservation m_relockObserver;
    VaultDocs m_docs;
    // Whether the docs hold a sealed note's locked placeholder: found out on the first ask while the session holds a
    // key, so a plain vault's publish costs no pass over every note.
    mutable std::optional<bool> m_docsLackKey;
    std::optional<QString> m_rootPath;
    std::optional<qint64> m_sequence;
    QFuture<VaultDocs> m_inFlight;
    std::optional<QString> m_inFlightRootPath;
    std::optional<qint64> m_inFlightSequence;
    bool m_inFlightLacksKey = false;
    std::optional<QString> m_endedRootPath; // a scan ended, its docs not published yet
    quint64 m_inFlightToken = 0;
    int m_scanCount = 0;

    struct Waiting {
        QString rootPath;
        qint64 sequence = 0;
        Waiter then;
        quint64 id = 0;
    };
    std::vector<Waiting> m_waiting;
    quint64 m_waitingID = 0;
    void settleWaiting(bool relocked);
    mutable std::mutex m_hookMutex;
    GlossaryHooks m_hooks;
};

} // namespace tollvane
