#include "vault/VaultRescanCoordinator.h"

#include "foundation/MainThread.h"
#include "foundation/NotificationCenter.h"
#include "vault/VaultChangeSequence.h"

#include <QTimer>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tollvane {

struct VaultRescanCoordinator::Impl {
    SaveFanoutPlan::State state;
    quint64 debounceNanoseconds = 0;
    std::function<void()> performScan;
    NotificationCenter* center = nullptr;
    NotificationObservation observer;
    bool observing = false;
    QTimer timer;

    void disarmIfCovered()
    {
        if (state.armedForSequence && *state.armedForSequence <= state.scannedThroughSequence) {
            state.armedForSequence.reset();
            timer.stop();
        }
    }

    void vaultChanged(qint64 sequence)
    {
        if (sequence <= state.scannedThroughSequence)
            return;
        state.armedForSequence = sequence;
        timer.start(); // restarts a running quiet period
    }

    void fire()
    {
        if (!state.armedForSequence)
            return;
        const qint64 target = *state.armedForSequence;
        state.armedForSequence.reset();
        if (state.scannedThroughSequence < target && performScan)
            performScan();
    }
};

VaultRescanCoordinator::VaultRescanCoordinator(double debounceSeconds, std::function<void()> performScan)
    : VaultRescanCoordinator(debounceSeconds, std::move(performScan), NotificationCenter::shared())
{
}

VaultRescanCoordinator::VaultRescanCoordinator(
    double debounceSeconds, std::function<void()> performScan, NotificationCenter& center)
    : m_impl(std::make_shared<Impl>())
{
    const double ns = debounceSeconds * 1e9;
    if (!std::isfinite(debounceSeconds) || debounceSeconds < 0 || ns >= 18446744073709551616.0)
        throw std::invalid_argument("VaultRescanCoordinator: debounce out of range");
    m_impl->debounceNanoseconds = static_cast<quint64>(ns);
    m_impl->performScan = std::move(performScan);
    m_impl->center = &center;
    m_impl->timer.setSingleShot(true);
    m_impl->timer.setTimerType(Qt::PreciseTimer);
    // QTimer counts milliseconds; longer than it can hold means "never" in practice.
    const quint64 ms = m_impl->debounceNanoseconds / 1000000;
    m_impl->timer.setInterval(
        ms > quint64(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms));
    Impl* impl = m_impl.get();
    QObject::connect(&m_impl->timer, &QTimer::timeout, [impl] { impl->fire(); });
}

VaultRescanCoordinator::~VaultRescanCoordinator()
{
    m_impl->observer.reset();
    m_impl->timer.stop();
}

void VaultRescanCoordinator::startObserving()
{
    if (m_impl->observing)
        return;
    m_impl->observing = true;
    std::weak_ptr<Impl> weak = m_impl;
    m_impl->observer = NotificationObservation(
        VaultChangeSequence::notificationName,
        [weak](const Notification& n) {
            const qint64 sequence = VaultChangeSequence::sequence(n);
            MainThread::async([weak, sequence] {
                if (const auto impl = weak.lock())
                    impl->vaultChanged(sequence);
            });
        },
        nullptr, *m_impl->center);
}

qint64 VaultRescanCoordinator::scanStarting()
{
    const qint64 now = VaultChangeSequence::current();
    m_impl->state.scannedThroughSequence = std::max(m_impl->state.scannedThroughSequence, now);
    m_impl->disarmIfCovered();
    return now;
}

void VaultRescanCoordinator::claimOwnWrite(qint64 sequence)
{
    m_impl->state.scannedThroughSequence = std::max(m_impl->state.scannedThroughSequence, sequence);
    m_impl->disarmIfCovered();
}

void VaultRescanCoordinator::vaultChanged(qint64 sequence)
{
    m_impl->vaultChanged(sequence);
}

SaveFanoutPlan::State VaultRescanCoordinator::state() const
{
    return m_impl->state;
}

quint64 VaultRescanCoordinator::debounceNanoseconds() const
{
    return m_impl->debounceNanoseconds;
}

bool VaultRescanCoordinator::isTimerPending() const
{
    return m_impl->timer.isActive();
}

} // namespace tollvane
