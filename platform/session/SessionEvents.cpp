#include "platform/session/SessionEvents.h"

namespace tollvane {

SessionEvents::SessionEvents(QObject* parent)
    : SessionEvents(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent)
{
}

SessionEvents::SessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : QObject(parent)
{
    // Only logind itself may say the machine sleeps: a relock is cheap to cause, but it is not anyone's to cause.
    if (systemBus.isConnected())
        m_sleep = systemBus.connect(QString::fromLatin1(logindService), QString::fromLatin1(logindPath),
            QString::fromLatin1(logindInterface), QStringLiteral("PrepareForSleep"), this,
            SLOT(onPrepareForSleep(bool)));
    // Desktops publish the screen saver under different names and paths; the interface is the common part.
    if (sessionBus.isConnected())
        m_screenLock = sessionBus.connect(QString(), QString(), QString::fromLatin1(screenSaverInterface),
            QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
}

void SessionEvents::onPrepareForSleep(bool start)
{
    // false is the wake-up after sleep.
    if (start)
        emit machineWillSleep();
}

void SessionEvents::onScreenSaverActiveChanged(bool active)
{
    if (active)
        emit screenLocked();
    else
        emit screenUnlocked();
}

} // namespace tollvane
