#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "providers/TollvaneCloudPolish.h"
#include "providers/tests/ProviderTestSupport.h"
#include "testing/FakeHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using test::FakeHttpResponse;
using test::FakeHttpServer;

namespace {

// The cloud service on loopback behind a provider of its own.
class CloudPolishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.setAccessTokenHook([](auto done) { done(QStringLiteral("tok")); });
        session.setRefreshedAccessTokenHook([](auto done) { done(QStringLiteral("fresh")); });
    }
    TollvaneCloudPolish::Reply polish(const QString& window)
    {
        return test::awaitResult<TollvaneCloudPolish::Reply>([&](auto done) {
            TollvaneCloudPolish::send(provider, TollvaneCloudPolish::body(window, {}), QStringLiteral("tok"),
                session.refresher(), provider.resolveBaseURL(), TollvaneCloudPolish::timeoutSeconds,
                provider.transport(), done);
        });
    }

    FakeHttpServer server;
    QtHttpClient http;
    apiclient::TollvaneAPISession session;
    QStringList log;
    TollvaneAPIProvider provider {{&http, &session, [this] { return std::optional(server.baseUrl()); },
        [this](const QString& line) { log << line; }, "1.2.3", true}};
};

constexpr const char* kProcessPath = "/v1/process";

} // namespace

TEST(TollvaneCloudPolish, BodyIsCompactSortedAndLeavesOutAGlossaryTheSanitizerEmptied)
{
    EXPECT_EQ(TollvaneCloudPolish::body("Me: hi\n", {"Tollvane"}),
        R"({"glossary":["Tollvane"],"task":"polish","text":"Me: hi\n"})");
    EXPECT_EQ(TollvaneCloudPolish::body("Me: hi", {" ", ""}), R"({"task":"polish","text":"Me: hi"})");
}

TEST(TollvaneCloudPolish, OnlyABooleanFallbackFlagMeansTheServerKeptTheRawText)
{
    const struct {
        std::optional<QByteArray> body;
        bool keptRaw;
    } cases[] = {
        {R"({"output":"x","polish_fallback":true})", true},
        {R"({"output":"x","polish_fallback":false})", false},
        {R"({"output":"x","polish_fallback":"true"})", false},
        {R"({"output":"x"})", false},
        {R"([true])", false},
        {"not json", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TollvaneCloudPolish::serverKeptRaw(c.body), c.keptRaw) << c.body.value_or("(none)").toStdString();
}

TEST_F(CloudPolishTest, TheWindowGoesUpAsAPolishTaskAndTheAnswerComesBackWithTheFallbackFlag)
{
    server.enqueue("POST", kProcessPath, FakeHttpResponse::json(200, R"({"output":"Me: Hi there."})"));
    server.enqueue("POST", kProcessPath, FakeHttpResponse::json(200, R"({"output":"Me: hi","polish_fallback":true})"));
    const TollvaneCloudPolish::Reply polished = polish("Me: hi there");
    EXPECT_EQ(polished.result.text, "Me: Hi there.");
    EXPECT_FALSE(polished.serverKeptRaw);
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(sent.value("task").toString(), "polish");
    EXPECT_EQ(sent.value("text").toString(), "Me: hi there");
    const TollvaneCloudPolish::Reply keptRaw = polish("Me: hi");
    EXPECT_EQ(keptRaw.result.text, "Me: hi");
    EXPECT_TRUE(keptRaw.serverKeptRaw);
}

TEST_F(CloudPolishTest, AFailedCallIsNeverKeptRawEvenWhenItsErrorBodyCarriesTheFlag)
{
    server.enqueue("POST", kProcessPath, FakeHttpResponse::json(500, R"({"error":"internal","polish_fallback":true})"));
    const TollvaneCloudPolish::Reply reply = polish("Me: hi");
    EXPECT_FALSE(reply.result.text);
    EXPECT_FALSE(reply.serverKeptRaw);
    EXPECT_EQ(reply.result.httpStatus, 500);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith("[tollvane.request_failed kind=polish ")) << log.last().toStdString();
}

TEST_F(CloudPolishTest, AfterATokenRefreshTheRetrysBodyDecides)
{
    server.enqueue(
        "POST", kProcessPath, FakeHttpResponse::json(401, R"({"error":"token_expired","polish_fallback":true})"));
    server.enqueue("POST", kProcessPath, FakeHttpResponse::json(200, R"({"output":"Me: Hi."})"));
    const TollvaneCloudPolish::Reply reply = polish("Me: hi");
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(reply.result.text, "Me: Hi.");
    EXPECT_FALSE(reply.serverKeptRaw);
}
