#include "platform/accounts/HttpAccountsBackend.h"

#include "platform/http/HttpClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QMetaObject>

namespace tollvane {

QString AccountsBackendError::typeName() const
{
    switch (kind) {
    case Kind::notConfigured:
        return QStringLiteral("AccountsBackendNotConfigured");
    case Kind::transport:
        return QStringLiteral("HttpError");
    case Kind::httpStatus:
        return QStringLiteral("AccountsBackendHTTPError");
    }
    return QStringLiteral("AccountsBackendError");
}

QString AccountsBackendError::description() const
{
    switch (kind) {
    case Kind::notConfigured:
        return QStringLiteral("no accounts backend is set");
    case Kind::transport:
        return QStringLiteral("the accounts backend could not be reached");
    case Kind::httpStatus:
        // A 429 is the backend's rate limit; the sign-in form words that case apart.
        return status == 429 ? QStringLiteral("HTTP 429 (rate limit exceeded)") : QStringLiteral("HTTP %1").arg(status);
    }
    return {};
}

bool HttpAccountsBackend::isUsableAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // Plain HTTP would carry the access token in the clear; only a backend on this machine may use it.
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

namespace {

QString percent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString eqFilter(const QString& column, const QString& value)
{
    return percent(column) + QStringLiteral("=eq.") + percent(value);
}

template<typename T> void failLater(std::function<void(Result<T, AccountsBackendError>)> done, AccountsBackendError error)
{
    // Like the HTTP client, never complete inside the call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done), error = std::move(error)] { done(Result<T, AccountsBackendError>::failure(error)); },
        Qt::QueuedConnection);
}

QUrl under(const QUrl& project, const char* path)
{
    QUrl url = project;
    QString base = url.path();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    url.setPath(base + QLatin1String(path));
    return url;
}

} // namespace

HttpAccountsBackend::Configuration HttpAccountsBackend::Configuration::forProject(
    const QUrl& project, const QString& publishableKey)
{
    Configuration c;
    c.tablesUrl = under(project, "rest/v1");
    c.publishableKey = publishableKey;
    c.authUrl = under(project, "auth/v1");
    c.functionsUrl = under(project, "functions/v1");
    c.storageUrl = under(project, "storage/v1");
    return c;
}

HttpAccountsBackend::HttpAccountsBackend(Configuration configuration, HttpClient& http)
    : m_configuration(std::move(configuration))
    , m_http(http)
{
}

void HttpAccountsBackend::setAccessToken(std::function<std::optional<QString>()> accessToken)
{
    m_configuration.accessToken = std::move(accessToken);
}

void HttpAccountsBackend::insert(const QString& table, const QByteArray& jsonRow, Completion done)
{
    send(table, "POST", QString(), jsonRow, std::move(done));
}

void HttpAccountsBackend::update(
    const QString& table, const QString& column, const QString& value, const QByteArray& jsonFields, Completion done)
{
    send(table, "PATCH", eqFilter(column, value), jsonFields, std::move(done));
}

void HttpAccountsBackend::remove(const QString& table, const QString& column, const QString& value, Completion done)
{
    send(table, "DELETE", eqFilter(column, value), {}, std::move(done));
}

void HttpAccountsBackend::select(const QString& table, const QString& columns, const QString& column,
    const QString& value, int limit, Done<QByteArray> done)
{
    const QString query = QStringLiteral("select=") + percent(columns) + QLatin1Char('&') + eqFilter(column, value)
        + QStringLiteral("&limit=") + QString::number(limit);
    request(m_configuration.tablesUrl, {table}, "GET", query, {}, {}, std::nullopt,
        [done = std::move(done)](Result<Answer, AccountsBackendError> answer) {
            if (!answer.isOk())
                done(Result<QByteArray, AccountsBackendError>::failure(answer.error()));
            else
                done(Result<QByteArray, AccountsBackendError>::ok(answer.value().body));
        });
}

void HttpAccountsBackend::send(
    const QString& table, const QByteArray& method, const QString& query, const QByteArray& body, Completion done)
{
    request(m_configuration.tablesUrl, {table}, method, query, body, {{"Prefer", "return=minimal"}}, std::nullopt,
        [done = std::move(done)](Result<Answer, AccountsBackendError> answer) {
            done(answer.isOk() ? Result<void, AccountsBackendError>::ok()
                               : Result<void, AccountsBackendError>::failure(answer.error()));
        });
}

void HttpAccountsBackend::invoke(const QString& function, Done<Answer> done)
{
    request(m_configuration.functionsUrl, {function}, "POST", {}, {}, {}, std::nullopt, std::move(done));
}

void HttpAccountsBackend::upload(const QString& bucket, const QString& path, const QByteArray& data,
    const QByteArray& contentType, const QByteArray& cacheControl, bool upsert, Completion done)
{
    QStringList segments {QStringLiteral("object"), bucket};
    segments << path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    request(m_configuration.storageUrl, segments, "POST", {}, data,
        {{"Content-Type", contentType}, {"Cache-Control", "max-age=" + cacheControl},
            {"x-upsert", upsert ? "true" : "false"}},
        std::nullopt, [done = std::move(done)](Result<Answer, AccountsBackendError> answer) {
            done(answer.isOk() ? Result<void, AccountsBackendError>::ok()
                               : Result<void, AccountsBackendError>::failure(answer.error()));
        });
}

void HttpAccountsBackend::sendEmailLink(
    const QString& email, const QUrl& redirectTo, const QString& codeChallenge, Completion done)
{
    const QJsonObject body {
        {QStringLiteral("email"), email},
        {QStringLiteral("create_user"), true},
        {QStringLiteral("code_challenge"), codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("s256")},
    };
    request(m_configuration.authUrl, {QStringLiteral("otp")}, "POST",
        QStringLiteral("redirect_to=") + percent(redirectTo.toString(QUrl::FullyEncoded)),
        QJsonDocument(body).toJson(QJsonDocument::Compact), {}, m_configuration.publishableKey,
        [done = std::move(done)](Result<Answer, AccountsBackendError> answer) {
            done(answer.isOk() ? Result<void, AccountsBackendError>::ok()
                               : Result<void, AccountsBackendError>::failure(answer.error()));
        });
}

void HttpAccountsBackend::sessionCall(const QString& query, const QByteArray& body, Done<AccountSession> done)
{
    request(m_configuration.authUrl, {QStringLiteral("token")}, "POST", query, body, {}, m_configuration.publishableKey,
        [done = std::move(done)](Result<Answer, AccountsBackendError> answer) {
            using Out = Result<AccountSession, AccountsBackendError>;
            if (!answer.isOk()) {
                done(Out::failure(answer.error()));
                return;
            }
            std::optional<AccountSession> session = AccountSession::fromJson(answer.value().body);
            if (!session) {
                // A 2xx without a usable session is the backend's fault; its body is not kept.
                done(Out::failure(AccountsBackendError::httpStatus(answer.value().status, {})));
                return;
            }
            done(Out::ok(std::move(*session)));
        });
}

void HttpAccountsBackend::exchangeCode(const QString& authCode, const QString& codeVerifier, Done<AccountSession> done)
{
    const QJsonObject body {{QStringLiteral("auth_code"), authCode}, {QStringLiteral("code_verifier"), codeVerifier}};
    sessionCall(QStringLiteral("grant_type=pkce"), QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(done));
}

void HttpAccountsBackend::refresh(const QString& refreshToken, Done<AccountSession> done)
{
    const QJsonObject body {{QStringLiteral("refresh_token"), refreshToken}};
    sessionCall(QStringLiteral("grant_type=refresh_token"), QJsonDocument(body).toJson(QJsonDocument::Compact),
        std::move(done));
}

void HttpAccountsBackend::signOutGlobal(const QString& accessToken, Completion done)
{
    request(m_configuration.authUrl, {QStringLiteral("logout")}, "POST", QStringLiteral("scope=global"), {}, {},
        accessToken, [done = std::move(done)](Result<Answer, AccountsBackendError> answer) {
            done(answer.isOk() ? Result<void, AccountsBackendError>::ok()
                               : Result<void, AccountsBackendError>::failure(answer.error()));
        });
}

std::optional<QUrl> HttpAccountsBackend::providerSignInUrl(
    const QString& provider, const QUrl& redirectTo, const QString& codeChallenge) const
{
    if (!isUsableAddress(m_configuration.authUrl))
        return std::nullopt;
    QUrl url = under(m_configuration.authUrl, "authorize");
    url.setQuery(QStringLiteral("provider=") + percent(provider) + QStringLiteral("&redirect_to=")
            + percent(redirectTo.toString(QUrl::FullyEncoded)) + QStringLiteral("&code_challenge=")
            + percent(codeChallenge) + QStringLiteral("&code_challenge_method=s256"),
        QUrl::StrictMode);
    return url;
}

void HttpAccountsBackend::request(const QUrl& base, const QStringList& path, const QByteArray& method,
    const QString& query, const QByteArray& body, const QList<std::pair<QByteArray, QByteArray>>& headers,
    std::optional<QString> bearer, Done<Answer> done)
{
    using Outcome = Result<Answer, AccountsBackendError>;
    if (!isUsableAddress(base)) {
        failLater(std::move(done), AccountsBackendError::notConfigured());
        return;
    }

    HttpRequest request;
    QUrl url = base;
    QString fullPath = url.path();
    if (!fullPath.endsWith(QLatin1Char('/')))
        fullPath += QLatin1Char('/');
    QStringList encoded;
    for (const QString& segment : path)
        encoded << percent(segment);
    url.setPath(fullPath + encoded.join(QLatin1Char('/')), QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    request.url = url;
    request.method = method;
    request.timeout = m_configuration.timeout;
    request.body = body;
    request.setHeader("Content-Type", "application/json");
    for (const auto& [name, value] : headers)
        request.setHeader(name, value);
    if (!m_configuration.publishableKey.isEmpty())
        request.setHeader("apikey", m_configuration.publishableKey.toUtf8());
    std::optional<QString> token = bearer;
    if (!token)
        token = m_configuration.accessToken ? m_configuration.accessToken() : std::nullopt;
    if (!token || token->isEmpty())
        token = m_configuration.publishableKey;
    if (!token->isEmpty())
        request.setHeader("Authorization", "Bearer " + token->toUtf8());

    m_http.send(std::move(request), [done = std::move(done)](HttpOutcome outcome) {
        if (!outcome.isOk()) {
            done(Outcome::failure(AccountsBackendError::transport(outcome.error().message)));
            return;
        }
        const int status = outcome.value().response.status;
        if (status < 200 || status > 299) {
            done(Outcome::failure(AccountsBackendError::httpStatus(status, outcome.value().body)));
            return;
        }
        done(Outcome::ok({status, outcome.value().body}));
    });
}

} // namespace tollvane
