#pragma once
#include "platform/hotkeys/GlobalHotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QSet>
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
// compositor lets an application have them, and Activated/Deactivated signals by name. Portals differ in where
// they take the list: Plasma's registers the shortcuts given with CreateSession and answers BindShortcuts by opening
// its shortcut settings with nothing bound; others bind in BindShortcuts, asking the user. So the session is made
// with the whole list, the portal is asked what it bound (ListShortcuts), and only what it did not bind is given to
// BindShortcuts. A name counts as bound once the portal lists it with its key (where the portal names keys). A
// changed list makes a new session under the same name, so the desktop keeps one set of shortcuts for the
// application. Refusals, names left unbound and keys other than the one asked for arrive later, through setFailure.
class PortalGlobalHotkeys final : public QObject, public GlobalHotkeys {
    Q_OBJECT
public:
    // Nothing when the bus has no portal with global shortcuts; `reason` says so in plain words.
    static std::unique_ptr<PortalGlobalHotkeys> connect(QDBusConnection bus, UserDefaults& defaults, QString* reason);

    ~PortalGlobalHotkeys() override;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    std::optional<KeyChord> keptChord(const QString& name) const override;
    // The trigger text the portal is asked for ("CTRL+ALT+y"), after the shared shortcuts convention.
    static QString preferredTrigger(const KeyChord& chord);
    // What the user is told when the desktop holds another key for a shortcut, or none.
    static QString otherKeyFailure(const QString& reported, const KeyChord& wanted);
    static QString noKeyFailure(const KeyChord& wanted);

protected:
    std::optional<QString> grab(const QString& name, const KeyChord& chord) override;
    void ungrab(const QString& name, const KeyChord& chord) override;
    bool confirmed(const QString& name) const override { return m_bound.contains(name); }

private slots:
    void sessionResponse(uint response, const QVariantMap& results);
    void listResponse(uint response, const QVariantMap& results);
    void bindResponse(uint response, const QVariantMap& results);
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);
    void plasmaShortcutChanged(const QDBusMessage& message);

private:
    PortalGlobalHotkeys(QDBusConnection bus, UserDefaults& defaults);
    QString requestPath(const QString& token) const;
    std::optional<QString> shortcutOfOurSession(const QDBusMessage& message) const;
    QList<PortalShortcut> shortcutsOf(const QStringList& names) const;
    QString listen(const char* slot);
    void bindSoon();
    void sync();
    void takeBound(const QVariantMap& results);
    std::optional<QString> plasmaKeys(const QString& id) const;
    void bindMissing();
    void failUnbound(const QString& failure);
    // What the desktop said of a name in this session, kept for the same chord set again.
    void tell(const QString& name, const QString& failure);

    QDBusConnection m_bus;
    QString m_session; // empty until the portal answers
    QHash<QString, KeyChord> m_wanted;
    QHash<QString, KeyChord> m_sessionWants; // what the current session was made with
    QSet<QString> m_bound; // what the portal says it bound in this session
    QSet<QString> m_listedElsewhere; // listed with another key or none
    QHash<QString, KeyChord> m_kept; // listed with another key: the first of those the desktop holds
    QHash<QString, QString> m_told; // why the session holds no key asked for, by name
    bool m_sessionPending = false;
    bool m_bindScheduled = false;
    bool m_bindAsked = false; // BindShortcuts was called in this session
    int m_tokens = 0;
};

} // namespace tollvane

Q_DECLARE_METATYPE(tollvane::PortalShortcut)
