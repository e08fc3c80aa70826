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
