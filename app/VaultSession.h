#pragma once
#include "packages/TollvaneVaultCrypto/VaultRelock.h"
#include "foundation/NotificationCenter.h"
#include "vault/VaultSessionEvents.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace tollvane {

class SessionEvents;
using vaultcrypto::VaultRelockTrigger;

// Keeps the vault crypto session in step with the desktop: resolves the lock state once per process at launch,
// re-resolves it whenever the vault folder changes (whoever wrote the setting: onboarding, Settings, a folder opened
// from outside), and drops the key on sleep, screen lock, idle time or request,
// as the relock choice says. Before the key goes, the live draft is flushed, so an open editor's typing is saved
// while it can still be sealed. Main thread only.
class VaultSession : public QObject {
    Q_OBJECT
public:
    static constexpr const char* didResolve = VaultSessionEvents::didResolveNotification;
    static constexpr const char* didRelock = VaultSessionEvents::didRelockNotification;
    static constexpr const char* relockRequested = "tollvaneVaultRelockRequested";
    static constexpr int idleTickMs = 30 * 1000;

    // `flushLiveDraft` runs right before a relock drops the key.
    explicit VaultSession(std::function<void()> flushLiveDraft, QObject* parent = nullptr);
    ~VaultSession() override;

    // The launch resolution: computed by whoever asks first in this process (the lock gate may), then only read.
    void resolveAtLaunch();
    // Sleep and screen lock from `events`, the relock request, the application's own input and the idle timer, and
    // the vault folder setting.
    void registerObservers(SessionEvents* events);
    void removeObservers();
    // The vault folder setting was written: the lock state is resolved again and announced.
    void applyVaultRootChange();
    // The one change of vault: when the vault root is another than the one last resolved (the setting written, or
    // the first run's deferral lifted), `applyVaultRootChange`; nothing for a write that leaves the root as it was.
    void followVaultRoot();
    // The vault folder came back where it was: its lock state is read again (it may hold a key file the launch
    // could not see) and announced, so every store takes the vault up again.
    void followVaultPresence();

    void handleTrigger(const VaultRelockTrigger& trigger);
    void handleIdleTick(const QDateTime& now = QDateTime::currentDateTimeUtc());
    QDateTime lastActivity() const { return m_lastActivity; }

    // The once-guard of the launch resolution, shared with the lock gate; true for the first caller.
    static bool claimLaunchResolve();
    static void resetLaunchResolveForTests();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relock(const VaultRelockTrigger& trigger);

    std::function<void()> m_flushLiveDraft;
    QDateTime m_lastActivity = QDateTime::currentDateTimeUtc();
    std::optional<QString> m_lastResolvedRoot;
    QTimer m_idleTimer;
    NotificationObservation m_requestObservation;
    QList<QMetaObject::Connection> m_eventConnections;
    QMetaObject::Connection m_folderConnection;
    QMetaObject::Connection m_presenceConnection;
    bool m_watchingInput = false;
};

} // namespace tollvane
