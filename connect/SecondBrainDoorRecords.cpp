#include "connect/SecondBrainDoorRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr qint64 doorReferenceEpoch = 978307200;

std::optional<QString> doorString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QDateTime> doorDate(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return SecondBrainDoorDate::fromStored(value.toDouble());
}

SecondBrainClientRegistry::Registry decided(const QString& clientID, const QDateTime& now,
    const SecondBrainClientRegistry::Registry& registry, SecondBrainClientRegistry::Status status)
{
    SecondBrainClientRegistry::Registry out = registry;
    for (auto& client : out.clients) {
        if (client.id == clientID) {
            client.status = status;
            client.lastSeen = now;
            break;
        }
    }
    return out;
}

} // namespace

double SecondBrainDoorDate::toStored(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - doorReferenceEpoch * 1000) / 1000.0;
}

QDateTime SecondBrainDoorDate::fromStored(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + doorReferenceEpoch * 1000,
        Qt::UTC);
}

QString SecondBrainClientRegistry::toRaw(Status status)
{
    switch (status) {
    case Status::pending:
        return QStringLiteral("pending");
    case Status::approved:
        return QStringLiteral("approved");
    case Status::denied:
        return QStringLiteral("denied");
    }
    return {};
}

std::optional<SecondBrainClientRegistry::Status> SecondBrainClientRegistry::statusFromRaw(const QString& raw)
{
    for (Status status : {Status::pending, Status::approved, Status::denied})
        if (toRaw(status) == raw)
            return status;
    return std::nullopt;
}

const SecondBrainClientRegistry::Client* SecondBrainClientRegistry::Registry::find(const QString& clientID) const
{
    for (const Client& client : clients)
        if (client.id == clientID)
            return &client;
    return nullptr;
}

SecondBrainClientRegistry::Registry SecondBrainClientRegistry::approve(
    const QString& clientID, const QDateTime& now, const Registry& registry)
{
    return decided(clientID, now, registry, Status::approved);
}

SecondBrainClientRegistry::Registry SecondBrainClientRegistry::deny(
    const QString& clientID, const QDateTime& now, const Registry& registry)
{
    return decided(clientID, now, registry, Status::denied);
}

QByteArray SecondBrainClientRegistry::encode(const Registry& registry)
{
    QJsonArray clients;
    for (const Client& client : registry.clients) {
        clients.append(QJsonObject {
            {QStringLiteral("id"), client.id},
            {QStringLiteral("displayName"), client.displayName},
            {QStringLiteral("status"), toRaw(client.status)},
            {QStringLiteral("firstSeen"), SecondBrainDoorDate::toStored(client.firstSeen)},
            {QStringLiteral("lastSeen"), SecondBrainDoorDate::toStored(client.lastSeen)},
        });
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("clients"), clients}}).toJson(QJsonDocument::Compact);
}

std::optional<SecondBrainClientRegistry::Registry> SecondBrainClientRegistry::decode(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(QLatin1String("clients"));
    if (!list.isArray())
        return std::nullopt;
    Registry registry;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        const auto id = doorString(object, "id");
        const auto name = doorString(object, "displayName");
        const auto statusText = doorString(object, "status");
        const auto status = statusText ? statusFromRaw(*statusText) : std::nullopt;
        const auto firstSeen = doorDate(object, "firstSeen");
        const auto lastSeen = doorDate(object, "lastSeen");
        if (!id || !name || !status || !firstSeen || !lastSeen)
            return std::nullopt;
        registry.clients.append({*id, *name, *status, *firstSeen, *lastSeen});
    }
    return registry;
}

QString SecondBrainDoorVerbs::toRaw(SecondBrainDoorVerb verb)
{
    switch (verb) {
    case SecondBrainDoorVerb::capture:
        return QStringLiteral("capture");
    case SecondBrainDoorVerb::search:
        return QStringLiteral("search");
    case SecondBrainDoorVerb::read:
        return QStringLiteral("read");
    case SecondBrainDoorVerb::fileAnswer:
        return QStringLiteral("file-answer");
    }
    return {};
}

std::optional<SecondBrainDoorVerb> SecondBrainDoorVerbs::fromRaw(const QString& raw)
{
    for (auto verb : {SecondBrainDoorVerb::capture, SecondBrainDoorVerb::search, SecondBrainDoorVerb::read,
             SecondBrainDoorVerb::fileAnswer})
        if (toRaw(verb) == raw)
            return verb;
    return std::nullopt;
}

QByteArray SecondBrainAccessLog::entryJson(const Entry& entry)
{
    return QJsonDocument(QJsonObject {
                             {QStringLiteral("clientID"), entry.clientID},
                             {QStringLiteral("verb"), SecondBrainDoorVerbs::toRaw(entry.verb)},
                             {QStringLiteral("target"), entry.target},
                             {QStringLiteral("at"), SecondBrainDoorDate::toStored(entry.at)},
                         })
        .toJson(QJsonDocument::Compact);
}

std::optional<SecondBrainAccessLog::Entry> SecondBrainAccessLog::entryOf(const QJsonObject& object)
{
    const auto clientID = doorString(object, "clientID");
    const auto verbText = doorString(object, "verb");
    const auto verb = verbText ? SecondBrainDoorVerbs::fromRaw(*verbText) : std::nullopt;
    const auto target = doorString(object, "target");
    const auto at = doorDate(object, "at");
    if (!clientID || !verb || !target || !at)
        return std::nullopt;
    return Entry {*clientID, *verb, *target, *at};
}

std::optional<SecondBrainAccessLog::Entry> SecondBrainAccessLog::entryOf(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return entryOf(document.object());
}

QByteArray SecondBrainAccessLog::encode(const QList<Entry>& entries)
{
    QByteArray out = "[";
    for (const Entry& entry : entries) {
        if (out.size() > 1)
            out += ',';
        out += entryJson(entry);
    }
    return out + ']';
}

std::optional<QList<SecondBrainAccessLog::Entry>> SecondBrainAccessLog::decode(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Entry> entries;
    for (const QJsonValue& item : document.array()) {
        const auto entry = item.isObject() ? entryOf(item.toObject()) : std::nullopt;
        if (!entry)
            return std::nullopt;
        entries.append(*entry);
    }
    return entries;
}

QString SecondBrainDoorClientRowPresentation::statusLabel(SecondBrainClientRegistry::Status status)
{
    switch (status) {
    case SecondBrainClientRegistry::Status::pending:
        return QStringLiteral("Waiting for your approval");
    case SecondBrainClientRegistry::Status::approved:
        return QStringLiteral("Allowed");
    case SecondBrainClientRegistry::Status::denied:
        return QStringLiteral("Denied");
    }
    return {};
}

QList<SecondBrainDoorClientRowPresentation::Row> SecondBrainDoorClientRowPresentation::rows(
    const SecondBrainClientRegistry::Registry& registry, const QDateTime& now)
{
    QList<SecondBrainClientRegistry::Client> clients = registry.clients;
    std::stable_sort(clients.begin(), clients.end(),
        [](const auto& a, const auto& b) { return a.lastSeen > b.lastSeen; });
    QList<Row> rows;
    for (const auto& client : clients)
        rows.append({client.id, client.displayName, statusLabel(client.status),
            SecondBrainRelativeTime::age(client.lastSeen, now)});
    return rows;
}

QString SecondBrainAccessLogPresentation::verbLabel(SecondBrainDoorVerb verb)
{
    switch (verb) {
    case SecondBrainDoorVerb::capture:
        return QStringLiteral("Captured");
    case SecondBrainDoorVerb::search:
        return QStringLiteral("Searched");
    case SecondBrainDoorVerb::read:
        return QStringLiteral("Read");
    case SecondBrainDoorVerb::fileAnswer:
        return QStringLiteral("Filed an answer");
    }
    return {};
}

QList<SecondBrainAccessLogPresentation::Row> SecondBrainAccessLogPresentation::rows(
    const QList<SecondBrainAccessLog::Entry>& entries, const SecondBrainClientRegistry::Registry& registry,
    const QDateTime& now)
{
    QList<Row> rows;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const auto* client = registry.find(it->clientID);
        const QString label = client && !client->displayName.trimmed().isEmpty() ? client->displayName : it->clientID;
        rows.append({label, verbLabel(it->verb), it->target, SecondBrainRelativeTime::age(it->at, now)});
    }
    return rows;
}

SecondBrainDoorConsentPresentation::Prompt SecondBrainDoorConsentPresentation::present(const QString& clientName)
{
    QString name = clientName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("This client");
    return {QStringLiteral("Allow Second Brain access?"),
        name + QStringLiteral(" wants to capture, search, and read your Second Brain. ")
            + QStringLiteral("You can revoke this later in Settings."),
        QStringLiteral("Allow"), QStringLiteral("Deny")};
}

} // namespace tollvane
