#pragma once
#include "platform/hotkeys/GlobalHotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

namespace tollvane {

// One entry of the portal's shortcut list: its id and its properties ("description", "preferred_trigger").
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the way a Wayland
// compositor lets an application have them: one session, every live name bound in one call (the compositor may
// ask the user and may choose another trigger than the one we prefer), and Activated/Deactivated signals by name.
// Refusals arrive later, through setFailure.
class PortalGlobalHotkeys final : public QObject, public GlobalHotkeys {
    Q_OBJECT
public:
    // Nothing when the bus has no portal with global shortcuts; `reason` says so in plain words.
    static std::unique_ptr<PortalGlobalHotkeys> connect(QDBusConnection bus, UserDefaults& defaults, QString* reason);

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    // The trigger text the portal is asked for ("CTRL+ALT+y"), after the shared shortcuts convention.
    static QString preferredTrigger(const KeyChord& chord);

protected:
    std::optional<QString> grab(const QString& name, const KeyChord& chord) override;
    void ungrab(const QString& name, const KeyChord& chord) override;

private slots:
    void sessionResponse(uint response, const QVariantMap& results);
    void bindResponse(uint response, const QVariantMap& results);
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);

private:
    PortalGlobalHotkeys(QDBusConnection bus, UserDefaults& defaults);
    QString requestPath(const QString& token) const;
    std::optional<QString> shortcutOfOurSession(const QDBusMessage& message) const;
    void createSession();
    void bindSoon();
    void bind();

    QDBusConnection m_bus;
    QString m_session; // empty until the portal answers
    QHash<QString, KeyChord> m_wanted;
    bool m_bindScheduled = false;
    int m_tokens = 0;
};

} // namespace tollvane

Q_DECLARE_METATYPE(tollvane::PortalShortcut)
