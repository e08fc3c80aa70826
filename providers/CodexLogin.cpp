#include "providers/CodexLogin.h"
#include "providers/ProviderReply.h"

#include "platform/http/HttpClient.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace tollvane {

namespace {

constexpr qsizetype kMaxRequestBytes = 65536;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

QString formValue(const QString& value)
{
    // Only alphanumerics and "-", ".", "_", "~" stay as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

using LoginError = CodexLoginFlow::LoginError;

} // namespace

QString CodexPKCE::base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString CodexPKCE::verifier()
{
    return base64url(randomBytes(64));
}

QString CodexPKCE::state()
{
    return base64url(randomBytes(32));
}

QString CodexPKCE::challenge(const QString& verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString CodexOAuth::redirectURI(quint16 port)
{
    return QStringLiteral("http://localhost:%1%2").arg(port).arg(QLatin1String(CodexLoginFlow::callbackPath));
}

QUrl CodexOAuth::authorizeURL(
    const CodexSettings& settings, const QString& redirectURI, const QString& challenge, const QString& state)
{
    const QList<std::pair<QString, QString>> items = {
        {"response_type", "code"},
        {"client_id", settings.clientId},
        {"redirect_uri", redirectURI},
        {"scope", QLatin1String(scope)},
        {"code_challenge", challenge},
        {"code_challenge_method", "S256"},
        {"id_token_add_organizations", "true"},
        {"codex_cli_simplified_flow", "true"},
        {"originator", settings.originator},
        {"state", state},
    };
    QStringList pairs;
    for (const auto& [key, value] : items)
        pairs << key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value, "-_.:/~"));
    QUrl url = settings.issuer;
    url.setPath(QStringLiteral("/oauth/authorize"));
    url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    return url;
}

QByteArray CodexOAuth::tokenExchangeBody(
    const CodexSettings& settings, const QString& redirectURI, const QString& code, const QString& verifier)
{
    const QList<std::pair<QString, QString>> pairs = {
        {"grant_type", "authorization_code"},
        {"code", code},
        {"redirect_uri", redirectURI},
        {"client_id", settings.clientId},
        {"code_verifier", verifier},
    };
    QStringList parts;
    for (const auto& [key, value] : pairs)
        parts << key + u'=' + formValue(value);
    return parts.join(u'&').toUtf8();
}

QString CodexLoginFlow::LoginError::description() const
{
    switch (kind) {
    case Kind::listenerFailed:
        return QStringLiteral("Loopback listener failed: ") + message;
    case Kind::tokenExchangeFailed:
        return QStringLiteral("Token exchange failed with HTTP %1.").arg(status);
    case Kind::timedOut:
        return QStringLiteral("Timed out waiting for the browser sign-in (300s).");
    case Kind::stateMismatch:
        return QStringLiteral("OAuth state mismatch, possible CSRF; aborting.");
    case Kind::missingCode:
        return QStringLiteral("Callback did not include an authorization code.");
    case Kind::tokenParseFailed:
        return QStringLiteral("Token response could not be parsed.");
    case Kind::transport:
    case Kind::persistFailed:
        return message;
    }
    return message;
}

CodexLoginFlow::CallbackParams CodexLoginFlow::parseCallbackRequest(const QByteArray& request)
{
    const QString text = QString::fromUtf8(request);
    QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        lines = text.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    const QStringList first = lines.front().split(u' ', Qt::SkipEmptyParts);
    if (first.size() < 2)
        return {};
    const QUrl url(QStringLiteral("http://localhost") + first[1], QUrl::StrictMode);
    if (!url.isValid())
        return {};
    CallbackParams params;
    params.path = url.path();
    // Percent-decoded; a "+" stays a "+".
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("code")))
        params.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("state")))
        params.state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    return params;
}

QByteArray CodexLoginFlow::successResponse()
{
    const QByteArray body
        = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Tollvane</title></head>"
                         "<body style=\"font-family:-apple-system,sans-serif;text-align:center;margin-top:20vh\">"
                         "<h2>Signed in ✅</h2><p>You can close this tab and return to Tollvane.</p></body></html>")
              .toUtf8();
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray CodexLoginFlow::ignoredResponse()
{
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

Result<QString, LoginError> CodexLoginFlow::authorizationCode(
    const CallbackParams& callback, const QString& expectedState)
{
    using R = Result<QString, LoginError>;
    if (!callback.state || *callback.state != expectedState)
        return R::failure({LoginError::Kind::stateMismatch, {}});
    if (!callback.code || callback.code->isEmpty())
        return R::failure({LoginError::Kind::missingCode, {}});
    return R::ok(*callback.code);
}

Result<CodexLoginFlow::AcceptedTokens, LoginError> CodexLoginFlow::acceptTokenResponse(
    std::optional<int> status, const QByteArray& body)
{
    using R = Result<AcceptedTokens, LoginError>;
    if (status && *status != 200)
        return R::failure({LoginError::Kind::tokenExchangeFailed, {}, *status});
    const auto reply = CodexTokenReply::parse(body);
    if (!reply || !reply->accessToken || reply->accessToken->isEmpty() || !reply->idToken || reply->idToken->isEmpty()
        || !reply->refreshToken)
        return R::failure({LoginError::Kind::tokenParseFailed, {}});
    return R::ok({*reply->idToken, *reply->accessToken, *reply->refreshToken});
}

CodexCallbackListener::CodexCallbackListener(QString expectedState, QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_expectedState(std::move(expectedState))
{
    connect(m_server, &QTcpServer::newConnection, this, &CodexCallbackListener::accept);
}

CodexCallbackListener::~CodexCallbackListener() = default;

std::optional<QString> CodexCallbackListener::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return QStringLiteral("listen on 127.0.0.1:%1: %2").arg(port).arg(m_server->errorString());
    return std::nullopt;
}

quint16 CodexCallbackListener::port() const
{
    return m_server->serverPort();
}

void CodexCallbackListener::close()
{
    m_server->close();
}

void CodexCallbackListener::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Connections that never finish their request would otherwise pile up: the oldest gives way to a new one
        // (so the browser's callback always gets in), and each has a few seconds to send its request.
        std::erase_if(m_open, [](const QPointer<QTcpSocket>& open) {
            return !open || open->state() != QAbstractSocket::ConnectedState;
        });
        while (int(m_open.size()) >= maxOpenSockets) {
            if (QTcpSocket* oldest = m_open.front())
                oldest->abort();
            m_open.pop_front();
        }
        m_open.push_back(socket);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start(idleTimeoutMs);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            QByteArray& pending = *buffer;
            pending += socket->read(kMaxRequestBytes - pending.size());
            const bool headersDone = pending.contains("\r\n\r\n") || pending.contains("\n\n");
            if (!headersDone && pending.size() < kMaxRequestBytes)
                return; // the request line and headers may come in pieces
            const auto params = CodexLoginFlow::parseCallbackRequest(pending);
            // A reload of the callback page gets the page again but changes nothing.
            const bool genuine
                = params.path == QLatin1String(CodexLoginFlow::callbackPath) && params.state == m_expectedState;
            socket->disconnect(this);
            std::erase(m_open, QPointer<QTcpSocket>(socket));
            socket->write(genuine ? CodexLoginFlow::successResponse() : CodexLoginFlow::ignoredResponse());
            socket->disconnectFromHost();
            if (genuine && !m_finished) {
                m_finished = true;
                emit callbackReceived(params);
            }
        });
    }
}

CodexLogin::CodexLogin(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_auth(m_env.auth ? *m_env.auth : CodexAuthClient::shared())
    , m_alive(std::make_shared<bool>(true))
{
}

CodexLogin::CodexLogin(QObject* parent)
    : CodexLogin(Environment {}, parent)
{
}

CodexLogin::~CodexLogin()
{
    *m_alive = false;
}

void CodexLogin::login(Completion done)
{
    if (m_listener) {
        done(Result<CodexAuthJson, LoginError>::failure(
            {LoginError::Kind::listenerFailed, QStringLiteral("a sign-in is already waiting")}));
        return;
    }
    m_done = std::move(done);
    m_verifier = CodexPKCE::verifier();
    m_state = CodexPKCE::state();
    auto* listener = new CodexCallbackListener(m_state, this);
    if (const auto failure = listener->listen(m_env.port)) {
        delete listener;
        finish(Result<CodexAuthJson, LoginError>::failure({LoginError::Kind::listenerFailed, *failure}));
        return;
    }
    m_listener = listener;
    m_redirectURI = CodexOAuth::redirectURI(listener->port());
    connect(
        listener, &CodexCallbackListener::callbackReceived, this, [this](const CodexLoginFlow::CallbackParams& params) {
            if (m_timer)
                m_timer->stop();
            const auto code = CodexLoginFlow::authorizationCode(params, m_state);
            if (!code) {
                finish(Result<CodexAuthJson, LoginError>::failure(code.error()));
                return;
            }
            exchange(code.value());
        });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish(Result<CodexAuthJson, LoginError>::failure({LoginError::Kind::timedOut, {}}));
    });
    m_timer->start(m_env.timeoutMs);

    const CodexSettings settings = m_auth.settings();
    const QUrl address = CodexOAuth::authorizeURL(settings, m_redirectURI, CodexPKCE::challenge(m_verifier), m_state);
    const quint16 port = listener->port();
    // The sign-in may end while the browser is being asked (a test's browser answers at once): nothing of this
    // object is touched after the request.
    if (m_env.openBrowser)
        m_env.openBrowser(address);
    else
        QDesktopServices::openUrl(
            address); // the outcome does not matter: the time-out ends a sign-in that never starts
    m_auth.log(QStringLiteral("🔐 codex-login: opened browser for ChatGPT sign-in; awaiting loopback callback on "
                              "127.0.0.1:%1")
                   .arg(port));
}

void CodexLogin::exchange(const QString& code)
{
    const CodexSettings settings = m_auth.settings();
    HttpRequest request;
    request.url = settings.tokenEndpoint();
    request.method = "POST";
    request.timeout = tokenTimeout;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = CodexOAuth::tokenExchangeBody(settings, m_redirectURI, code, m_verifier);
    HttpClient& http = m_env.http ? *m_env.http : HttpClient::shared();
    QPointer<CodexLogin> self(this);
    ProviderReply::send(http, request, [self, alive = m_alive](HttpOutcome outcome) {
        if (!*alive || !self)
            return;
        QMetaObject::invokeMethod(
            self,
            [self, outcome = std::move(outcome)] {
                if (!self)
                    return;
                using R = Result<CodexAuthJson, LoginError>;
                if (!outcome) {
                    self->finish(R::failure({LoginError::Kind::transport, outcome.error().message}));
                    return;
                }
                const HttpReply& reply = outcome.value();
                const auto accepted = CodexLoginFlow::acceptTokenResponse(
                    reply.response.status == 0 ? std::nullopt : std::optional(reply.response.status), reply.body);
                if (!accepted) {
                    self->finish(R::failure(accepted.error()));
                    return;
                }
                const auto& t = accepted.value();
                CodexAuthJson auth;
                auth.authMode = QStringLiteral("chatgpt");
                auth.tokens
                    = CodexTokens {t.idToken, t.accessToken, t.refreshToken, CodexJWT::chatgptAccountId(t.idToken)};
                auth.lastRefresh = CodexAuthJson::timestamp(QDateTime::currentDateTimeUtc());
                if (const auto stored = self->m_auth.persist(auth); !stored) {
                    self->finish(R::failure({LoginError::Kind::persistFailed, stored.error()}));
                    return;
                }
                self->m_auth.log(QStringLiteral("🔐 codex-login: ChatGPT sign-in complete; credential persisted"));
                self->finish(R::ok(auth));
            },
            Qt::QueuedConnection);
    });
}

void CodexLogin::finish(Result<CodexAuthJson, LoginError> outcome)
{
    // Every way out frees the port before the caller hears of it.
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    if (auto done = std::exchange(m_done, nullptr))
        done(std::move(outcome));
}

} // namespace tollvane
