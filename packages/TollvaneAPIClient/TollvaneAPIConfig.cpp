#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"

#include <QUrl>

namespace apiclient {

const QString TollvaneAPIConfig::defaultBaseURL = QStringLiteral("https://cloud.tollvane.app");
const QStringList TollvaneAPIConfig::allowedHosts
    = {QStringLiteral("api.tollvane.app"), QStringLiteral("cloud.tollvane.app")};
const QStringList TollvaneAPIConfig::subdomainAllowedHosts = {QStringLiteral("api.tollvane.app")};

namespace {

QUrl parsed(const QString& text)
{
    return QUrl(text, QUrl::StrictMode);
}

// The authority part of "scheme://authority/path", or "" without "://".
QString authorityOf(const QString& text)
{
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    QString rest = text.mid(start + 3);
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(end);
        if (at >= 0)
            rest.truncate(at);
    }
    return rest;
}

} // namespace

QString TollvaneAPIConfig::hostAsWritten(const QString& urlText)
{
    const QString text = urlText.trimmed();
    const QUrl url = parsed(text);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QString authority = authorityOf(text);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    QString host;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        host = close > 0 ? authority.mid(1, close - 1) : QString();
    } else {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        host = colon >= 0 ? authority.left(colon) : authority;
    }
    return host.isEmpty() ? url.host() : host;
}

TollvaneAPIConfig::OverrideDecision TollvaneAPIConfig::overrideDecision(const QString& override, bool allowLoopback)
{
    const QString text = override.trimmed();
    if (text.isEmpty())
        return OverrideDecision::useDefault();
    const QUrl url = parsed(text);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return OverrideDecision::rejected({});
    const QString scheme = url.scheme().toLower();
    const QString host = hostAsWritten(text);
    if (!url.userName().isEmpty() || !url.password().isEmpty() || authorityOf(text).contains(QLatin1Char('@')))
        return OverrideDecision::rejected(host);
    if (isLoopbackHost(url.host())) {
        if (!allowLoopback)
            return OverrideDecision::rejected(host);
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return OverrideDecision::accepted(text);
        return OverrideDecision::rejected(host);
    }
    if (scheme != QLatin1String("https"))
        return OverrideDecision::rejected(host);
    return isAllowedHost(url.host()) ? OverrideDecision::accepted(text) : OverrideDecision::rejected(host);
}

QString TollvaneAPIConfig::baseURL(const QString& override, bool allowLoopback)
{
    const OverrideDecision decision = overrideDecision(override, allowLoopback);
    return decision.kind == OverrideDecision::Kind::accepted ? decision.value : defaultBaseURL;
}

bool TollvaneAPIConfig::isAllowedHost(const QString& host)
{
    const QString lower = host.toLower();
    if (lower.split(QLatin1Char('.')).contains(QString()))
        return false;
    if (allowedHosts.contains(lower))
        return true;
    for (const QString& parent : subdomainAllowedHosts) {
        if (lower.endsWith(QLatin1Char('.') + parent))
            return true;
    }
    return false;
}

QString TollvaneAPIConfig::loopbackOverride(const QString& override, const QString& accountsBackendURL)
{
    const OverrideDecision accountsHere = overrideDecision(accountsBackendURL, true);
    if (accountsHere.kind != OverrideDecision::Kind::accepted || !isLoopbackHost(QUrl(accountsHere.value).host()))
        return {};
    const OverrideDecision decision = overrideDecision(override, true);
    if (decision.kind != OverrideDecision::Kind::accepted || !isLoopbackHost(QUrl(decision.value).host()))
        return {};
    return decision.value;
}

bool TollvaneAPIConfig::isLoopbackHost(const QString& host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1") || lower == QLatin1String("::1");
}

bool TollvaneAPIConfig::acceptsBearerToken(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

} // namespace apiclient
