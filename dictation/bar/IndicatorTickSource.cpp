#include "dictation/bar/IndicatorTickSource.h"

namespace tollvane {

IndicatorTickSource::IndicatorTickSource(
    std::function<void(const QDateTime&)> onTick, BarScheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_onTick(std::move(onTick))
    , m_scheduler(scheduler)
{
}

void IndicatorTickSource::appear()
{
    if (m_shown)
        return;
    m_shown = true;
    ++m_generation;
    if (m_onTick)
        m_onTick(m_scheduler.now());
    arm();
}

void IndicatorTickSource::disappear()
{
    m_shown = false;
    ++m_generation;
}

void IndicatorTickSource::arm()
{
    const int generation = m_generation;
    m_scheduler.after(1.0, this, [this, generation] {
        if (!m_shown || generation != m_generation)
            return;
        if (m_onTick)
            m_onTick(m_scheduler.now());
        arm();
    });
}

} // namespace tollvane
