#include "meetings/recovery/RecoveredMeetingBanner.h"

#include "meetings/hooks/MeetingHookRunner.h"

#include <QCoreApplication>
#include <QThread>

namespace tollvane {

namespace {

std::function<void(const QString&)>& openFileHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

} // namespace

RecoveredMeetingBannerModel& RecoveredMeetingBannerModel::shared()
{
    static RecoveredMeetingBannerModel* model = [] {
        auto* made = new RecoveredMeetingBannerModel; // lives for the process
        // First asked for from a recovery thread, it still belongs to the main loop that shows it.
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *model;
}

void RecoveredMeetingBannerModel::setOpenFileHook(std::function<void(const QString& path)> hook)
{
    openFileHook() = std::move(hook);
}

void RecoveredMeetingBannerModel::offer(const Offer& offer)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, offer] { this->offer(offer); }, Qt::QueuedConnection);
        return;
    }
    if (m_pending == offer)
        return;
    m_pending = offer;
    emit changed();
}

void RecoveredMeetingBannerModel::openNote()
{
    if (!m_pending)
        return;
    const QString path = m_pending->notePath;
    dismiss();
    if (openFileHook())
        openFileHook()(path);
}

void RecoveredMeetingBannerModel::dismiss()
{
    if (!m_pending)
        return;
    m_pending.reset();
    emit changed();
}

void RecoveredMeetingBannerModel::noteWritten(const QString& sessionID, const QDateTime& when,
    const QString& transcript, const QString& notePath, bool structured, bool quitDuringMeeting)
{
    MeetingHookRunner::fireAndForget(sessionID, when, transcript, notePath, structured);
    shared().offer({sessionID, notePath, quitDuringMeeting});
}

} // namespace tollvane
