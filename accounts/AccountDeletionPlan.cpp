#include "accounts/AccountDeletionPlan.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace tollvane {

std::optional<AccountDeletionPlan::Stage> AccountDeletionPlan::confirm(const Stage& stage, const QDateTime& now)
{
    if (stage.kind != Stage::Case::explaining)
        return std::nullopt;
    const double elapsed = double(stage.shownAt.msecsTo(now)) / 1000.0;
    if (elapsed >= armingDelaySeconds)
        return Stage::deleting();
    return std::nullopt;
}

AccountDeletionPlan::DeletionOutcome AccountDeletionPlan::decode(int status, const std::optional<QByteArray>& body)
{
    if (status != 200 || !body)
        return DeletionOutcome::failure();
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject())
        return DeletionOutcome::failure();
    const QJsonObject object = document.object();
    const QJsonValue deleted = object.value(QLatin1String("deleted"));
    if (!deleted.isBool() || !deleted.toBool())
        return DeletionOutcome::failure();
    qint64 count = 0;
    // Only a whole number counts; a string, a fraction or null reads as none removed.
    if (const QJsonValue n = object.value(QLatin1String("diagnosticsRemoved")); n.isDouble()) {
        const double value = n.toDouble();
        if (std::floor(value) == value && std::abs(value) < 9.0e15)
            count = qint64(value);
    }
    return {true, count};
}

std::optional<QString> DeviceGrantFetch::tokenHash(const std::optional<QByteArray>& body)
{
    if (!body)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue ok = object.value(QLatin1String("ok"));
    const QJsonValue token = object.value(QLatin1String("token_hash"));
    if (!ok.isBool() || !ok.toBool() || !token.isString() || token.toString().isEmpty())
        return std::nullopt;
    return token.toString();
}

} // namespace tollvane
