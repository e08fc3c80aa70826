#pragma once
#include <QObject>
#include <QtDBus/QDBusConnection>

namespace tollvane {

// The desktop's sleep and screen-lock events: logind's PrepareForSleep on the system bus, and the
// org.freedesktop.ScreenSaver ActiveChanged signal on the session bus (whatever path the desktop's screen saver
// uses). Missing buses simply deliver nothing. Signals arrive on the thread that made the object (the main one).
class SessionEvents : public QObject {
    Q_OBJECT
public:
    static constexpr const char* logindService = "org.freedesktop.login1";
    static constexpr const char* logindPath = "/org/freedesktop/login1";
    static constexpr const char* logindInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* screenSaverInterface = "org.freedesktop.ScreenSaver";

    // The system and session buses of the desktop.
    explicit SessionEvents(QObject* parent = nullptr);
    // Other buses (tests: one private bus for both).
    SessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);

    // Whether each subscription was accepted by its bus.
    bool watchesSleep() const { return m_sleep; }
    bool watchesScreenLock() const { return m_screenLock; }

signals:
    void machineWillSleep();
    void screenLocked();
    void screenUnlocked();

private slots:
    void onPrepareForSleep(bool start);
    void onScreenSaverActiveChanged(bool active);

private:
    bool m_sleep = false;
    bool m_screenLock = false;
};

} // namespace tollvane
