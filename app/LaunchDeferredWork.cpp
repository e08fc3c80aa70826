#include "app/LaunchDeferredWork.h"
#include "foundation/MainThread.h"

#include <QPointer>

namespace tollvane {

LaunchDeferredWork::LaunchDeferredWork(double fallbackDelay, QObject* parent)
    : QObject(parent)
    , m_fallbackDelay(fallbackDelay)
{
}

LaunchDeferredWork& LaunchDeferredWork::shared()
{
    static auto* instance = new LaunchDeferredWork(2.0); // lives for the process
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
        if (!self || self->m_released)
            return;
        self->m_released = true;
        self->drainNext();
    });
}

void LaunchDeferredWork::markFirstFrame()
{
    if (m_released)
        return;
    m_released = true;
    drainNext();
}

void LaunchDeferredWork::cancelPending()
{
    ++m_generation;
    m_pending.clear();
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
