#pragma once
#include "foundation/Result.h"
#include "providers/CodexAuth.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace tollvane {

class HttpClient;

// PKCE values: base64url without padding of fresh random bytes from the system's secure generator.
struct CodexPKCE {
    static QString verifier(); // 64 bytes, 86 characters
    static QString state(); // 32 bytes, 43 characters
    static QString challenge(const QString& verifier); // S256, 43 characters
    static QString base64url(const QByteArray& bytes);
};

struct CodexOAuth {
    static constexpr const char* scope
        = "openid profile email offline_access api.connectors.read api.connectors.invoke";
    // "http://localhost:<port>/auth/callback"
    static QString redirectURI(quint16 port);
    static QUrl authorizeURL(
        const CodexSettings& settings, const QString& redirectURI, const QString& challenge, const QString& state);
    static QByteArray tokenExchangeBody(
        const CodexSettings& settings, const QString& redirectURI, const QString& code, const QString& verifier);
};

struct CodexLoginFlow {
    struct CallbackParams {
        std::optional<QString> path; // the request target's path
        std::optional<QString> code;
        std::optional<QString> state;
        friend bool operator==(const CallbackParams&, const CallbackParams&) = default;
    };
    struct AcceptedTokens {
        QString idToken;
        QString accessToken;
        QString refreshToken;
    };
    struct LoginError {
        enum class Kind {
            listenerFailed,
            tokenExchangeFailed,
            timedOut,
            stateMismatch,
            missingCode,
            tokenParseFailed,
            transport, // the token request got no HTTP answer
            persistFailed,
        };
        Kind kind;
        QString message; // listenerFailed, transport, persistFailed
        int status = 0; // tokenExchangeFailed
        QString description() const; // the text the user sees
    };

    static constexpr const char* callbackPath = "/auth/callback";

    // Never fails: values are absent where the request can't be read.
    static CallbackParams parseCallbackRequest(const QByteArray& request);
    static QByteArray successResponse();
    // What any other request to the listener gets.
    static QByteArray ignoredResponse();
    static Result<QString, LoginError> authorizationCode(const CallbackParams& callback, const QString& expectedState);
    static Result<AcceptedTokens, LoginError> acceptTokenResponse(std::optional<int> status, const QByteArray& body);
};

// The loopback listener of one sign-in, on 127.0.0.1 only. Only a request for the callback path with the expected
// state ends the wait; any other request (a favicon, a port scan, a stale tab with an old state) is answered with
// 404 and ignored. Lives on the thread that made it, which runs an event loop.
class CodexCallbackListener : public QObject {
    Q_OBJECT
public:
    CodexCallbackListener(QString expectedState, QObject* parent = nullptr);
    ~CodexCallbackListener() override;
    // Starts listening; the error's message when the port can't be had.
    std::optional<QString> listen(quint16 port);
    quint16 port() const;
    void close();

    // A connection that has not sent its whole request in this time is closed.
    static constexpr int idleTimeoutMs = 5000;
    // At most this many connections are open at once; a new one closes the oldest.
    static constexpr int maxOpenSockets = 16;

signals:
    // Once, for the first genuine callback.
    void callbackReceived(const tollvane::CodexLoginFlow::CallbackParams& params);

private:
    void accept();
    QTcpServer* m_server;
    std::deque<QPointer<QTcpSocket>> m_open; // oldest first
    QString m_expectedState;
    bool m_finished = false;
};

// The sign-in: PKCE through the default browser and the loopback listener, the code exchange, and the stored
// credential. One sign-in at a time per object; runs on the thread that calls login(), which runs an event loop.
class CodexLogin : public QObject {
    Q_OBJECT
public:
    struct Environment {
        CodexAuthClient* auth = nullptr; // the shared client when null
        HttpClient* http = nullptr; // the shared client when null
        std::function<void(const QUrl&)> openBrowser; // the desktop's default browser when empty
        quint16 port = 1455; // 0: any free port (tests)
        int timeoutMs = 300000;
    };
    static constexpr double tokenTimeout = 60;

    explicit CodexLogin(QObject* parent = nullptr);
    explicit CodexLogin(Environment environment, QObject* parent = nullptr);
    ~CodexLogin() override;

    using Completion = std::function<void(Result<CodexAuthJson, CodexLoginFlow::LoginError>)>;
    // `done` runs once on this object's thread; the listener is closed before it runs.
    void login(Completion done);
    bool isRunning() const { return m_listener != nullptr; }

private:
    void finish(Result<CodexAuthJson, CodexLoginFlow::LoginError> outcome);
    void exchange(const QString& code);

    Environment m_env;
    CodexAuthClient& m_auth;
    Completion m_done;
    QPointer<CodexCallbackListener> m_listener;
    QTimer* m_timer = nullptr;
    QString m_verifier;
    QString m_state;
    QString m_redirectURI;
    std::shared_ptr<bool> m_alive;
};

} // namespace tollvane
