#include "platform/hotkeys/EvdevPushToTalkKey.h"
#include "platform/wayland/WaylandKeymap.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/SessionMenu.h"
#include "platform/hotkeys/PortalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/hotkeys/X11Hotkeys.h"

namespace tollvane {

namespace {

class UnavailableHotkeys final : public GlobalHotkeys {
public:
    UnavailableHotkeys(UserDefaults& defaults, QString reason)
        : GlobalHotkeys(defaults)
        , m_reason(std::move(reason))
    {
    }
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }

protected:
    std::optional<QString> grab(const QString&, const KeyChord&) override { return m_reason; }
    void ungrab(const QString&, const KeyChord&) override { }

private:
    QString m_reason;
};

class UnavailablePushToTalkKey final : public PushToTalkKey {
public:
    explicit UnavailablePushToTalkKey(QString reason)
        : m_reason(std::move(reason))
    {
    }
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    void start(Handler) override { }

private:
    QString m_reason;
};

} // namespace

std::unique_ptr<GlobalHotkeys> GlobalHotkeys::createForSession(UserDefaults& defaults)
{
    // Wayland compositors offer global shortcuts, where they do, through the desktop portal.
    if (X11Connection::waylandSession()) {
        QString reason;
        if (std::unique_ptr<PortalGlobalHotkeys> portal
            = PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason))
            return portal;
        return std::make_unique<UnavailableHotkeys>(defaults, reason);
    }
    QString error;
    std::unique_ptr<X11Connection> x = X11Connection::open(nullptr, &error);
    if (!x)
        return std::make_unique<UnavailableHotkeys>(
            defaults, QStringLiteral("Global shortcuts are unavailable: %1.").arg(error));
    return std::make_unique<X11GlobalHotkeys>(std::move(x), defaults);
}

std::unique_ptr<PushToTalkKey> PushToTalkKey::createForSession()
{
    // The portal has no hold of a lone modifier key, and X11 under Wayland sees only X11 clients' keys: the
    // kernel's input devices, where this account may read them, are the one way left.
    if (X11Connection::waylandSession()) {
        QString reason;
        if (std::unique_ptr<EvdevPushToTalkKey> key = EvdevPushToTalkKey::open(&reason)) {
            // The devices give key codes only; the compositor's maps say what the user's layout makes of them,
            // the one of this moment and each one after a switch.
            QString why;
            EvdevPushToTalkKey* raw = key.get();
            key->followLayout(WaylandKeymapWatch::open([raw](bool altGr) { raw->setTalksOnAltGr(altGr); }, &why));
            return key;
        }
        return std::make_unique<UnavailablePushToTalkKey>(
            reason + QStringLiteral(" Until then, use the dictation shortcut or %1.").arg(SessionMenu::place()));
    }
    QString error;
    std::unique_ptr<X11Connection> x = X11Connection::open(nullptr, &error);
    if (!x)
        return std::make_unique<UnavailablePushToTalkKey>(
            QStringLiteral("Hold-to-talk with right Alt is unavailable: %1.").arg(error));
    return std::make_unique<X11PushToTalkKey>(std::move(x));
}

} // namespace tollvane
