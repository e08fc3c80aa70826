#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/hotkeys/X11Hotkeys.h"

namespace tollvane {

namespace {

// A grab under Wayland would look like it works and miss most presses: report the feature unavailable instead.
std::optional<QString> sessionRefusal(const QString& feature)
{
    if (X11Connection::waylandSession())
        return QStringLiteral(
            "%1 need an X11 session; this is a Wayland session. Start dictation from the tray icon instead.")
            .arg(feature);
    return std::nullopt;
}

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
    std::optional<QString> grab(const KeyChord&) override { return m_reason; }
    void ungrab(const KeyChord&) override { }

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
    const QString feature = QStringLiteral("Global shortcuts");
    if (const std::optional<QString> refusal = sessionRefusal(feature))
        return std::make_unique<UnavailableHotkeys>(defaults, *refusal);
    QString error;
    std::unique_ptr<X11Connection> x = X11Connection::open(nullptr, &error);
    if (!x)
        return std::make_unique<UnavailableHotkeys>(
            defaults, QStringLiteral("Global shortcuts are unavailable: %1.").arg(error));
    return std::make_unique<X11GlobalHotkeys>(std::move(x), defaults);
}

std::unique_ptr<PushToTalkKey> PushToTalkKey::createForSession()
{
    if (const std::optional<QString> refusal
        = sessionRefusal(QStringLiteral("Hold-to-talk with right Alt and global shortcuts")))
        return std::make_unique<UnavailablePushToTalkKey>(*refusal);
    QString error;
    std::unique_ptr<X11Connection> x = X11Connection::open(nullptr, &error);
    if (!x)
        return std::make_unique<UnavailablePushToTalkKey>(
            QStringLiteral("Hold-to-talk with right Alt is unavailable: %1.").arg(error));
    return std::make_unique<X11PushToTalkKey>(std::move(x));
}

} // namespace tollvane
