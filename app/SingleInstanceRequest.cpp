#include "app/SingleInstanceRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

std::optional<SingleInstanceRequest> SingleInstanceRequest::parse(const QByteArray& line)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject() || !doc.object().value(QLatin1String("requests")).isArray())
        return std::nullopt;
    SingleInstanceRequest request;
    for (const QJsonValue& value : doc.object().value(QLatin1String("requests")).toArray())
        if (value.isString())
            request.requests << value.toString();
    request.dictation = doc.object().value(QLatin1String("dictation")).toString();
    return request;
}

QByteArray SingleInstanceRequest::encode() const
{
    QJsonObject message;
    message.insert(QLatin1String("requests"), QJsonArray::fromStringList(requests));
    if (!dictation.isEmpty())
        message.insert(QLatin1String("dictation"), dictation);
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace tollvane
