#include "VaultCrypto/VaultHeldNoticeModel.h"
#include "foundation/MainThread.h"
#include "platform/settings/UserDefaults.h"
#include "vault/VaultSessionEvents.h"

#include <QPointer>
#include <mutex>

namespace tollvane {

namespace {

std::mutex g_sourceLock;
std::function<int()> g_source;

int lastHeldCount()
{
    std::lock_guard lock(g_sourceLock);
    return g_source ? g_source() : 0;
}

} // namespace

bool VaultHeldNoticePlan::shouldShow(int heldCount, const std::optional<QString>& dismissedSignature)
{
    if (heldCount < 1)
        return false;
    return !dismissedSignature || *dismissedSignature != signature(heldCount);
}

void VaultHeldNoticeModel::setHeldCountSource(std::function<int()> source)
{
    std::lock_guard lock(g_sourceLock);
    g_source = std::move(source);
}

VaultHeldNoticeModel::VaultHeldNoticeModel(QObject* parent)
    : QObject(parent)
    , m_dismissedSignature(UserDefaults::standard().string(QString::fromLatin1(dismissedSignatureKey)))
{
    // Posted from any thread; the count is read on the main thread while the model lives.
    const auto onMain = [self = QPointer<VaultHeldNoticeModel>(this)](const Notification&) {
        MainThread::async([self] {
            if (self)
                self->refreshCount();
        });
    };
    m_sweepFinished = NotificationObservation(QString::fromLatin1(importSweepDidFinish), onMain);
    m_sessionResolved = NotificationObservation(QString::fromLatin1(VaultSessionEvents::didResolveNotification), onMain);
    m_heldCount = lastHeldCount();
}

void VaultHeldNoticeModel::refreshCount()
{
    m_heldCount = lastHeldCount();
    emit changed();
}

void VaultHeldNoticeModel::dismiss()
{
    const QString signature = VaultHeldNoticePlan::signature(m_heldCount);
    UserDefaults::standard().set(QString::fromLatin1(dismissedSignatureKey), signature);
    m_dismissedSignature = signature;
    emit changed();
}

} // namespace tollvane
