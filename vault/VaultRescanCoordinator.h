#pragma once
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class NotificationCenter;

struct SaveFanoutPlan {
    struct State {
        qint64 scannedThroughSequence = 0; // the newest change known to be in the model's data
        std::optional<qint64> armedForSequence; // the newest announced change that still calls for a rescan
        bool operator==(const State&) const = default;
    };
};

// Sits between the vault change announcements and a window model's rescan: waits for a quiet period after the last
// announcement newer than the model's data, then rescans once. Main thread only; announcements may arrive on any
// thread and hop to the main thread, holding the coordinator weakly.
class VaultRescanCoordinator {
public:
    // The debounce must be finite, not negative and fit in 64-bit nanoseconds.
    VaultRescanCoordinator(double debounceSeconds, std::function<void()> performScan);
    VaultRescanCoordinator(double debounceSeconds, std::function<void()> performScan, NotificationCenter& center);
    ~VaultRescanCoordinator();
    VaultRescanCoordinator(const VaultRescanCoordinator&) = delete;
    VaultRescanCoordinator& operator=(const VaultRescanCoordinator&) = delete;

    void startObserving();
    // A scan begins: it covers the current change sequence, which is returned for the scan cache.
    qint64 scanStarting();
    // The model's data already includes every change up to `sequence` (its own patched save).
    void claimOwnWrite(qint64 sequence);
    void vaultChanged(qint64 sequence);

    SaveFanoutPlan::State state() const;
    quint64 debounceNanoseconds() const;
    bool isTimerPending() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace tollvane
