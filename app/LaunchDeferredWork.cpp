#include "app/LaunchDeferredWork.h"
#include "foundation/MainThread.h"

#include <QPointer>

namespace tollvane {

LaunchDeferredWork::LaunchDeferredWork(double fallbackDelay, double scanFallbackDelay, QObject* parent)
    : QObject(parent)
    , m_fallbackDelay(fallbackDelay)
    , m_scanFallbackDelay(scanFallbackDelay)
{
}

LaunchDeferredWork& LaunchDeferredWork::shared()
{
    static auto* instance = new LaunchDeferredWork(2.0, 10.0); // lives for the process
    return *instance;
}

void LaunchDeferredWork::afterFirstFrame(std::function<void()> job)
{
    m_pending.push_back(std::move(job));
    if (m_released) {
        drainNext();
        return;
    }
    if (m_fallbackArmed)
        return;
    m_fallbackArmed = true;
    QPointer<LaunchDeferredWork> self(this);
    MainThread::after(m_fallbackDelay, [self] {
        if (self && !self->m_released)
            self->release();
    });
}

void LaunchDeferredWork::markFirstFrame()
{
    if (!m_released)
        release();
}

void LaunchDeferredWork::release()
{
    m_released = true;
    if (m_scanShown) {
        releaseScanJobs();
    } else {
        QPointer<LaunchDeferredWork> self(this);
        MainThread::after(m_scanFallbackDelay, [self] {
            if (self)
                self->markFirstScanShown();
        });
    }
    drainNext();
}

void LaunchDeferredWork::afterFirstScan(std::function<void()> job)
{
    if (isScanReleased()) {
        afterFirstFrame(std::move(job));
        return;
    }
    m_afterScan.push_back(std::move(job));
}

void LaunchDeferredWork::markFirstScanShown()
{
    if (m_scanShown)
        return;
    m_scanShown = true;
    if (m_released) {
        releaseScanJobs();
        drainNext();
    }
}

void LaunchDeferredWork::releaseScanJobs()
{
    // Behind the first-frame jobs still waiting their turn.
    for (auto& job : m_afterScan)
        m_pending.push_back(std::move(job));
    m_afterScan.clear();
}

void LaunchDeferredWork::cancelPending()
{
    ++m_generation;
    m_pending.clear();
    m_afterScan.clear();
}

void LaunchDeferredWork::drainNext()
{
    QPointer<LaunchDeferredWork> self(this);
    MainThread::async([self, generation = m_generation] {
        if (!self || self->m_generation != generation || self->m_pending.empty())
            return;
        auto job = std::move(self->m_pending.front());
        self->m_pending.pop_front();
        job();
        if (self && !self->m_pending.empty())
            self->drainNext();
    });
}

} // namespace tollvane
