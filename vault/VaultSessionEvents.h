#pragma once
#include <QObject>

namespace tollvane {

// The vault session's events, for whatever shows or keeps what the vault key opens: relocked (the key was dropped)
// and resolved (the lock state was decided again: at launch, after a folder change, an unlock or a recovery).
// announce*() may be called from any thread; the signal is emitted on the caller's thread (a receiver on the main
// thread gets it queued) and the event also goes out as its named notification, for observers across the process.
class VaultSessionEvents : public QObject {
    Q_OBJECT
public:
    static constexpr const char* didResolveNotification = "tollvaneVaultSessionDidResolve";
    static constexpr const char* didRelockNotification = "tollvaneVaultDidRelock";

    static VaultSessionEvents& shared();

    void announceRelock();
    void announceResolved();

signals:
    void relocked();
    void resolved();
};

} // namespace tollvane
