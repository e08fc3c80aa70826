#include "accounts/AuthCallback.h"

#include <QUrlQuery>

namespace tollvane {

bool AuthCallback::isAuthCallback(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return !url.host().isEmpty() && url.host().toLower() == QLatin1String("auth-callback")
        && (scheme == QLatin1String("tollvane") || scheme == QLatin1String("marrowbeck"));
}

AuthCallback::Contents AuthCallback::read(const QUrl& url)
{
    const QUrlQuery query(url);
    const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
    for (const char* secret : {"access_token", "refresh_token", "token_hash"}) {
        if (query.hasQueryItem(QLatin1String(secret)) || fragment.hasQueryItem(QLatin1String(secret)))
            return {Contents::Kind::tokens, {}};
    }
    if (query.hasQueryItem(QStringLiteral("error")) || fragment.hasQueryItem(QStringLiteral("error")))
        return {Contents::Kind::error, {}};
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        return {};
    return {Contents::Kind::code, code};
}

std::optional<QUrl> AuthCallback::redirectURL(const QString& webAddress)
{
    QUrl web(webAddress.trimmed());
    if (web.host().isEmpty() && !webAddress.trimmed().isEmpty())
        web = QUrl(QStringLiteral("https://") + webAddress.trimmed());
    if (!web.isValid() || web.host().isEmpty())
        return std::nullopt;
    QUrl out;
    out.setScheme(web.scheme() == QLatin1String("http") ? QStringLiteral("http") : QStringLiteral("https"));
    out.setHost(web.host());
    out.setPort(web.port());
    out.setPath(QStringLiteral("/auth/callback"));
    return out;
}

bool AuthValidation::isValidEmail(const QString& email)
{
    const QString n = normalized(email);
    if (n.isEmpty())
        return false;
    const QStringList pieces = n.split(QLatin1Char('@'));
    if (pieces.size() != 2 || pieces[0].isEmpty() || pieces[1].isEmpty())
        return false;
    const QString& domain = pieces[1];
    return domain.contains(QLatin1Char('.')) && !domain.startsWith(QLatin1Char('.')) && !domain.endsWith(QLatin1Char('.'));
}

} // namespace tollvane
