#pragma once
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

namespace tollvane::test {

// The desktop's settings portal as a test plays it, on a bus of the test's own (PrivateSecretService's): it answers
// "color-scheme" of "org.freedesktop.appearance" and announces changes with SettingChanged, so the real wire format
// is what the reader under test sees.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0; // 0 no preference, 1 prefer dark, 2 prefer light
    bool hasReadOne = true; // portals before version 2 answer Read only

    ~FakeSettingsPortal() override;
    // Takes the portal's name on the bus at `address`; false when the bus refuses.
    bool serve(const QString& address);
    // Sets a value and announces it, as the desktop does when the user changes it.
    void change(const QString& group, const QString& key, uint value);

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key);
    QDBusVariant Read(const QString& group, const QString& key);

private:
    QDBusVariant answer(const QString& group, const QString& key);
    bool m_served = false;
};

} // namespace tollvane::test
