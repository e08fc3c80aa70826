#include "platform/accounts/HttpAccountsBackend.h"

#include "platform/http/HttpClient.h"

#include <QCoreApplication>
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

HttpAccountsBackend::HttpAccountsBackend(Configuration configuration, HttpClient& http)
    : m_configuration(std::move(configuration))
    , m_http(http)
{
}

void HttpAccountsBackend::insert(const QString& table, const QByteArray& jsonRow, Completion done)
{
    send(table, "POST", QString(), jsonRow, std::move(done));
}

void HttpAccountsBackend::update(
    const QString& table, const QString& column, const QString& value, const QByteArray& jsonFields, Completion done)
{
    const QString query = QString::fromLatin1(QUrl::toPercentEncoding(column)) + QStringLiteral("=eq.")
        + QString::fromLatin1(QUrl::toPercentEncoding(value));
    send(table, "PATCH", query, jsonFields, std::move(done));
}

void HttpAccountsBackend::send(
    const QString& table, const QByteArray& method, const QString& query, const QByteArray& body, Completion done)
{
    using Outcome = Result<void, AccountsBackendError>;
    const QUrl base = m_configuration.tablesUrl;
    if (!isUsableAddress(base)) {
        // Like the HTTP client, never complete inside the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done)] { done(Outcome::failure(AccountsBackendError::notConfigured())); },
            Qt::QueuedConnection);
        return;
    }

    HttpRequest request;
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QString::fromLatin1(QUrl::toPercentEncoding(table)), QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    request.url = url;
    request.method = method;
    request.timeout = m_configuration.timeout;
    request.body = body;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Prefer", "return=minimal");
    if (!m_configuration.publishableKey.isEmpty())
        request.setHeader("apikey", m_configuration.publishableKey.toUtf8());
    std::optional<QString> token = m_configuration.accessToken ? m_configuration.accessToken() : std::nullopt;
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
        done(Outcome::ok());
    });
}

} // namespace tollvane
