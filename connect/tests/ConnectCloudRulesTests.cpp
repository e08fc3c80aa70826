#include "connect/ChatGPTConnect.h"
#include "connect/CloudMCPProbe.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace tollvane;
using ProbeResult = CloudMCPProbe::Result;
using Grant = ChatGPTConnect::Grant;
using Phase = ChatGPTConnect::Phase;

TEST(CloudMCPProbe, RequestIsOneInitializeCallWithTheTrimmedKey)
{
    const auto request = CloudMCPProbe::request("https://cloud.example/v1/cloud", "  tv_key \n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->timeout, 15);
    EXPECT_EQ(request->header("Authorization"), "Bearer tv_key");
    EXPECT_EQ(request->header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(request->body,
        R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"tollvane-linux","version":"1"},"protocolVersion":"2025-06-18"}})");
    EXPECT_TRUE(QJsonDocument::fromJson(request->body).isObject());

    for (const auto& [url, key] : {std::pair {"https://cloud.example/v1/cloud", " \t"},
             std::pair {"ftp://cloud.example/v1", "k"}, std::pair {"https:///nohost", "k"}, std::pair {"not a url", "k"}})
        EXPECT_FALSE(CloudMCPProbe::request(url, key)) << url << " / " << key;
}

TEST(CloudMCPProbe, RepliesByStatusAndServerName)
{
    const QByteArray good = R"({"jsonrpc":"2.0","id":1,"result":{"serverInfo":{"name":"tollvane-cloud"}}})";
    const struct {
        int status;
        QByteArray body;
        ProbeResult result;
    } cases[] = {
        {200, good, ProbeResult::ok},
        {200, R"({"result":{"serverInfo":{"name":"Tollvane-Cloud"}}})", ProbeResult::unexpected},
        {200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000}})", ProbeResult::unexpected},
        {403, good, ProbeResult::badKey},
        {401, "", ProbeResult::badKey},
        {500, good, ProbeResult::unexpected},
        {200, "event: message\ndata: " + good + "\n\n", ProbeResult::ok},
        {200, "event: message\r\nid: 4\r\ndata:   " + good + "\t\r\n\r\n", ProbeResult::ok},
        {200, "data: {broken\ndata: " + good + "\n", ProbeResult::ok},
        {200, "[" + good + "]", ProbeResult::unexpected},
        {200, "\xff\xfe", ProbeResult::unexpected},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudMCPProbe::parse(c.status, c.body), c.result) << c.status << " " << c.body.constData();
    EXPECT_TRUE(CloudMCPProbe::copy(ProbeResult::ok).ok);
    EXPECT_EQ(CloudMCPProbe::copy(ProbeResult::badKey).title, "The key did not work.");
    EXPECT_FALSE(CloudMCPProbe::copy(ProbeResult::unreachable).ok);
}

namespace {

const QDateTime chatNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

Grant chatGrant(const QString& id, qint64 createdAgo, qint64 expiresIn, bool revoked = false)
{
    Grant grant;
    grant.id = id;
    grant.kind = ChatGPTConnect::grantKind;
    grant.clientID = ChatGPTConnect::clientID;
    grant.scopes = {"vault:read"};
    grant.createdAt = chatNow.addSecs(-createdAgo);
    grant.expiresAt = chatNow.addSecs(expiresIn);
    grant.revoked = revoked;
    return grant;
}

} // namespace

TEST(ChatGPTConnect, OnlyExactOAuthGrantsOfChatGPTNewestFirst)
{
    Grant trailing = chatGrant("slash", 0, 100);
    trailing.clientID = ChatGPTConnect::clientID + "/";
    Grant key = chatGrant("key", 0, 100);
    key.kind = "api_key";
    Grant none = chatGrant("none", 0, 100);
    none.clientID.reset();
    const auto chat = ChatGPTConnect::chatGPTGrants(
        {chatGrant("old", 50, 100), trailing, key, none, chatGrant("tieA", 10, 100), chatGrant("tieB", 10, 100)});
    QStringList ids;
    for (const auto& g : chat)
        ids << g.id;
    EXPECT_EQ(ids, (QStringList {"tieA", "tieB", "old"}));
}

TEST(ChatGPTConnect, PhaseAndRows)
{
    const struct {
        const char* what;
        QList<Grant> grants;
        QSet<QString> revokedIDs;
        std::optional<QDateTime> waiting;
        Phase::Case phase;
        bool tooLong;
    } cases[] = {
        {"usable wins over waiting", {chatGrant("a", 10, 100)}, {}, chatNow.addSecs(-10), Phase::Case::connected, false},
        {"waiting 299.9 s", {}, {}, chatNow.addMSecs(-299900), Phase::Case::waiting, false},
        {"waiting 300 s", {}, {}, chatNow.addSecs(-300), Phase::Case::waiting, true},
        {"expires now", {chatGrant("a", 10, 0)}, {}, std::nullopt, Phase::Case::idle, false},
        {"newest expired, older revoked", {chatGrant("new", 1, -1), chatGrant("old", 9, 100, true)}, {}, std::nullopt,
            Phase::Case::idle, false},
        {"revoked here", {chatGrant("a", 10, 100)}, {"a"}, std::nullopt, Phase::Case::revoked, false},
    };
    for (const auto& c : cases) {
        const Phase phase = ChatGPTConnect::phase(c.grants, c.revokedIDs, c.waiting, chatNow);
        EXPECT_EQ(phase.kind, c.phase) << c.what;
        EXPECT_EQ(phase.tooLong, c.tooLong) << c.what;
    }

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto row = [&](const Grant& g, const QSet<QString>& revoked, ChatGPTConnect::Readiness readiness) {
        return ChatGPTConnect::row(g, revoked, chatNow, readiness, english, QTimeZone::utc());
    };
    EXPECT_EQ(row(chatGrant("a", 10, 0), {}, ChatGPTConnect::Readiness::ready).status, ChatGPTConnect::RowStatus::expired);
    EXPECT_EQ(row(chatGrant("a", 10, 100), {"a"}, ChatGPTConnect::Readiness::ready).canRevoke, false);
    const auto unavailable = row(chatGrant("a", 10, 100), {}, ChatGPTConnect::Readiness::unavailable);
    EXPECT_EQ(unavailable.status, ChatGPTConnect::RowStatus::unavailable);
    EXPECT_TRUE(unavailable.canRevoke);
    EXPECT_EQ(unavailable.label, "ChatGPT");
    EXPECT_EQ(unavailable.hint,
        QString::fromUtf8("Approved: Jan 15, 2027 \u00B7 Vault: Your cloud vault \u00B7 Read only \u00B7 Expires: Jan "
                          "15, 2027 \u00B7 No usage recorded"));
}

TEST(ChatGPTConnect, ReadinessServerAddressToolCallAndTexts)
{
    using Readiness = ChatGPTConnect::Readiness;
    const ChatGPTConnect::Connection ready {true, ChatGPTConnect::clientID, QString(" https://c.example/v1/cloud//\n")};
    EXPECT_EQ(ChatGPTConnect::readiness(std::nullopt, "https://c.example/v1/cloud"), Readiness::unknown);
    EXPECT_EQ(ChatGPTConnect::readiness(ready, "https://c.example/v1/cloud"), Readiness::ready);
    EXPECT_EQ(ChatGPTConnect::readiness(ready, std::nullopt), Readiness::unavailable);
    EXPECT_EQ(ChatGPTConnect::readiness(ready, "https://other.example/v1/cloud"), Readiness::unavailable);
    EXPECT_EQ(ChatGPTConnect::readiness(ChatGPTConnect::Connection {false, ChatGPTConnect::clientID, ready.mcpURL},
                  "https://c.example/v1/cloud"),
        Readiness::unavailable);
    EXPECT_EQ(ChatGPTConnect::serverURL(ready, "mine"), ready.mcpURL);
    EXPECT_EQ(ChatGPTConnect::serverURL(ChatGPTConnect::Connection {true, "x", QString("   ")}, "mine"), "mine");

    const Grant grant = chatGrant("g", 100, 100);
    const QList<ChatGPTConnect::ActivityEntry> entries {
        {"1", chatNow.addSecs(-50), "oauth_access", {}, "g", {}, {}},
        {"2", chatNow.addSecs(-5), "oauth_access", {}, "other", {}, {}},
        {"3", chatNow.addSecs(-4), "api_key", {}, "g", {}, {}},
        {"4", std::nullopt, "oauth_access", {}, "g", {}, {}},
        {"5", chatNow.addSecs(-20), "oauth_access", {}, "g", {}, {}},
    };
    EXPECT_EQ(ChatGPTConnect::toolCall(entries, grant), chatNow.addSecs(-20));

    EXPECT_EQ(ChatGPTConnect::scopeText({"vault:read", "vault:full"}), "Read and write");
    EXPECT_EQ(ChatGPTConnect::vaultLine({}), QString::fromUtf8("Vault: Your cloud vault \u00B7 Access: No access ()"));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ChatGPTConnect::testLine(chatNow.addSecs(60), chatNow, english), "Test passed. ChatGPT used Tollvane now.");
    EXPECT_EQ(ChatGPTConnect::testLine(chatNow.addSecs(-300), chatNow, english),
        "Test passed. ChatGPT used Tollvane 5 min. ago.");
    EXPECT_TRUE(ChatGPTConnect::testLine(std::nullopt, chatNow, english).startsWith("Waiting for the first tool call"));
    EXPECT_TRUE(ChatGPTConnect::guideURL().isValid());
}
