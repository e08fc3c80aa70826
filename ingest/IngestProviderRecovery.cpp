#include "ingest/IngestProviderRecovery.h"

#include <QPointer>
#include <algorithm>

namespace tollvane {

IngestProviderRecovery::IngestProviderRecovery(Hooks hooks, int firstDelayMs, int longestDelayMs, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_firstDelay(firstDelayMs)
    , m_longestDelay(longestDelayMs)
    , m_delay(firstDelayMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IngestProviderRecovery::probeNow);
}

void IngestProviderRecovery::captureDeferred()
{
    QMetaObject::invokeMethod(this, [this] {
        if (m_waiting)
            return;
        m_waiting = true;
        m_delay = m_firstDelay;
        wait();
    }, Qt::QueuedConnection);
}

void IngestProviderRecovery::providerAnswered()
{
    if (m_waiting)
        recovered();
}

void IngestProviderRecovery::wait()
{
    m_timer.start(m_delay);
}

void IngestProviderRecovery::probeNow()
{
    if (!m_waiting || m_probing)
        return;
    if (!m_hooks.probe) {
        recovered();
        return;
    }
    m_probing = true;
    m_hooks.probe([self = QPointer<IngestProviderRecovery>(this)](bool reachable) {
        if (!self)
            return;
        self->m_probing = false;
        if (!self->m_waiting)
            return;
        if (reachable) {
            self->recovered();
            return;
        }
        // Still down: ask again later, less often the longer it stays down.
        self->m_delay = std::min(self->m_delay * 2, self->m_longestDelay);
        self->wait();
    });
}

void IngestProviderRecovery::recovered()
{
    m_waiting = false;
    m_timer.stop();
    m_delay = m_firstDelay;
    if (m_hooks.rescan)
        m_hooks.rescan();
}

} // namespace tollvane
