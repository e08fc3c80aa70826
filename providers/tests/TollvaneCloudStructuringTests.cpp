#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "providers/TollvaneCloudStructuring.h"
#include "providers/tests/ProviderTestSupport.h"
#include "services/ShellLog.h"
#include "testing/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

using namespace tollvane;
using test::FakeHttpResponse;
using test::FakeHttpServer;

namespace {

// The cloud service on loopback behind a provider of its own, and the log lines written meanwhile.
class CloudStructuringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.setAccessTokenHook([](auto done) { done(QStringLiteral("tok")); });
        ShellLog::install(
            [this](const QString& line) {
                std::lock_guard lock(mutex);
                log << line;
            },
            [] {});
    }
    void TearDown() override { ShellLog::install(nullptr, nullptr); }

    std::optional<QString> structure(const QString& text, const QStringList& tags = {})
    {
        const TollvaneCloudStructuring::Send send = [this](const QByteArray& body, auto done) {
            provider.send(body, QStringLiteral("tok"), session.refresher(), provider.resolveBaseURL(),
                TollvaneCloudStructuring::timeoutSeconds, provider.transport(), done);
        };
        return test::awaitResult<std::optional<QString>>(
            [&](auto done) { TollvaneCloudStructuring::structure(text, tags, "2025-03-04", done, send); });
    }
    QStringList lines()
    {
        std::lock_guard lock(mutex);
        return log;
    }

    FakeHttpServer server;
    QtHttpClient http;
    apiclient::TollvaneAPISession session;
    std::mutex mutex;
    QStringList log;
    TollvaneAPIProvider provider {{&http, &session, [this] { return std::optional(server.baseUrl()); },
        [this](const QString& line) {
            std::lock_guard lock(mutex);
            log << line;
        },
        "1.2.3", true}};
};

QByteArray output(const QString& text)
{
    return QJsonDocument(QJsonObject {{"output", text}}).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(TollvaneCloudStructuring, TagsAreTrimmedAndOverlongOnesDroppedWithRepeatsKept)
{
    const QStringList tags {"work", "  work  ", "", QString(201, 'a'), "work"};
    EXPECT_EQ(TollvaneCloudStructuring::sanitizedTags(tags), (QStringList {"work", "work", "work"}));
    QStringList many;
    for (int i = 0; i < 250; ++i)
        many << QString("t%1").arg(i);
    const QStringList kept = TollvaneCloudStructuring::sanitizedTags(many);
    EXPECT_EQ(kept.size(), 200);
    EXPECT_EQ(kept.last(), "t199");
}

TEST(TollvaneCloudStructuring, BodyIsCompactSortedAndLeavesOutAnEmptyTagList)
{
    EXPECT_EQ(TollvaneCloudStructuring::body("\n\nhi", {"a"}, "2025-03-04"),
        R"({"tags":["a"],"task":"structure","text":"\n\nhi","today":"2025-03-04"})");
    EXPECT_EQ(TollvaneCloudStructuring::body("hi", {" ", ""}, "2025-03-04"),
        R"({"task":"structure","text":"hi","today":"2025-03-04"})");
}

TEST_F(CloudStructuringTest, ANoteAnswerComesBackWholeAndTheRequestCarriesTheRawText)
{
    const QString answer = "Sure: {\"title\":\"Call the bank\",\"folder\":\"dictations\"} hope that helps";
    server.enqueue("POST", "/v1/process", FakeHttpResponse::json(200, output(answer)));
    EXPECT_EQ(structure("\n\ncall the bank", {"money"}), answer);
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(sent.value("task").toString(), "structure");
    EXPECT_EQ(sent.value("text").toString(), "\n\ncall the bank");
    EXPECT_EQ(sent.value("tags").toArray().first().toString(), "money");
}

TEST_F(CloudStructuringTest, UnusableInputAndOutputGiveNothingWithTheirLogLines)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QByteArray> reply; // none: nothing may be sent
        QString line; // "" for no line
    };
    const QList<Case> cases {
        {"only newlines", "\n\n\n", std::nullopt, "[tollvane.not_sent kind=structure reason=empty_input]"},
        {"too long", QString(64001, 'a'), std::nullopt, "[tollvane.not_sent kind=structure reason=input_too_large]"},
        {"prose", "hello", output("I cannot structure this."), "[tollvane.output_unusable kind=structure]"},
        {"no title", "hello", output("{\"folder\":\"dictations\"}"), "[tollvane.output_unusable kind=structure]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.requestCount();
        if (c.reply)
            server.enqueue("POST", "/v1/process", FakeHttpResponse::json(200, *c.reply));
        EXPECT_FALSE(structure(c.text));
        EXPECT_EQ(server.requestCount() - before, c.reply ? 1 : 0);
        EXPECT_TRUE(lines().contains(c.line)) << lines().join('\n').toStdString();
    }
}

TEST_F(CloudStructuringTest, ATextOfExactlyTheLimitIsSent)
{
    server.enqueue("POST", "/v1/process", FakeHttpResponse::json(200, output("{\"title\":\"A\"}")));
    EXPECT_TRUE(structure(QString(64000, 'a')));
    EXPECT_EQ(server.requestCount(), 1);
}
