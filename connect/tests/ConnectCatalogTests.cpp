#include "connect/ConnectCatalog.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace tollvane;
using apiclient::CloudGrantsError;
using Grant = apiclient::CloudGrantsClient::Grant;

namespace {

const QString catURL = QStringLiteral("https://cloud.example/v1/cloud");
const QString catKey = QStringLiteral("tvak1_SECRETkey");

ConnectClient catClient(const char* id)
{
    return *ConnectClient::client(QString::fromLatin1(id));
}

} // namespace

TEST(ConnectClient, CatalogueLookupIsExact)
{
    EXPECT_EQ(ConnectClient::all().size(), 16);
    EXPECT_EQ(catClient("grok").group, ConnectClient::Group::comingSoon);
    for (const char* id : {"Cursor", "", "nothing"})
        EXPECT_FALSE(ConnectClient::client(QString::fromLatin1(id))) << id;
}

TEST(ConnectDeepLinks, LinksCarryTheConfigurationEncoded)
{
    const auto cursor = ConnectDeepLinks::link(catClient("cursor"), catURL, catKey);
    ASSERT_TRUE(cursor);
    const QString text = cursor->toString(QUrl::FullyEncoded);
    ASSERT_TRUE(text.startsWith("cursor://anysphere.cursor-deeplink/mcp/install?name=tollvane-cloud&config="));
    const QString config = text.mid(text.indexOf("config=") + 7);
    EXPECT_FALSE(config.contains('+') || config.contains('/') || config.contains('='));
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromPercentEncoding(config.toLatin1())),
        R"({"headers":{"Authorization":"Bearer tvak1_SECRETkey"},"url":"https://cloud.example/v1/cloud"})");

    const auto vscode = ConnectDeepLinks::link(catClient("vscode"), catURL, catKey);
    ASSERT_TRUE(vscode);
    const QString vs = vscode->toString(QUrl::FullyEncoded);
    EXPECT_TRUE(vs.startsWith("vscode:mcp/install?%7B%22headers%22%3A%7B%22Authorization%22%3A%22Bearer%20tvak1_SECRETkey"));
    EXPECT_EQ(QByteArray::fromPercentEncoding(vs.mid(19).toLatin1()),
        R"({"headers":{"Authorization":"Bearer tvak1_SECRETkey"},"name":"tollvane-cloud","type":"http","url":"https://cloud.example/v1/cloud"})");
    EXPECT_TRUE(ConnectDeepLinks::link(catClient("lmstudio"), catURL, catKey)->toString().startsWith("lmstudio://add_mcp?name=tollvane-cloud&config="));

    EXPECT_FALSE(ConnectDeepLinks::link(catClient("cursor"), catURL, ""));
    EXPECT_FALSE(ConnectDeepLinks::link(catClient("cursor"), "", catKey));
    EXPECT_FALSE(ConnectDeepLinks::link(catClient("claudecode"), catURL, catKey));
}

TEST(ConnectSnippets, BlocksPerClientAndNoneForTheOthers)
{
    const struct {
        const char* id;
        QStringList titles;
        int withKey; // blocks whose text holds the key
    } cases[] = {
        {"claude", {"Server URL", "Header value"}, 1},
        {"msty", {"Server URL", "Header"}, 1},
        {"other", {"Server URL", "Header"}, 1},
        {"muse", {"Prompt for Muse", "Key"}, 1},
        {"musecode", {"Terminal: set the key", "~/.config/muse/settings.json"}, 1},
        {"zed", {"settings.json"}, 1},
        {"windsurf", {"mcp_config.json"}, 1},
        {"gemini", {"Terminal"}, 1},
        {"codex", {"Terminal: set the key", "Terminal: add the server", "Or use ~/.codex/config.toml"}, 1},
        {"goose", {"config.yaml"}, 1},
        {"cursor", {}, 0},
        {"claudecode", {}, 0},
        {"chatgpt", {}, 0},
        {"grok", {}, 0},
    };
    for (const auto& c : cases) {
        const auto blocks = ConnectSnippets::setup(catClient(c.id), catURL, catKey);
        QStringList titles;
        int withKey = 0;
        for (const auto& b : blocks) {
            titles << b.title;
            withKey += b.text.contains(catKey);
            EXPECT_FALSE(b.description().contains(catKey)) << c.id;
        }
        EXPECT_EQ(titles, c.titles) << c.id;
        EXPECT_EQ(withKey, c.withKey) << c.id;
    }
    const auto zed = ConnectSnippets::setup(catClient("zed"), catURL, catKey).first().text;
    EXPECT_EQ(zed, "{\n  \"context_servers\": {\n    \"tollvane-cloud\": {\n      \"url\": \"https://cloud.example/v1/cloud\",\n"
                   "      \"headers\": { \"Authorization\": \"Bearer tvak1_SECRETkey\" }\n    }\n  }\n}");
    EXPECT_EQ(ConnectSnippets::setup(catClient("muse"), catURL, catKey)[1].copyLabel, "Copy key");
    EXPECT_FALSE(ConnectSnippets::setup(catClient("muse"), catURL, catKey)[0].text.contains(catKey));
}

TEST(ConnectClaudeRunner, CommandCandidatesAndAMaskedFailure)
{
    EXPECT_EQ(ConnectClaudeRunner::shellCommand(catURL, catKey),
        "claude mcp add --transport http tollvane-cloud https://cloud.example/v1/cloud --header \"Authorization: Bearer "
        "tvak1_SECRETkey\"");
    EXPECT_EQ(ClaudeMCPAdd::arguments(catURL, catKey).last(), "Authorization: Bearer tvak1_SECRETkey");
    EXPECT_EQ(ConnectClaudeRunner::candidates(" \t", "", {"/s"}, {"/n"}), (QStringList {"/s", "/n"}));
    EXPECT_EQ(ConnectClaudeRunner::candidates("", "/node ", {}, {}), (QStringList {"/node/claude"}));

    using Case = ConnectClaudeRunner::Outcome::Case;
    EXPECT_EQ(ConnectClaudeRunner::outcome(std::nullopt, catKey).kind, Case::claudeNotFound);
    EXPECT_EQ(ConnectClaudeRunner::outcome(ClaudeCLI::RunResult {"", "", 0, false}, catKey).kind, Case::ran);
    EXPECT_EQ(ConnectClaudeRunner::outcome(ClaudeCLI::RunResult {"", "late", 0, true}, catKey).kind, Case::commandFailed);
    const auto failed = ConnectClaudeRunner::outcome(
        ClaudeCLI::RunResult {"", "\n\n  bad " + catKey + " and " + catKey + " and tvak1_other-Key_2 \t\nmore", 1, false},
        catKey);
    EXPECT_EQ(failed.kind, Case::commandFailed);
    EXPECT_EQ(failed.message, "bad <key> and <key> and <key>");
}

TEST(ConnectedApps, ActiveGrantsNamedAndCounted)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const auto grant = [&](const char* id, qint64 created, qint64 expires, bool revoked, QStringList scopes,
                           std::optional<QString> client = std::nullopt) {
        Grant g;
        g.id = id;
        g.kind = "api_key";
        g.createdAt = now.addSecs(created);
        g.expiresAt = now.addSecs(expires);
        g.revoked = revoked;
        g.scopes = scopes;
        g.clientID = client;
        return g;
    };
    const QList<Grant> grants {grant("a", -10, 100, false, {"vault:create", "vault:full"}),
        grant("expired", -5, 0, false, {}), grant("revoked", -5, 100, true, {}),
        grant("b", -10, 100, false, {"weird"}, QString("claude-ai")), grant("c", -1, 100, false, {"vault:read"})};
    const QMap<QString, QString> appMap {{"a", "zed"}, {"c", "not-in-catalogue"}};
    const auto rows = ConnectedApps::rows(grants, appMap, now);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].id, "c");
    EXPECT_EQ(rows[0].name, "API key");
    EXPECT_EQ(rows[1].name, "Zed");
    EXPECT_EQ(rows[1].access, ConnectAccess::full);
    EXPECT_EQ(rows[2].name, "Claude");
    EXPECT_EQ(rows[2].access, ConnectAccess::read);
    EXPECT_EQ(ConnectedApps::activeCount(grants, now), 3);
}

TEST(ConnectAIErrorCopy, KeyCreationFailures)
{
    using Kind = CloudGrantsError::Kind;
    const struct {
        CloudGrantsError error;
        const char* starts;
    } cases[] = {
        {CloudGrantsError::of(Kind::unauthorized), "Your sign-in has expired."},
        {CloudGrantsError::of(Kind::grantLimit), "You have 50 keys"},
        {CloudGrantsError::other(429, std::nullopt), "Too many tries."},
        {CloudGrantsError::other(403, std::nullopt), "Your account is not allowed"},
        {CloudGrantsError::other(500, std::nullopt), "Tollvane could not make the key."},
        {CloudGrantsError::of(Kind::conflict), "Tollvane could not make the key."},
        {CloudGrantsError::of(Kind::unreachable), "Tollvane could not reach the cloud."},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(ConnectAIErrorCopy::create(c.error).startsWith(c.starts)) << c.starts;
}
