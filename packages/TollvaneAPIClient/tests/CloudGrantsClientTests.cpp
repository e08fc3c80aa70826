#include "packages/TollvaneAPIClient/CloudGrantsClient.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sstream>

using namespace apiclient;
using tollvane::HttpRequest;
using tollvane::test::FakeHttpResponse;
using tollvane::test::FakeHttpServer;
using Client = CloudGrantsClient;
using Error = CloudGrantsError;
using Kind = CloudGrantsError::Kind;

namespace {

const QByteArray grantJson
    = R"({"id":"g1","kind":"api_key","client_id":"c1","scopes":["vault:read"],"expires_at":"2025-01-01T00:00:00Z",)"
      R"("created_at":"2024-01-01T10:00:00.250Z","last_used_at":"yesterday","revoked":"no"})";

QDateTime utc(const QString& text)
{
    return *Client::parseDate(text);
}

template<typename T> std::optional<Client::Outcome<T>> wait(std::optional<Client::Outcome<T>>& slot)
{
    EXPECT_TRUE(tollvane::test::waitFor([&] { return slot.has_value(); }));
    return slot;
}

class CloudGrantsClientTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    tollvane::QtHttpClient http;
    int tokenCalls = 0;
    int refreshCalls = 0;
    int transportCalls = 0;
    std::optional<QString> token = QStringLiteral("old");
    std::optional<QString> refreshed = QStringLiteral("fresh");

    Client client(std::optional<QString> base = std::nullopt)
    {
        Client c;
        c.baseURL = base.value_or(server.baseUrl());
        c.accessToken = [this](auto done) {
            ++tokenCalls;
            done(token);
        };
        c.refreshedAccessToken = [this](auto done) {
            ++refreshCalls;
            done(refreshed);
        };
        c.transport = [this](const HttpRequest& request, std::function<void(tollvane::HttpOutcome)> done) {
            ++transportCalls;
            http.send(request, std::move(done));
        };
        c.now = [] { return utc("2024-03-01T12:00:00.900Z"); };
        return c;
    }

    Client::Outcome<Client::GrantPage> listGrants(const Client& c)
    {
        std::optional<Client::Outcome<Client::GrantPage>> slot;
        c.listGrants("v1", std::nullopt, [&](const auto& o) { slot = o; });
        return *wait(slot);
    }
};

} // namespace

TEST(CloudGrantsClientRequests, NormalizeTheBaseURLAndCarryTheCommonHeaders)
{
    auto request = Client::vaultRequest("  http://127.0.0.1:9/// \n", " tok");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->url.toString(QUrl::FullyEncoded), "http://127.0.0.1:9/v1/cloud/vault");
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->timeout, 60);
    EXPECT_TRUE(request->body.isEmpty());
    EXPECT_EQ(
        request->headers, (tollvane::HttpHeaders {{"Authorization", "Bearer  tok"}, {"Accept", "application/json"}}));
    EXPECT_EQ(Client::vaultRequest("https://cloud.example/api/", "t")->url.toString(),
        "https://cloud.example/api/v1/cloud/vault");
    EXPECT_EQ(
        Client::vaultRequest("HTTPS://cloud.example", "t")->url.toString(), "https://cloud.example/v1/cloud/vault");

    for (const QString& base : {QStringLiteral(""), QStringLiteral("////"), QStringLiteral("file:///tmp"),
             QStringLiteral("ftp://cloud.example"), QStringLiteral("https://"), QStringLiteral("cloud.example"),
             QStringLiteral("http://cloud.example"), QStringLiteral("http://10.0.0.5:8080")})
        EXPECT_FALSE(Client::vaultRequest(base, "t").has_value()) << base.toStdString();
    EXPECT_TRUE(Client::vaultRequest("http://localhost:8080", "t").has_value());
    EXPECT_TRUE(Client::vaultRequest("http://[::1]:8080", "t").has_value());
}

TEST(CloudGrantsClientRequests, CheckPathSegments)
{
    const QString base = QStringLiteral("https://cloud.example");
    EXPECT_EQ(Client::listRequest(base, "t", QString(128, 'v'), std::nullopt, std::nullopt)->url.path(),
        "/v1/cloud/vaults/" + QString(128, 'v') + "/grants");
    for (const QString& vault : {QString(129, 'v'), QStringLiteral(""), QStringLiteral("a.b"), QStringLiteral("a/b"),
             QStringLiteral("a b"), QStringLiteral("caf\u00e9"), QStringLiteral("a%2F"), QStringLiteral("..")}) {
        EXPECT_FALSE(Client::listRequest(base, "t", vault, 100, std::nullopt).has_value()) << vault.toStdString();
        EXPECT_FALSE(Client::activityRequest(base, "t", vault, 50, std::nullopt).has_value()) << vault.toStdString();
        EXPECT_FALSE(Client::createRequest(base, "t", vault, {Client::Scope::read}, "x").has_value());
        EXPECT_FALSE(Client::revokeRequest(base, "t", "v-1", vault).has_value()) << vault.toStdString();
    }
    const auto revoke = Client::revokeRequest(base, "t", "v_1", "g-2");
    EXPECT_EQ(revoke->method, "DELETE");
    EXPECT_EQ(revoke->url.toString(), "https://cloud.example/v1/cloud/vaults/v_1/grants/g-2");
}

TEST(CloudGrantsClientRequests, CreateBodyAndQueryItems)
{
    const QString base = QStringLiteral("https://cloud.example");
    const auto create = Client::createRequest(
        base, "t", "v1", {Client::Scope::full, Client::Scope::read, Client::Scope::full}, "2024-05-30T12:00:00Z");
    ASSERT_TRUE(create.has_value());
    EXPECT_EQ(create->method, "POST");
    EXPECT_EQ(create->body, R"({"expires_at":"2024-05-30T12:00:00Z","scopes":["vault:full","vault:read"]})");
    EXPECT_EQ(create->headers,
        (tollvane::HttpHeaders {
            {"Authorization", "Bearer t"}, {"Accept", "application/json"}, {"Content-Type", "application/json"}}));
    EXPECT_FALSE(Client::createRequest(base, "t", "v1", {}, "x").has_value());

    const auto query = [&](const std::optional<HttpRequest>& r) { return r->url.toString(QUrl::FullyEncoded); };
    EXPECT_EQ(
        query(Client::listRequest(base, "t", "v1", 0, std::nullopt)), base + "/v1/cloud/vaults/v1/grants?limit=1");
    EXPECT_EQ(
        query(Client::listRequest(base, "t", "v1", 500, QString())), base + "/v1/cloud/vaults/v1/grants?limit=100");
    EXPECT_EQ(
        query(Client::listRequest(base, "t", "v1", std::nullopt, std::nullopt)), base + "/v1/cloud/vaults/v1/grants");
    EXPECT_EQ(query(Client::listRequest(base, "t", "v1", std::nullopt, QStringLiteral("a/b c+\u00e9~&x=1"))),
        base + "/v1/cloud/vaults/v1/grants?after=a%2Fb%20c%2B%C3%A9~%26x%3D1");
    EXPECT_EQ(query(Client::activityRequest(base, "t", "v1", 50, QStringLiteral("c-1._"))),
        base + "/v1/cloud/vaults/v1/activity?limit=50&cursor=c-1._");
    EXPECT_EQ(
        query(Client::activityRequest(base, "t", "v1", -3, QString())), base + "/v1/cloud/vaults/v1/activity?limit=1");
}

TEST(CloudGrantsClientRequests, MapsStatusAndErrorCode)
{
    struct Case {
        int status;
        QByteArray body;
        Error error;
    };
    const QList<Case> cases = {
        {401, R"({"error":"rate_limited"})", Error::of(Kind::unauthorized)},
        {403, R"({"error":"vault_forbidden"})", Error::of(Kind::vaultForbidden)},
        {404, R"({"error":"grant_not_found"})", Error::of(Kind::grantNotFound)},
        {409, R"({"error":"grant_limit"})", Error::of(Kind::grantLimit)},
        {409, R"({"error":"conflict"})", Error::of(Kind::conflict)},
        {410, R"({"error":"vault_purging"})", Error::of(Kind::vaultPurging)},
        {503, R"({"error":"rate_limited"})", Error::of(Kind::rateLimited)},
        {429, "", Error::other(429, std::nullopt)},
        {500, "", Error::other(500, std::nullopt)},
        {400, R"({"error":"quota_2"})", Error::other(400, QStringLiteral("quota_2"))},
        {400, R"({"error":"Bad Input"})", Error::other(400, std::nullopt)},
        {400, R"({"error":"bad input"})", Error::other(400, std::nullopt)},
        {400, "{\"error\":\"" + QByteArray(65, 'a') + "\"}", Error::other(400, std::nullopt)},
        {400, "{\"error\":\"" + QByteArray(64, 'a') + "\"}", Error::other(400, QString(64, 'a'))},
        {400, R"(["error"])", Error::other(400, std::nullopt)},
        {302, R"({"error":7})", Error::other(302, std::nullopt)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::mapError(c.status, c.body), c.error) << c.status << " " << c.body.toStdString();
}

TEST(CloudGrantsClientRequests, DatesAreInternetDateTimes)
{
    EXPECT_EQ(Client::parseDate("2024-01-01T10:00:00Z"), QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(
        Client::parseDate("2024-01-01T10:00:00.250Z"), QDateTime(QDate(2024, 1, 1), QTime(10, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(Client::parseDate("2024-01-01T12:30:00+02:30"), QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(Client::parseDate("2024-01-01T10:00:00.123456-01:00"),
        QDateTime(QDate(2024, 1, 1), QTime(11, 0, 0, 123), Qt::UTC));
    for (const QString& bad :
        {QStringLiteral("2024-01-01"), QStringLiteral("2024-01-01T10:00:00"), QStringLiteral("2024-13-01T10:00:00Z"),
            QStringLiteral("2024-01-01 10:00:00Z"), QStringLiteral("yesterday"),
            QStringLiteral("2024-01-01T10:00:00Z\n"), QStringLiteral("2024-01-01T10:00:00+0200")})
        EXPECT_FALSE(Client::parseDate(bad).has_value()) << bad.toStdString();
    EXPECT_EQ(Client::formatDate(QDateTime(QDate(2024, 5, 30), QTime(14, 0, 0, 999), QTimeZone(7200))),
        "2024-05-30T12:00:00Z");
}

TEST(CloudGrantsClientRequests, DecodersKeepWhatTheyCanAndRefuseWhatTheyMust)
{
    EXPECT_EQ(Client::decodeVault(R"({"enrolled":true,"vault":{"id":"v1"}})"), Client::VaultLookup::vault("v1"));
    EXPECT_EQ(Client::decodeVault(R"({"enrolled":true})"), Client::VaultLookup::noVault());
    EXPECT_EQ(Client::decodeVault(R"({"enrolled":1,"vault":{"id":"v1"}})"), Client::VaultLookup::noVault());
    EXPECT_EQ(Client::decodeVault(R"({"enrolled":true,"vault":{"id":""}})"), Client::VaultLookup::noVault());
    EXPECT_EQ(Client::decodeVault(R"([{"enrolled":true}])"), std::nullopt);

    const auto page = Client::decodeGrantPage("{\"grants\":[" + grantJson
        + "],\"next_after\":\"g1\",\"connections\":{\"chatgpt\":{\"available\":true,\"client_id\":\"\"}}}");
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->grants.size(), 1);
    const Client::Grant& grant = page->grants[0];
    EXPECT_EQ(grant.id, "g1");
    EXPECT_EQ(grant.clientID, QStringLiteral("c1"));
    EXPECT_EQ(grant.scopes, QStringList {"vault:read"});
    EXPECT_EQ(grant.createdAt, utc("2024-01-01T10:00:00.250Z"));
    EXPECT_EQ(grant.lastUsedAt, std::nullopt);
    EXPECT_FALSE(grant.revoked);
    EXPECT_EQ(page->nextAfter, QStringLiteral("g1"));
    EXPECT_EQ(page->chatGPT, (Client::ChatGPTConnection {true, "", std::nullopt}));

    const auto noConnector = Client::decodeGrantPage(
        R"({"grants":[],"next_after":"","connections":{"chatgpt":{"available":"yes","client_id":"c"}}})");
    ASSERT_TRUE(noConnector.has_value());
    EXPECT_EQ(noConnector->nextAfter, std::nullopt);
    EXPECT_EQ(noConnector->chatGPT, std::nullopt);
    EXPECT_FALSE(Client::decodeGrantPage(R"({"grants":[{"id":"g","kind":"k","expires_at":"2025-01-01T00:00:00Z"}]})"));
    EXPECT_FALSE(Client::decodeGrantPage(R"({"grants":["g1"]})"));
    EXPECT_FALSE(Client::decodeGrantPage(R"({"next_after":"x"})"));
    EXPECT_FALSE(Client::decodeGrantPage(""));

    const auto activity = Client::decodeActivityPage(
        R"({"entries":[{"id":"a1","at":"2024-02-02T02:02:02Z","action":"read","agent_name":7},{"action":"orphan"},)"
        R"({"id":"a2","at":"soon"}],"next_cursor":"c2"})");
    ASSERT_TRUE(activity.has_value());
    EXPECT_EQ(activity->entries,
        (QList<Client::ActivityEntry> {{"a1", utc("2024-02-02T02:02:02Z"), std::nullopt, std::nullopt, std::nullopt,
                                           QStringLiteral("read"), std::nullopt},
            {"a2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ(activity->nextCursor, QStringLiteral("c2"));
    EXPECT_FALSE(Client::decodeActivityPage(R"({"entries":[1]})"));

    EXPECT_TRUE(Client::decodeCreated("{\"secret\":\"sk_1\",\"grant\":" + grantJson + "}").has_value());
    EXPECT_FALSE(Client::decodeCreated("{\"secret\":\"\",\"grant\":" + grantJson + "}").has_value());
    EXPECT_FALSE(Client::decodeCreated(R"({"secret":"sk_1","grant":{"id":"g1"}})").has_value());
}

TEST(CloudGrantsClientRequests, NoTextualFormShowsTheSecretOrAHook)
{
    const Client::CreatedKey key {"sk_live_secret", *Client::decodeGrant(QJsonDocument::fromJson(grantJson).object())};
    EXPECT_EQ(key.description(), "CreatedKey(secret: <redacted>, grant: g1)");
    QString debugText;
    QDebug(&debugText) << key;
    EXPECT_EQ(debugText.trimmed(), key.description());
    std::ostringstream stream;
    stream << key;
    EXPECT_EQ(stream.str().find("sk_live"), std::string::npos);
    Client client;
    client.baseURL = "https://cloud.example";
    client.accessToken = [](auto done) { done(QStringLiteral("tok")); };
    EXPECT_EQ(client.description(), "CloudGrantsClient(baseURL: https://cloud.example)");
    EXPECT_EQ(Client::scopeFromRaw("vault:create"), Client::Scope::create);
    EXPECT_EQ(Client::scopeFromRaw("vault:admin"), std::nullopt);
    EXPECT_EQ(Client::expiryFromRaw(365), Client::Expiry::days365);
    EXPECT_EQ(Client::expiryFromRaw(31), std::nullopt);
    EXPECT_EQ(Client::lifetimeSeconds(Client::Expiry::days30), 2592000);
}

TEST_F(CloudGrantsClientTest, RefreshesOnceAfterA401)
{
    const QByteArray pageBody = "{\"grants\":[" + grantJson + "]}";
    struct Case {
        const char* name;
        QList<FakeHttpResponse> replies;
        std::optional<QString> refreshed;
        std::optional<Error> error;
        int transportCalls;
        int refreshCalls;
    };
    const QList<Case> cases = {
        {"401 then 200", {FakeHttpResponse::json(401, "{}"), FakeHttpResponse::json(200, pageBody)},
            QStringLiteral("fresh"), std::nullopt, 2, 1},
        {"401 then 401", {FakeHttpResponse::json(401, "{}"), FakeHttpResponse::json(401, "{}")},
            QStringLiteral("fresh"), Error::of(Kind::unauthorized), 2, 1},
        {"refresh yields nothing", {FakeHttpResponse::json(401, "{}")}, std::nullopt, Error::of(Kind::unauthorized), 1,
            1},
        {"refresh yields blank", {FakeHttpResponse::json(401, "{}")}, QStringLiteral(" "),
            Error::of(Kind::unauthorized), 1, 1},
        {"403 is not retried", {FakeHttpResponse::json(403, R"({"error":"vault_forbidden"})")}, QStringLiteral("fresh"),
            Error::of(Kind::vaultForbidden), 1, 0},
        {"redirect is not followed", {FakeHttpResponse::json(302, "").withHeader("Location", "/elsewhere")},
            QStringLiteral("fresh"), Error::other(302, std::nullopt), 1, 0},
        {"success without a page", {FakeHttpResponse::json(204, "")}, QStringLiteral("fresh"),
            Error::of(Kind::malformed), 1, 0},
    };
    for (const Case& c : cases) {
        FakeHttpServer local;
        for (const auto& reply : c.replies)
            local.enqueue("GET", "/v1/cloud/vaults/v1/grants", reply);
        transportCalls = refreshCalls = 0;
        refreshed = c.refreshed;
        const auto outcome = listGrants(client(local.baseUrl()));
        if (c.error) {
            ASSERT_FALSE(outcome.isOk()) << c.name;
            EXPECT_EQ(outcome.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(outcome.isOk()) << c.name;
            EXPECT_EQ(outcome.value().grants.size(), 1) << c.name;
        }
        EXPECT_EQ(transportCalls, c.transportCalls) << c.name;
        EXPECT_EQ(refreshCalls, c.refreshCalls) << c.name;
        const auto received = local.requests();
        ASSERT_EQ(received.size(), c.transportCalls) << c.name;
        EXPECT_EQ(received[0].target, "/v1/cloud/vaults/v1/grants?limit=100") << c.name;
        EXPECT_EQ(received[0].header("Authorization"), QByteArray("Bearer old")) << c.name;
        if (received.size() == 2) {
            EXPECT_EQ(received[1].header("Authorization"), QByteArray("Bearer fresh")) << c.name;
        }
    }
}

TEST_F(CloudGrantsClientTest, FailsBeforeSendingWithoutATokenOrAUsableRequest)
{
    token = std::nullopt;
    EXPECT_EQ(listGrants(client("file:///tmp")).error(), Error::of(Kind::unauthorized));
    token = QStringLiteral("  \n");
    EXPECT_EQ(listGrants(client()).error(), Error::of(Kind::unauthorized));
    token = QStringLiteral("old");
    EXPECT_EQ(listGrants(client("file:///tmp")).error(), Error::of(Kind::invalidArgument));
    EXPECT_EQ(listGrants(client("http://cloud.example")).error(), Error::of(Kind::invalidArgument));
    EXPECT_EQ(transportCalls, 0);
    EXPECT_EQ(refreshCalls, 0);

    std::optional<Client::Outcome<Client::CreatedKey>> created;
    client().createKey("v1", {}, Client::Expiry::days30, [&](const auto& o) { created = o; });
    EXPECT_EQ(wait(created)->error(), Error::of(Kind::invalidArgument));
    EXPECT_EQ(server.requestCount(), 0);

    const QString gone = server.baseUrl();
    server.close();
    EXPECT_EQ(listGrants(client(gone)).error(), Error::of(Kind::unreachable));
}

TEST_F(CloudGrantsClientTest, CreateKeySendsOneExpiryEvenAcrossARetry)
{
    server.enqueue("POST", "/v1/cloud/vaults/v1/grants", FakeHttpResponse::json(401, "{}"));
    server.enqueue("POST", "/v1/cloud/vaults/v1/grants",
        FakeHttpResponse::json(201, "{\"secret\":\"sk_1\",\"grant\":" + grantJson + "}"));
    Client c = client();
    int clockReads = 0;
    c.now = [&clockReads] {
        ++clockReads;
        return utc("2024-03-01T12:00:00.900Z");
    };
    std::optional<Client::Outcome<Client::CreatedKey>> created;
    c.createKey("v1", {Client::Scope::read, Client::Scope::create}, Client::Expiry::days90,
        [&](const auto& o) { created = o; });
    ASSERT_TRUE(wait(created)->isOk());
    EXPECT_EQ(created->value().secret, "sk_1");
    EXPECT_EQ(clockReads, 1);
    ASSERT_EQ(server.requestCount(), 2);
    const QByteArray body = R"({"expires_at":"2024-05-30T12:00:00Z","scopes":["vault:read","vault:create"]})";
    EXPECT_EQ(server.requests()[0].body, body);
    EXPECT_EQ(server.requests()[1].body, body);
    EXPECT_EQ(server.requests()[1].header("Content-Type"), QByteArray("application/json"));
}

TEST_F(CloudGrantsClientTest, VaultRevokeAndActivity)
{
    server.enqueue("GET", "/v1/cloud/vault", FakeHttpResponse::json(200, R"({"enrolled":true,"vault":{"id":"v1"}})"));
    server.enqueue("GET", "/v1/cloud/vault", FakeHttpResponse::json(200, R"([1])"));
    server.enqueue("DELETE", "/v1/cloud/vaults/v1/grants/g1", FakeHttpResponse::json(204, ""));
    server.enqueue("GET", "/v1/cloud/vaults/v1/activity", FakeHttpResponse::json(200, R"({"entries":[{"id":"a"}]})"));

    std::optional<Client::Outcome<Client::VaultLookup>> vault;
    client().vault([&](const auto& o) { vault = o; });
    EXPECT_EQ(wait(vault)->value(), Client::VaultLookup::vault("v1"));
    vault.reset();
    client().vault([&](const auto& o) { vault = o; });
    EXPECT_EQ(wait(vault)->error(), Error::of(Kind::malformed));

    std::optional<tollvane::Result<void, Error>> revoked;
    client().revoke("v1", "g1", [&](const auto& o) { revoked = o; });
    ASSERT_TRUE(tollvane::test::waitFor([&] { return revoked.has_value(); }));
    EXPECT_TRUE(revoked->isOk());

    std::optional<Client::Outcome<Client::ActivityPage>> activity;
    client().listActivity("v1", QStringLiteral("next/1"), [&](const auto& o) { activity = o; });
    ASSERT_TRUE(wait(activity)->isOk());
    EXPECT_EQ(activity->value().entries.size(), 1);
    EXPECT_EQ(server.requests().last().target, "/v1/cloud/vaults/v1/activity?limit=50&cursor=next%2F1");
}

TEST_F(CloudGrantsClientTest, RequestsRefusedTogetherRefreshTheTokenOnce)
{
    TollvaneAPISession session;
    int hookCalls = 0;
    std::function<void(std::optional<QString>)> release;
    session.setAccessTokenHook([](auto done) { done(QStringLiteral("old")); });
    session.setRefreshedAccessTokenHook([&](std::function<void(std::optional<QString>)> done) {
        ++hookCalls;
        release = std::move(done);
    });
    const QByteArray pageBody = "{\"grants\":[" + grantJson + "]}";
    for (int i = 0; i < 3; ++i)
        server.enqueue("GET", "/v1/cloud/vaults/v1/grants", FakeHttpResponse::json(401, "{}"));
    for (int i = 0; i < 3; ++i)
        server.enqueue("GET", "/v1/cloud/vaults/v1/grants", FakeHttpResponse::json(200, pageBody));

    Client c = client();
    c.accessToken = session.accessTokenHook();
    int asked = 0;
    c.refreshedAccessToken = [&](std::function<void(std::optional<QString>)> done) {
        ++asked;
        session.refreshedAccessToken(std::move(done));
    };
    QList<Client::Outcome<Client::GrantPage>> outcomes;
    for (int i = 0; i < 3; ++i)
        c.listGrants("v1", std::nullopt, [&](const auto& o) { outcomes.append(o); });
    // All three were refused and asked for a fresh token before the one refresh answers.
    ASSERT_TRUE(tollvane::test::waitFor([&] { return asked == 3; }));
    ASSERT_TRUE(release);
    release(QStringLiteral("fresh"));
    ASSERT_TRUE(tollvane::test::waitFor([&] { return outcomes.size() == 3; }));
    for (const auto& outcome : outcomes)
        EXPECT_TRUE(outcome.isOk());
    EXPECT_EQ(hookCalls, 1);
    ASSERT_EQ(server.requestCount(), 6);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(server.requests()[i].header("Authorization"), QByteArray("Bearer fresh"));
}

TEST(TollvaneAPISession, HooksAreInertUntilTheApplicationSetsThem)
{
    TollvaneAPISession session;
    std::optional<std::optional<QString>> token;
    session.accessToken([&](auto t) { token = t; });
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->has_value());
    token.reset();
    session.refreshedAccessToken([&](auto t) { token = t; });
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->has_value());
    EXPECT_FALSE(session.isSignedIn());

    session.setIsSignedInHook([] { return true; });
    EXPECT_TRUE(session.isSignedIn());
    // A hook that answers twice is heard once, and a later refresh runs afresh.
    int calls = 0;
    session.setRefreshedAccessTokenHook([&calls](auto done) {
        ++calls;
        done(QStringLiteral("a"));
        done(QStringLiteral("b"));
    });
    QStringList answers;
    session.refreshedAccessToken([&](auto t) { answers.append(t.value_or("-")); });
    session.refreshedAccessToken([&](auto t) { answers.append(t.value_or("-")); });
    EXPECT_EQ(answers, (QStringList {"a", "a"}));
    EXPECT_EQ(calls, 2);
}

TEST(CloudGrantsClientLive, UsesTheSessionHooksAndSendsNothingBeforeSignIn)
{
    FakeHttpServer server;
    server.enqueue("GET", "/v1/cloud/vault", FakeHttpResponse::json(200, R"({"enrolled":false})"));
    const Client client = Client::live(server.baseUrl());
    std::optional<Client::Outcome<Client::VaultLookup>> vault;
    client.vault([&](const auto& o) { vault = o; });
    EXPECT_EQ(wait(vault)->error(), Error::of(Kind::unauthorized));
    EXPECT_EQ(server.requestCount(), 0);

    TollvaneAPISession::shared().setAccessTokenHook([](auto done) { done(QStringLiteral("signed-in")); });
    vault.reset();
    client.vault([&](const auto& o) { vault = o; });
    EXPECT_EQ(wait(vault)->value(), Client::VaultLookup::noVault());
    TollvaneAPISession::shared().setAccessTokenHook(nullptr);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer signed-in"));
}
