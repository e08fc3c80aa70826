#include "platform/accounts/AccountSession.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

std::optional<AccountSession> AccountSession::fromJson(const QByteArray& json, const QDateTime& now)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonObject user = object.value(QLatin1String("user")).toObject();
    AccountSession session;
    session.accessToken = object.value(QLatin1String("access_token")).toString();
    session.refreshToken = object.value(QLatin1String("refresh_token")).toString();
    session.userId = QUuid::fromString(user.value(QLatin1String("id")).toString());
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || session.userId.isNull())
        return std::nullopt;
    if (const QJsonValue email = user.value(QLatin1String("email")); email.isString() && !email.toString().isEmpty())
        session.email = email.toString();
    if (const QJsonValue at = object.value(QLatin1String("expires_at")); at.isDouble())
        session.expiresAt = QDateTime::fromSecsSinceEpoch(qint64(at.toDouble()), Qt::UTC);
    else if (const QJsonValue in = object.value(QLatin1String("expires_in")); in.isDouble())
        session.expiresAt = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() + qint64(in.toDouble()), Qt::UTC);
    return session;
}

QByteArray AccountSession::toJson() const
{
    QJsonObject user {{QStringLiteral("id"), userId.toString(QUuid::WithoutBraces)}};
    if (email)
        user.insert(QStringLiteral("email"), *email);
    QJsonObject object {
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user},
    };
    if (expiresAt.isValid())
        object.insert(QStringLiteral("expires_at"), double(expiresAt.toSecsSinceEpoch()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace tollvane
