#include "platform/accounts/HttpAccountsBackend.h"
#include "platform/accounts/MemoryAccountsBackend.h"
#include "platform/http/QtHttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::FakeHttpResponse;
using tollvane::test::FakeHttpServer;

namespace {

using Outcome = Result<void, AccountsBackendError>;

class HttpAccountsBackendTest : public ::testing::Test {
protected:
    Outcome insertAndWait(HttpAccountsBackend& backend, const QString& table, const QByteArray& row)
    {
        std::optional<Outcome> outcome;
        bool insideCall = true;
        backend.insert(table, row, [&](Outcome o) {
            EXPECT_FALSE(insideCall);
            outcome.emplace(std::move(o));
        });
        insideCall = false;
        EXPECT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
        return outcome.value_or(Outcome::failure(AccountsBackendError::transport({})));
    }

    HttpAccountsBackend::Configuration config(std::optional<QString> token = QStringLiteral("user-token"))
    {
        return {server.url(QStringLiteral("/rest/v1")), QStringLiteral("pk-test"), [token] { return token; }, 5};
    }

    FakeHttpServer server;
    QtHttpClient http;
};

} // namespace

TEST_F(HttpAccountsBackendTest, InsertPostsTheRowWithTheSessionAndTheProjectKey)
{
    server.enqueue("POST", "/rest/v1/feedback", FakeHttpResponse::text(201, ""));
    HttpAccountsBackend backend(config(), http);
    const QByteArray row = R"({"user_id":"U","kind":"feedback","message":"hi"})";
    ASSERT_TRUE(insertAndWait(backend, QStringLiteral("feedback"), row).isOk());

    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/rest/v1/feedback");
    EXPECT_EQ(request.body, row);
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Prefer"), QByteArray("return=minimal"));
    EXPECT_EQ(request.header("apikey"), QByteArray("pk-test"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer user-token"));
}

TEST_F(HttpAccountsBackendTest, WithoutASessionTheProjectKeyIsTheBearer)
{
    server.enqueue("POST", "/rest/v1/feedback", FakeHttpResponse::text(204, ""));
    HttpAccountsBackend backend(config(std::nullopt), http);
    ASSERT_TRUE(insertAndWait(backend, QStringLiteral("feedback"), "{}").isOk());
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer pk-test"));
}

TEST_F(HttpAccountsBackendTest, FailuresKeepTheirKindAndNameNoServerText)
{
    server.enqueue("POST", "/rest/v1/feedback", FakeHttpResponse::json(403, R"({"message":"row-level security"})"));
    HttpAccountsBackend backend(config(), http);
    const Outcome refused = insertAndWait(backend, QStringLiteral("feedback"), "{}");
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.error().kind, AccountsBackendError::Kind::httpStatus);
    EXPECT_EQ(refused.error().status, 403);
    EXPECT_EQ(refused.error().body, QByteArray(R"({"message":"row-level security"})"));
    EXPECT_EQ(refused.error().typeName(), QStringLiteral("AccountsBackendHTTPError"));

    FakeHttpServer gone;
    const QUrl goneUrl = gone.url(QStringLiteral("/rest/v1"));
    gone.close();
    HttpAccountsBackend unreachable({goneUrl, QStringLiteral("pk"), {}, 5}, http);
    const Outcome dropped = insertAndWait(unreachable, QStringLiteral("feedback"), "{}");
    ASSERT_FALSE(dropped.isOk());
    EXPECT_EQ(dropped.error().kind, AccountsBackendError::Kind::transport);
    EXPECT_EQ(dropped.error().typeName(), QStringLiteral("HttpError"));

    HttpAccountsBackend unset({QUrl(), QString(), {}, 5}, http);
    const Outcome notConfigured = insertAndWait(unset, QStringLiteral("feedback"), "{}");
    ASSERT_FALSE(notConfigured.isOk());
    EXPECT_EQ(notConfigured.error().kind, AccountsBackendError::Kind::notConfigured);
    HttpAccountsBackend clear({QUrl(QStringLiteral("http://accounts.example/rest/v1")), QStringLiteral("pk"),
                                  [] { return std::optional<QString>(QStringLiteral("user-token")); }, 5},
        http);
    EXPECT_EQ(
        insertAndWait(clear, QStringLiteral("feedback"), "{}").error().kind, AccountsBackendError::Kind::notConfigured);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(HttpAccountsBackendAddress, TokensTravelOverTlsOrStayOnThisMachine)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://accounts.example/rest/v1", true},
        {"http://127.0.0.1:5431/rest/v1", true},
        {"http://[::1]:5431/rest/v1", true},
        {"http://LOCALHOST/rest/v1", true},
        {"http://accounts.example/rest/v1", false},
        {"http://127.0.0.1.example/rest/v1", false},
        {"ftp://accounts.example/rest/v1", false},
        {"https:///rest/v1", false},
        {"", false},
    };
    for (const auto& [url, usable] : cases)
        EXPECT_EQ(HttpAccountsBackend::isUsableAddress(QUrl(QString::fromLatin1(url))), usable) << url;
}

TEST_F(HttpAccountsBackendTest, TableNameIsOnePathSegment)
{
    server.enqueue("POST", "/rest/v1/a%2F..%2Fb", FakeHttpResponse::text(201, ""));
    HttpAccountsBackend backend(config(), http);
    insertAndWait(backend, QStringLiteral("a/../b"), "{}");
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().path, "/rest/v1/a%2F..%2Fb");
}

TEST(MemoryAccountsBackend, KeepsRowsAndFailsOnRequest)
{
    MemoryAccountsBackend backend;
    bool ok = false;
    backend.insert(QStringLiteral("feedback"), "{}", [&](Result<void, AccountsBackendError> o) { ok = o.isOk(); });
    EXPECT_TRUE(ok);
    backend.failure = AccountsBackendError::httpStatus(500, {});
    backend.insert(
        QStringLiteral("feedback"), "{\"x\":1}", [&](Result<void, AccountsBackendError> o) { ok = o.isOk(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(backend.rows().size(), 1);
}

namespace {

template<typename T> Result<T, AccountsBackendError> waitResult(
    std::function<void(HttpAccountsBackend::Done<T>)> call)
{
    std::optional<Result<T, AccountsBackendError>> outcome;
    call([&](Result<T, AccountsBackendError> o) { outcome.emplace(std::move(o)); });
    EXPECT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
    return outcome.value_or(Result<T, AccountsBackendError>::failure(AccountsBackendError::transport({})));
}

const QByteArray sessionBody
    = R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,"user":{"id":"0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11","email":"ana@example.org"}})";

} // namespace

TEST_F(HttpAccountsBackendTest, SignInCallsCarrySecretsInBodiesOnly)
{
    HttpAccountsBackend backend(HttpAccountsBackend::Configuration::forProject(server.url(QString()), QStringLiteral("pk")), http);
    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}"));
    server.enqueue("POST", "/auth/v1/token", FakeHttpResponse::json(200, sessionBody));
    server.enqueue("POST", "/auth/v1/token", FakeHttpResponse::json(200, "{\"access_token\":\"x\"}"));
    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::text(204, ""));

    ASSERT_TRUE(waitResult<void>([&](auto done) {
        backend.sendEmailLink(QStringLiteral("ana@example.org"), QUrl(QStringLiteral("https://web.example/auth/callback")),
            QStringLiteral("challenge"), std::move(done));
    }).isOk());
    auto session = waitResult<AccountSession>(
        [&](auto done) { backend.exchangeCode(QStringLiteral("code-1"), QStringLiteral("verifier-1"), std::move(done)); });
    ASSERT_TRUE(session.isOk());
    EXPECT_EQ(session.value().accessToken, QStringLiteral("at-1"));
    EXPECT_EQ(session.value().email, QStringLiteral("ana@example.org"));
    EXPECT_TRUE(session.value().expiresAt.isValid());
    EXPECT_EQ(AccountSession::fromJson(session.value().toJson()), session.value()) << "the stored form reads back";
    EXPECT_FALSE(waitResult<AccountSession>([&](auto done) { backend.refresh(QStringLiteral("rt-1"), std::move(done)); })
                     .isOk())
        << "a token answer without a refresh token or user is no session";
    ASSERT_TRUE(waitResult<void>([&](auto done) { backend.signOutGlobal(QStringLiteral("at-1"), std::move(done)); }).isOk());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_TRUE(requests[0].body.contains("\"code_challenge\":\"challenge\""));
    EXPECT_TRUE(requests[0].body.contains("\"create_user\":true"));
    EXPECT_TRUE(requests[0].query.startsWith("redirect_to=https"));
    EXPECT_EQ(requests[1].query, "grant_type=pkce");
    EXPECT_TRUE(requests[1].body.contains("\"code_verifier\":\"verifier-1\""));
    EXPECT_EQ(requests[2].query, "grant_type=refresh_token");
    EXPECT_EQ(requests[3].query, "scope=global");
    EXPECT_EQ(requests[3].header("Authorization"), QByteArray("Bearer at-1"));
    for (const auto& r : requests)
        EXPECT_FALSE(r.query.contains("code-1") || r.query.contains("verifier") || r.query.contains("rt-1"));

    const auto google = backend.providerSignInUrl(
        QStringLiteral("google"), QUrl(QStringLiteral("https://web.example/auth/callback")), QStringLiteral("ch"));
    ASSERT_TRUE(google);
    EXPECT_EQ(google->path(), QStringLiteral("/auth/v1/authorize"));
    EXPECT_TRUE(google->query().contains(QStringLiteral("provider=google")));
}

TEST_F(HttpAccountsBackendTest, FunctionsRowsAndUploadsReachTheirAddresses)
{
    auto configuration = HttpAccountsBackend::Configuration::forProject(server.url(QStringLiteral("/p")), QStringLiteral("pk"));
    configuration.accessToken = [] { return std::optional<QString>(QStringLiteral("user-token")); };
    HttpAccountsBackend backend(configuration, http);
    server.enqueue("POST", "/p/functions/v1/create-device-grant", FakeHttpResponse::json(200, R"({"ok":true})"));
    server.enqueue("POST", "/p/functions/v1/delete-account", FakeHttpResponse::json(404, R"({"error":"x"})"));
    server.enqueue("GET", "/p/rest/v1/pairing_sessions", FakeHttpResponse::json(200, "[]"));
    server.enqueue("DELETE", "/p/rest/v1/pairing_sessions", FakeHttpResponse::text(204, ""));
    server.enqueue("POST", "/p/storage/v1/object/diagnostics/u/i.json", FakeHttpResponse::json(200, "{}"));

    auto grant = waitResult<HttpAccountsBackend::Answer>(
        [&](auto done) { backend.invoke(QStringLiteral("create-device-grant"), std::move(done)); });
    ASSERT_TRUE(grant.isOk());
    EXPECT_EQ(grant.value().status, 200);
    auto refused = waitResult<HttpAccountsBackend::Answer>(
        [&](auto done) { backend.invoke(QStringLiteral("delete-account"), std::move(done)); });
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.error().status, 404);
    EXPECT_EQ(refused.error().body, QByteArray(R"({"error":"x"})"));
    EXPECT_FALSE(refused.error().description().contains(QStringLiteral("error"))) << "reports never carry the body";
    auto rows = waitResult<QByteArray>([&](auto done) {
        backend.select(QStringLiteral("pairing_sessions"), QStringLiteral("consumed_at"), QStringLiteral("session_id"),
            QStringLiteral("a-b_c"), 1, std::move(done));
    });
    ASSERT_TRUE(rows.isOk());
    EXPECT_EQ(rows.value(), QByteArray("[]"));
    EXPECT_TRUE(waitResult<void>([&](auto done) {
        backend.remove(QStringLiteral("pairing_sessions"), QStringLiteral("session_id"), QStringLiteral("a-b_c"), std::move(done));
    }).isOk());
    EXPECT_TRUE(waitResult<void>([&](auto done) {
        backend.upload(QStringLiteral("diagnostics"), QStringLiteral("u/i.json"), "{}", "application/json", "3600", false,
            std::move(done));
    }).isOk());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer user-token"));
    EXPECT_EQ(requests[2].query, "select=consumed_at&session_id=eq.a-b_c&limit=1");
    EXPECT_EQ(requests[3].query, "session_id=eq.a-b_c");
    EXPECT_EQ(requests[4].header("x-upsert"), QByteArray("false"));
    EXPECT_EQ(requests[4].header("Cache-Control"), QByteArray("max-age=3600"));
}
