#pragma once
#include "platform/appearance/DesktopColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace tollvane {

// The desktop's preference from the freedesktop settings portal: "color-scheme" of "org.freedesktop.appearance",
// read once without blocking and then followed through the portal's SettingChanged signal. Where no portal answers
// the preference stays none. Main thread.
class PortalDesktopColorScheme : public DesktopColorScheme {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";
    static constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char* colorSchemeKey = "color-scheme";

    explicit PortalDesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    std::optional<Preference> preference() const override { return m_preference; }
    // True once the first read has been answered (or has failed).
    bool settled() const { return m_settled; }

    // A portal value (a variant, possibly nested once more by the older Read call) as a preference.
    static std::optional<Preference> fromValue(const QVariant& value);

private slots:
    void settingChanged(const QDBusMessage& message); // (namespace, key, value)

private:
    void read(const char* method);

    QDBusConnection m_bus;
    std::optional<Preference> m_preference;
    bool m_settled = false;
};

} // namespace tollvane
