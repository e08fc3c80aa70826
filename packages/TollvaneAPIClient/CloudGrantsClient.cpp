#include "packages/TollvaneAPIClient/CloudGrantsClient.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/HttpClient.h"

#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>

namespace apiclient {

using tollvane::HttpOutcome;
using tollvane::HttpRequest;

namespace {

constexpr double requestTimeout = 60;
constexpr int grantsPageSize = 100;
constexpr int activityPageSize = 50;

std::optional<QString> normalizedOrigin(const QString& baseURL)
{
    QString origin = baseURL.trimmed();
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    if (origin.isEmpty())
        return std::nullopt;
    return origin;
}

bool isSafeSegment(const QString& segment)
{
    return !segment.isEmpty() && segment.size() <= 128 && std::all_of(segment.begin(), segment.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
    });
}

std::optional<QString> encodedCursor(const std::optional<QString>& cursor)
{
    if (!cursor || cursor->isEmpty() || !cursor->isValidUtf16())
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(*cursor));
}

std::optional<HttpRequest> makeRequest(const QString& baseURL, const QString& token, const QByteArray& method,
    const QString& path, const QStringList& query, const std::optional<QByteArray>& body = std::nullopt)
{
    const auto origin = normalizedOrigin(baseURL);
    if (!origin)
        return std::nullopt;
    QString text = *origin + QLatin1String("/v1/cloud") + path;
    if (!query.isEmpty())
        text += QLatin1Char('?') + query.join(QLatin1Char('&'));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    // Plain http would hand the account's token to anyone on the path; only this machine may hear it.
    if (!TollvaneAPIConfig::acceptsBearerToken(url))
        return std::nullopt;
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.timeout = requestTimeout;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Accept", "application/json");
    if (body) {
        request.setHeader("Content-Type", "application/json");
        request.body = *body;
    }
    return request;
}

QString limitItem(int limit)
{
    return QStringLiteral("limit=") + QString::number(std::clamp(limit, 1, 100));
}

std::optional<QString> errorCode(const QByteArray& data)
{
    const auto object = CanonicalJson::parseObject(data);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(QStringLiteral("error"));
    if (!value.isString())
        return std::nullopt;
    const QString code = value.toString();
    if (code.isEmpty() || code.size() > 64)
        return std::nullopt;
    const bool wellFormed = std::all_of(code.begin(), code.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('_');
    });
    return wellFormed ? std::optional<QString>(code) : std::nullopt;
}

std::optional<QDateTime> dateMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return CloudGrantsClient::parseDate(value.toString());
}

std::optional<QString> stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool isUsableToken(const std::optional<QString>& token)
{
    return token && !token->trimmed().isEmpty();
}

// One operation's sequence: token, request, at most one refresh and one more request.
struct PerformCall : std::enable_shared_from_this<PerformCall> {
    CloudGrantsClient client;
    std::function<std::optional<HttpRequest>(const QString&)> builder;
    std::function<void(const CloudGrantsClient::Outcome<QByteArray>&)> completion;
    int attempt = 1;

    void fail(CloudGrantsError error) { completion(CloudGrantsClient::Outcome<QByteArray>::failure(std::move(error))); }

    void start()
    {
        if (!client.accessToken) {
            fail(CloudGrantsError::of(CloudGrantsError::Kind::unauthorized));
            return;
        }
        auto self = shared_from_this();
        client.accessToken(once([self](std::optional<QString> token) { self->sendWith(token); }));
    }

    void sendWith(const std::optional<QString>& token)
    {
        if (!isUsableToken(token)) {
            fail(CloudGrantsError::of(CloudGrantsError::Kind::unauthorized));
            return;
        }
        const auto request = builder(*token);
        if (!request) {
            fail(CloudGrantsError::of(CloudGrantsError::Kind::invalidArgument));
            return;
        }
        if (!client.transport) {
            fail(CloudGrantsError::of(CloudGrantsError::Kind::unreachable));
            return;
        }
        auto self = shared_from_this();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        client.transport(*request, [self, answered](HttpOutcome outcome) {
            if (!answered->exchange(true))
                self->onReply(outcome);
        });
    }

    void onReply(const HttpOutcome& outcome)
    {
        if (!outcome.isOk() || outcome.value().response.status == 0) {
            fail(CloudGrantsError::of(CloudGrantsError::Kind::unreachable));
            return;
        }
        const int status = outcome.value().response.status;
        const QByteArray& body = outcome.value().body;
        if (status >= 200 && status <= 299) {
            completion(CloudGrantsClient::Outcome<QByteArray>::ok(body));
            return;
        }
        if (status == 401 && attempt == 1 && client.refreshedAccessToken) {
            attempt = 2;
            auto self = shared_from_this();
            client.refreshedAccessToken(once([self](std::optional<QString> token) { self->sendWith(token); }));
            return;
        }
        fail(CloudGrantsClient::mapError(status, body));
    }

    static std::function<void(std::optional<QString>)> once(std::function<void(std::optional<QString>)> next)
    {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        return [answered, next = std::move(next)](std::optional<QString> token) {
            if (!answered->exchange(true))
                next(std::move(token));
        };
    }
};

template<typename T>
void decodeInto(const CloudGrantsClient::Outcome<QByteArray>& body,
    const std::function<std::optional<T>(const QByteArray&)>& decode,
    const CloudGrantsClient::Completion<T>& completion)
{
    if (!completion)
        return;
    if (!body.isOk()) {
        completion(CloudGrantsClient::Outcome<T>::failure(body.error()));
        return;
    }
    if (auto value = decode(body.value()))
        completion(CloudGrantsClient::Outcome<T>::ok(std::move(*value)));
    else
        completion(CloudGrantsClient::Outcome<T>::failure(CloudGrantsError::of(CloudGrantsError::Kind::malformed)));
}

} // namespace

QString CloudGrantsClient::toRaw(Scope scope)
{
    switch (scope) {
    case Scope::read:
        return QStringLiteral("vault:read");
    case Scope::create:
        return QStringLiteral("vault:create");
    case Scope::full:
        return QStringLiteral("vault:full");
    }
    return {};
}

std::optional<CloudGrantsClient::Scope> CloudGrantsClient::scopeFromRaw(const QString& raw)
{
    for (const Scope scope : {Scope::read, Scope::create, Scope::full}) {
        if (toRaw(scope) == raw)
            return scope;
    }
    return std::nullopt;
}

std::optional<CloudGrantsClient::Expiry> CloudGrantsClient::expiryFromRaw(int days)
{
    for (const Expiry expiry : {Expiry::days30, Expiry::days90, Expiry::days365}) {
        if (int(expiry) == days)
            return expiry;
    }
    return std::nullopt;
}

qint64 CloudGrantsClient::lifetimeSeconds(Expiry expiry)
{
    return qint64(expiry) * 86400;
}

QString CloudGrantsClient::CreatedKey::description() const
{
    return QStringLiteral("CreatedKey(secret: <redacted>, grant: ") + grant.id + QLatin1Char(')');
}

QString CloudGrantsClient::description() const
{
    return QStringLiteral("CloudGrantsClient(baseURL: ") + baseURL + QLatin1Char(')');
}

CloudGrantsClient CloudGrantsClient::live(const QString& baseURL)
{
    CloudGrantsClient client;
    client.baseURL = baseURL;
    client.accessToken = TollvaneAPISession::shared().accessTokenHook();
    client.refreshedAccessToken = TollvaneAPISession::shared().refresher();
    client.transport = [](const HttpRequest& request, std::function<void(HttpOutcome)> completion) {
        cappedSend(tollvane::HttpClient::shared(), request, [completion = std::move(completion)](HttpOutcome outcome) {
            if (outcome.isOk() && outcome.value().response.status == 0)
                completion(HttpOutcome::failure(tollvane::HttpError::urlLoading(
                    tollvane::UrlError::badServerResponse, QStringLiteral("not an HTTP response"))));
            else
                completion(std::move(outcome));
        });
    };
    client.now = [] { return QDateTime::currentDateTimeUtc(); };
    return client;
}

void CloudGrantsClient::perform(Builder builder, std::function<void(const Outcome<QByteArray>&)> completion) const
{
    auto call = std::make_shared<PerformCall>();
    call->client = *this;
    call->builder = std::move(builder);
    call->completion = std::move(completion);
    call->start();
}

void CloudGrantsClient::vault(Completion<VaultLookup> completion) const
{
    const QString base = baseURL;
    perform([base](const QString& token) { return vaultRequest(base, token); },
        [completion](const Outcome<QByteArray>& body) {
            decodeInto<VaultLookup>(body, &CloudGrantsClient::decodeVault, completion);
        });
}

void CloudGrantsClient::createKey(
    const QString& vault, const QList<Scope>& scopes, Expiry expiry, Completion<CreatedKey> completion) const
{
    // The clock is read once, before the token, so a retry sends the same expiry.
    const QDateTime start = now ? now() : QDateTime::currentDateTimeUtc();
    const QString expiresAt = formatDate(start.addSecs(lifetimeSeconds(expiry)));
    const QString base = baseURL;
    perform([base, vault, scopes, expiresAt](
                const QString& token) { return createRequest(base, token, vault, scopes, expiresAt); },
        [completion](const Outcome<QByteArray>& body) {
            decodeInto<CreatedKey>(body, &CloudGrantsClient::decodeCreated, completion);
        });
}

void CloudGrantsClient::listGrants(
    const QString& vault, const std::optional<QString>& after, Completion<GrantPage> completion) const
{
    const QString base = baseURL;
    perform(
        [base, vault, after](const QString& token) { return listRequest(base, token, vault, grantsPageSize, after); },
        [completion](const Outcome<QByteArray>& body) {
            decodeInto<GrantPage>(body, &CloudGrantsClient::decodeGrantPage, completion);
        });
}

void CloudGrantsClient::revoke(const QString& vault, const QString& grant,
    std::function<void(const tollvane::Result<void, CloudGrantsError>&)> completion) const
{
    const QString base = baseURL;
    perform([base, vault, grant](const QString& token) { return revokeRequest(base, token, vault, grant); },
        [completion](const Outcome<QByteArray>& body) {
            if (!completion)
                return;
            if (body.isOk())
                completion(tollvane::Result<void, CloudGrantsError>::ok());
            else
                completion(tollvane::Result<void, CloudGrantsError>::failure(body.error()));
        });
}

void CloudGrantsClient::listActivity(
    const QString& vault, const std::optional<QString>& cursor, Completion<ActivityPage> completion) const
{
    const QString base = baseURL;
    perform([base, vault, cursor](
                const QString& token) { return activityRequest(base, token, vault, activityPageSize, cursor); },
        [completion](const Outcome<QByteArray>& body) {
            decodeInto<ActivityPage>(body, &CloudGrantsClient::decodeActivityPage, completion);
        });
}

std::optional<HttpRequest> CloudGrantsClient::vaultRequest(const QString& baseURL, const QString& token)
{
    return makeRequest(baseURL, token, "GET", QStringLiteral("/vault"), {});
}

std::optional<HttpRequest> CloudGrantsClient::createRequest(const QString& baseURL, const QString& token,
    const QString& vault, const QList<Scope>& scopes, const QString& expiresAt)
{
    if (!isSafeSegment(vault) || scopes.isEmpty())
        return std::nullopt;
    QStringList raw;
    for (const Scope scope : scopes) {
        if (!raw.contains(toRaw(scope)))
            raw.append(toRaw(scope));
    }
    const auto body = CanonicalJson::encode(
        {{QStringLiteral("expires_at"), expiresAt}, {QStringLiteral("scopes"), QJsonArray::fromStringList(raw)}});
    if (!body)
        return std::nullopt;
    return makeRequest(
        baseURL, token, "POST", QStringLiteral("/vaults/") + vault + QStringLiteral("/grants"), {}, *body);
}

std::optional<HttpRequest> CloudGrantsClient::listRequest(const QString& baseURL, const QString& token,
    const QString& vault, const std::optional<int>& limit, const std::optional<QString>& after)
{
    if (!isSafeSegment(vault))
        return std::nullopt;
    QStringList query;
    if (limit)
        query.append(limitItem(*limit));
    if (const auto cursor = encodedCursor(after))
        query.append(QStringLiteral("after=") + *cursor);
    return makeRequest(baseURL, token, "GET", QStringLiteral("/vaults/") + vault + QStringLiteral("/grants"), query);
}

std::optional<HttpRequest> CloudGrantsClient::activityRequest(
    const QString& baseURL, const QString& token, const QString& vault, int limit, const std::optional<QString>& cursor)
{
    if (!isSafeSegment(vault))
        return std::nullopt;
    QStringList query {limitItem(limit)};
    if (const auto encoded = encodedCursor(cursor))
        query.append(QStringLiteral("cursor=") + *encoded);
    return makeRequest(baseURL, token, "GET", QStringLiteral("/vaults/") + vault + QStringLiteral("/activity"), query);
}

std::optional<HttpRequest> CloudGrantsClient::revokeRequest(
    const QString& baseURL, const QString& token, const QString& vault, const QString& grant)
{
    if (!isSafeSegment(vault) || !isSafeSegment(grant))
        return std::nullopt;
    return makeRequest(
        baseURL, token, "DELETE", QStringLiteral("/vaults/") + vault + QStringLiteral("/grants/") + grant, {});
}

std::optional<CloudGrantsClient::VaultLookup> CloudGrantsClient::decodeVault(const QByteArray& data)
{
    const auto object = CanonicalJson::parseObject(data);
    if (!object)
        return std::nullopt;
    const QJsonValue enrolled = object->value(QStringLiteral("enrolled"));
    const QJsonValue vault = object->value(QStringLiteral("vault"));
    if (enrolled.isBool() && enrolled.toBool() && vault.isObject()) {
        if (const auto id = CanonicalJson::nonEmptyString(vault.toObject().value(QStringLiteral("id"))))
            return VaultLookup::vault(*id);
    }
    return VaultLookup::noVault();
}

std::optional<CloudGrantsClient::Grant> CloudGrantsClient::decodeGrant(const QJsonObject& object)
{
    Grant grant;
    const auto id = CanonicalJson::nonEmptyString(object.value(QStringLiteral("id")));
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const auto expiresAt = dateMember(object, QStringLiteral("expires_at"));
    const auto createdAt = dateMember(object, QStringLiteral("created_at"));
    if (!id || !kind.isString() || !expiresAt || !createdAt)
        return std::nullopt;
    grant.id = *id;
    grant.kind = kind.toString();
    grant.clientID = stringMember(object, QStringLiteral("client_id"));
    grant.scopes = CanonicalJson::allStrings(object.value(QStringLiteral("scopes"))).value_or(QStringList());
    grant.expiresAt = *expiresAt;
    grant.createdAt = *createdAt;
    grant.lastUsedAt = dateMember(object, QStringLiteral("last_used_at"));
    const QJsonValue revoked = object.value(QStringLiteral("revoked"));
    grant.revoked = revoked.isBool() && revoked.toBool();
    grant.revokedAt = dateMember(object, QStringLiteral("revoked_at"));
    return grant;
}

std::optional<CloudGrantsClient::CreatedKey> CloudGrantsClient::decodeCreated(const QByteArray& data)
{
    const auto object = CanonicalJson::parseObject(data);
    if (!object)
        return std::nullopt;
    const auto secret = CanonicalJson::nonEmptyString(object->value(QStringLiteral("secret")));
    const QJsonValue grant = object->value(QStringLiteral("grant"));
    if (!secret || !grant.isObject())
        return std::nullopt;
    auto decoded = decodeGrant(grant.toObject());
    if (!decoded)
        return std::nullopt;
    return CreatedKey {*secret, std::move(*decoded)};
}

std::optional<CloudGrantsClient::ChatGPTConnection> CloudGrantsClient::decodeChatGPTConnection(
    const std::optional<QJsonValue>& value)
{
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonValue chatgpt = value->toObject().value(QStringLiteral("chatgpt"));
    if (!chatgpt.isObject())
        return std::nullopt;
    const QJsonObject object = chatgpt.toObject();
    const QJsonValue available = object.value(QStringLiteral("available"));
    const QJsonValue clientID = object.value(QStringLiteral("client_id"));
    if (!available.isBool() || !clientID.isString())
        return std::nullopt;
    return ChatGPTConnection {available.toBool(), clientID.toString(), stringMember(object, QStringLiteral("mcp_url"))};
}

std::optional<CloudGrantsClient::GrantPage> CloudGrantsClient::decodeGrantPage(const QByteArray& data)
{
    const auto object = CanonicalJson::parseObject(data);
    if (!object)
        return std::nullopt;
    const QJsonValue grants = object->value(QStringLiteral("grants"));
    if (!grants.isArray())
        return std::nullopt;
    GrantPage page;
    for (const QJsonValue& element : grants.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        auto grant = decodeGrant(element.toObject());
        if (!grant)
            return std::nullopt;
        page.grants.append(std::move(*grant));
    }
    page.nextAfter = CanonicalJson::nonEmptyString(object->value(QStringLiteral("next_after")));
    std::optional<QJsonValue> connections;
    if (object->contains(QStringLiteral("connections")))
        connections = object->value(QStringLiteral("connections"));
    page.chatGPT = decodeChatGPTConnection(connections);
    return page;
}

std::optional<CloudGrantsClient::ActivityPage> CloudGrantsClient::decodeActivityPage(const QByteArray& data)
{
    const auto object = CanonicalJson::parseObject(data);
    if (!object)
        return std::nullopt;
    const QJsonValue entries = object->value(QStringLiteral("entries"));
    if (!entries.isArray())
        return std::nullopt;
    ActivityPage page;
    for (const QJsonValue& element : entries.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject entry = element.toObject();
        const auto id = CanonicalJson::nonEmptyString(entry.value(QStringLiteral("id")));
        if (!id)
            continue;
        page.entries.append(
            {*id, dateMember(entry, QStringLiteral("at")), stringMember(entry, QStringLiteral("credential_kind")),
                stringMember(entry, QStringLiteral("client_id")), stringMember(entry, QStringLiteral("grant_id")),
                stringMember(entry, QStringLiteral("action")), stringMember(entry, QStringLiteral("agent_name"))});
    }
    page.nextCursor = CanonicalJson::nonEmptyString(object->value(QStringLiteral("next_cursor")));
    return page;
}

CloudGrantsError CloudGrantsClient::mapError(int status, const QByteArray& data)
{
    using Kind = CloudGrantsError::Kind;
    if (status == 401)
        return CloudGrantsError::of(Kind::unauthorized);
    const auto code = errorCode(data);
    static const QList<std::pair<QString, Kind>> known = {
        {QStringLiteral("vault_forbidden"), Kind::vaultForbidden},
        {QStringLiteral("grant_not_found"), Kind::grantNotFound},
        {QStringLiteral("grant_limit"), Kind::grantLimit},
        {QStringLiteral("conflict"), Kind::conflict},
        {QStringLiteral("vault_purging"), Kind::vaultPurging},
        {QStringLiteral("rate_limited"), Kind::rateLimited},
    };
    if (code) {
        for (const auto& [name, kind] : known) {
            if (*code == name)
                return CloudGrantsError::of(kind);
        }
    }
    return CloudGrantsError::other(status, code);
}

std::optional<QDateTime> CloudGrantsClient::parseDate(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    // \d and $ are held to ASCII digits and the very end by checking the length too.
    if (!match.hasMatch() || match.capturedLength(0) != text.size())
        return std::nullopt;
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int ms = 0;
    if (match.capturedLength(7) > 1)
        ms = (match.captured(7).mid(1) + QStringLiteral("00")).left(3).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    int offset = 0;
    if (zone.size() == 6) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (zone[0] == QLatin1Char('-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QString CloudGrantsClient::formatDate(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDebug operator<<(QDebug debug, const CloudGrantsClient::CreatedKey& key)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << key.description();
    return debug;
}

QDebug operator<<(QDebug debug, const CloudGrantsClient& client)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << client.description();
    return debug;
}

std::ostream& operator<<(std::ostream& out, const CloudGrantsClient::CreatedKey& key)
{
    return out << key.description().toStdString();
}

} // namespace apiclient
