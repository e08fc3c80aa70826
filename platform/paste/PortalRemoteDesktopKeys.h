#pragma once
#include "platform/windows/SyntheticKeys.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <vector>

class QTimer;

namespace tollvane {

// The paste chord through the desktop portal's remote-desktop keyboard (org.freedesktop.portal.RemoteDesktop),
// the way a Wayland compositor lets one application type into another: one session with the keyboard device,
// which the desktop may ask the user to allow when it starts. The session starts at the first paste that needs
// it, never at launch; pastes wait for the user's answer (up to askLimitMs) through whenReady(), without holding
// the event loop, and the grant is then kept for the process's life. When the user said no, or has not answered in
// time, it posts nothing and says why, and the next way is tried.
class PortalRemoteDesktopKeys final : public QObject, public SyntheticKeys {
    Q_OBJECT
public:
    // Where the portal's restore token is kept between runs (portal version 2 and later): with it the desktop
    // asks the user once, not at every launch. Either may be empty: nothing is kept.
    struct RestoreToken {
        std::function<QString()> load;
        std::function<void(const QString&)> save;
    };

    // Nothing when the bus has no remote-desktop portal; `reason` says so.
    static std::unique_ptr<PortalRemoteDesktopKeys> connect(
        QDBusConnection bus, QString* reason, RestoreToken restoreToken = {});

    // How long the first paste waits for the user to answer the desktop's question.
    int askLimitMs = 60000;
    bool isAvailable() const override { return m_failure.isEmpty(); }
    QString unavailableReason() const override { return m_failure; }
    bool declinedByUser() const override { return m_declined; }
    std::optional<QString> postPaste(PasteChord chord) override;
    bool awaitsAnswer() const override { return m_failure.isEmpty() && !m_started; }
    void whenReady(std::function<void(bool answeredNow)> ready) override;
    // The keysyms of a chord, pressed in order and let go in reverse.
    static QList<int> keysymsOf(PasteChord chord);
    bool started() const { return m_started; }
    bool asked() const { return !m_session.isEmpty() || m_asking; }

signals:
    // The session started or failed.
    void settled();

private slots:
    void sessionResponse(uint response, const QVariantMap& results);
    void selectResponse(uint response, const QVariantMap& results);
    void startResponse(uint response, const QVariantMap& results);

private:
    PortalRemoteDesktopKeys(QDBusConnection bus, uint version, RestoreToken restoreToken);
    QString listen(const char* slot);
    void call(const QString& method, const QList<QVariant>& arguments);
    void begin();
    void fail(const QString& failure);
    void answerWaiting();

    QDBusConnection m_bus;
    uint m_version = 1;
    RestoreToken m_restoreToken;
    QString m_session;
    QString m_failure;
    bool m_declined = false; // the user answered no
    bool m_started = false;
    bool m_asking = false;
    int m_tokens = 0;
    std::vector<std::function<void(bool)>> m_waiting; // pastes waiting for the answer
    QTimer* m_limit = nullptr;
};

} // namespace tollvane
