#include "packages/TollvaneAPIClient/CanonicalJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace apiclient {

namespace {

bool isFaithful(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().isValidUtf16();
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!isFaithful(element))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().isValidUtf16() || !isFaithful(it.value()))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

std::optional<QByteArray> CanonicalJson::encode(const QJsonObject& object)
{
    if (!isFaithful(object))
        return std::nullopt;
    // QJsonObject keeps its keys sorted, and the compact writer adds no white space.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> CanonicalJson::parseObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> CanonicalJson::nonEmptyString(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> CanonicalJson::allStrings(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

QStringList CanonicalJson::stringElements(const QJsonValue& value)
{
    QStringList strings;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (element.isString())
            strings.append(element.toString());
    }
    return strings;
}

} // namespace apiclient
