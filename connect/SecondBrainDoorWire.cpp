#include "connect/SecondBrainDoorWire.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

namespace {

std::optional<QJsonObject> wireObject(const QByteArray& line)
{
    if (line.size() > SecondBrainDoorWire::maxLineBytes)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QByteArray SecondBrainDoorWire::encode(const Request& request)
{
    QJsonObject object {{QStringLiteral("verb"), request.verb},
        {QStringLiteral("arguments"), QJsonArray::fromStringList(request.arguments)}};
    if (!request.agent.isEmpty())
        object.insert(QStringLiteral("agent"), request.agent);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<SecondBrainDoorWire::Request> SecondBrainDoorWire::parseRequest(const QByteArray& line)
{
    const auto object = wireObject(line);
    if (!object)
        return std::nullopt;
    const QJsonValue verb = object->value(QLatin1String("verb"));
    const QJsonValue agent = object->value(QLatin1String("agent"));
    const QJsonValue arguments = object->value(QLatin1String("arguments"));
    if (!verb.isString() || !(agent.isUndefined() || agent.isString()) || !arguments.isArray())
        return std::nullopt;
    Request request {agent.toString(), verb.toString(), {}};
    for (const QJsonValue& argument : arguments.toArray()) {
        if (!argument.isString())
            return std::nullopt;
        request.arguments.append(argument.toString());
    }
    return request;
}

QByteArray SecondBrainDoorWire::encode(const Answer& answer)
{
    QJsonObject object {{QStringLiteral("ok"), answer.ok}};
    if (answer.ok) {
        object.insert(QStringLiteral("output"), answer.output);
    } else {
        object.insert(QStringLiteral("error"), answer.error);
        object.insert(QStringLiteral("message"), answer.message);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<SecondBrainDoorWire::Answer> SecondBrainDoorWire::parseAnswer(const QByteArray& line)
{
    const auto object = wireObject(line);
    if (!object || !object->value(QLatin1String("ok")).isBool())
        return std::nullopt;
    return Answer {object->value(QLatin1String("ok")).toBool(), object->value(QLatin1String("output")).toString(),
        object->value(QLatin1String("error")).toString(), object->value(QLatin1String("message")).toString()};
}

std::optional<QString> SecondBrainDoorWire::socketPath(const QString& supportDir)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return std::nullopt;
    const QByteArray key
        = QCryptographicHash::hash(QDir::cleanPath(supportDir).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(runtime).filePath(QStringLiteral("tollvane-door-") + QString::fromLatin1(key));
}

std::optional<QString> SecondBrainDoorWire::agentName(const QString& typed)
{
    const QString name = typed.trimmed().toLower();
    if (name.isEmpty() || name.size() > 32)
        return std::nullopt;
    for (QChar c : name)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return std::nullopt;
    return name;
}

} // namespace tollvane
