#include "connect/ConnectAICloudModel.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/settings/UserDefaults.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <deque>
#include <gtest/gtest.h>

using namespace tollvane;
using Model = ConnectAICloudModel;
using Client = apiclient::CloudGrantsClient;
using Error = apiclient::CloudGrantsError;
using Grant = Client::Grant;

namespace {

const QDateTime modelNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

Grant modelGrant(const QString& id, const QString& kind = "api_key", std::optional<QString> client = std::nullopt)
{
    Grant g;
    g.id = id;
    g.kind = kind;
    g.clientID = client;
    g.scopes = {"vault:read"};
    g.createdAt = modelNow.addSecs(-60);
    g.expiresAt = modelNow.addDays(30);
    return g;
}

// The cloud, the tools and the clock as the model sees them: every asynchronous answer waits in a queue until
// the test releases it, so late and overlapping answers can be staged.
struct FakeCloud {
    QDateTime now = modelNow;
    std::deque<std::function<void()>> pending;
    int vaultCalls = 0;
    QList<std::optional<QString>> grantCursors;
    std::function<Client::Outcome<Client::VaultLookup>()> vaultAnswer = [] {
        return Client::Outcome<Client::VaultLookup>::ok(Client::VaultLookup::vault("v1"));
    };
    std::function<Client::Outcome<Client::GrantPage>(const std::optional<QString>&)> grantsAnswer
        = [this](const std::optional<QString>&) { return Client::Outcome<Client::GrantPage>::ok({grants, {}, chatGPT}); };
    std::function<Client::Outcome<Client::CreatedKey>()> createAnswer = [] {
        return Client::Outcome<Client::CreatedKey>::ok({"tvak1_SECRET", modelGrant("new")});
    };
    std::function<Result<void, Error>()> revokeAnswer = [] { return Result<void, Error>::ok(); };
    std::function<Client::Outcome<Client::ActivityPage>()> activityAnswer = [] {
        return Client::Outcome<Client::ActivityPage>::ok({});
    };
    QList<Grant> grants;
    std::optional<Client::ChatGPTConnection> chatGPT;
    std::optional<QString> claude;
    ClaudeCLI::RunResult claudeResult {"", "", 0, false};
    QList<QStringList> claudeRuns;
    bool openAccepts = true;
    QList<QUrl> opened;
    QStringList copies;
    QList<QMap<QString, QString>> savedMaps;
    CloudMCPProbe::Result probeResult = CloudMCPProbe::Result::ok;
    QList<double> sleeps;

    Model::Deps deps()
    {
        Model::Deps d;
        d.vault = [this](auto done) {
            ++vaultCalls;
            pending.push_back([this, done] { done(vaultAnswer()); });
        };
        d.createKey = [this](auto, auto, auto, auto done) { pending.push_back([this, done] { done(createAnswer()); }); };
        d.listGrants = [this](auto, const std::optional<QString>& after, auto done) {
            grantCursors << after;
            pending.push_back([this, after, done] { done(grantsAnswer(after)); });
        };
        d.revoke = [this](auto, auto, auto done) { pending.push_back([this, done] { done(revokeAnswer()); }); };
        d.probe = [this](auto, auto, auto done) { pending.push_back([this, done] { done(probeResult); }); };
        d.openURL = [this](const QUrl& url) {
            opened << url;
            return openAccepts;
        };
        d.resolveClaude = [this] { return claude; };
        d.runClaude = [this](auto, const QStringList& arguments, auto done) {
            claudeRuns << arguments;
            pending.push_back([this, done] { done(claudeResult); });
        };
        d.copy = [this](const QString& text) { copies << text; };
        d.loadAppMap = [] { return QMap<QString, QString>(); };
        d.saveAppMap = [this](const QMap<QString, QString>& map) { savedMaps << map; };
        d.now = [this] { return now; };
        d.listActivity = [this](auto, auto, auto done) { pending.push_back([this, done] { done(activityAnswer()); }); };
        d.sleep = [this](double seconds, std::function<void()> done) {
            sleeps << seconds;
            pending.push_back([this, seconds, done] {
                now = now.addMSecs(qint64(seconds * 1000));
                done();
            });
        };
        return d;
    }
    // Releases answers, oldest first, until none waits (at most `limit`).
    void settle(int limit = 200)
    {
        while (!pending.empty() && limit-- > 0) {
            auto next = std::move(pending.front());
            pending.pop_front();
            next();
        }
    }
};

struct ModelFixture : ::testing::Test {
    FakeCloud cloud;
    std::unique_ptr<Model> model = std::make_unique<Model>(" https://cloud.example// ", cloud.deps());
    void ready()
    {
        model->refresh(true);
        cloud.settle();
        ASSERT_EQ(model->state(), Model::PaneState::ready);
    }
};

} // namespace

TEST_F(ModelFixture, TheOriginGivesTheServerAddressOrNone)
{
    EXPECT_EQ(model->mcpURL(), "https://cloud.example/v1/cloud");
    EXPECT_EQ(model->state(), Model::PaneState::signedOut);
    Model blank(" // ", cloud.deps());
    EXPECT_FALSE(blank.mcpURL());
    blank.refresh(true);
    EXPECT_EQ(blank.state(), Model::PaneState::notConfigured);
    EXPECT_EQ(cloud.vaultCalls, 0);
}

TEST_F(ModelFixture, RefreshFindsTheVaultPagesThroughGrantsAndSortsFailures)
{
    model->refresh(true);
    EXPECT_EQ(model->state(), Model::PaneState::loading);
    cloud.settle();
    EXPECT_EQ(model->state(), Model::PaneState::ready);
    EXPECT_EQ(model->vaultID(), "v1");
    EXPECT_EQ(model->countLine(), "0 of 50 keys. Each app has its own key.");

    // A server that repeats its cursor stops after two pages; one that never ends, after twenty.
    cloud.grantCursors.clear();
    cloud.grantsAnswer = [](const std::optional<QString>&) {
        return Client::Outcome<Client::GrantPage>::ok({{}, QString("same"), std::nullopt});
    };
    model->reloadGrants("v1", [](auto) {});
    cloud.settle();
    EXPECT_EQ(cloud.grantCursors.size(), 2);
    cloud.grantCursors.clear();
    int page = 0;
    cloud.grantsAnswer = [&page](const std::optional<QString>&) {
        return Client::Outcome<Client::GrantPage>::ok({{modelGrant(QString::number(page))}, QString::number(++page), std::nullopt});
    };
    model->reloadGrants("v1", [](auto) {});
    cloud.settle();
    EXPECT_EQ(cloud.grantCursors.size(), 20);
    EXPECT_EQ(model->grants().size(), 20);

    const QList<Grant> kept = model->grants();
    cloud.vaultAnswer = [] { return Client::Outcome<Client::VaultLookup>::failure(Error::of(Error::Kind::unreachable)); };
    model->refresh(true);
    cloud.settle();
    EXPECT_EQ(model->state(), Model::PaneState::error);
    cloud.vaultAnswer = [] { return Client::Outcome<Client::VaultLookup>::failure(Error::of(Error::Kind::unauthorized)); };
    model->refresh(true);
    cloud.settle();
    EXPECT_EQ(model->state(), Model::PaneState::signedOut);
    EXPECT_EQ(model->grants(), kept);

    cloud.vaultAnswer = [] { return Client::Outcome<Client::VaultLookup>::ok(Client::VaultLookup::noVault()); };
    model->refresh(true);
    cloud.settle();
    EXPECT_EQ(model->state(), Model::PaneState::vaultOff);
    EXPECT_TRUE(model->grants().isEmpty());
}

TEST_F(ModelFixture, OnlyTheNewestRefreshWritesAndASignOutOutrunsALateOne)
{
    cloud.grants = {modelGrant("old-account")};
    model->refresh(true); // its vault lookup waits
    model->refresh(false);
    EXPECT_EQ(model->state(), Model::PaneState::signedOut);
    cloud.settle();
    EXPECT_FALSE(model->vaultID()) << "the signed-out account's vault landed late";
    EXPECT_TRUE(model->grants().isEmpty());

    // Two refreshes in flight: the older one's answers, released last, change nothing.
    model->refresh(true);
    auto older = std::move(cloud.pending.front());
    cloud.pending.pop_front();
    cloud.vaultAnswer = [] { return Client::Outcome<Client::VaultLookup>::ok(Client::VaultLookup::vault("v2")); };
    model->refresh(true);
    cloud.settle();
    EXPECT_EQ(model->vaultID(), "v2");
    cloud.vaultAnswer = [] { return Client::Outcome<Client::VaultLookup>::ok(Client::VaultLookup::vault("v1")); };
    older();
    cloud.settle();
    EXPECT_EQ(model->vaultID(), "v2");
}

TEST_F(ModelFixture, AKeyIsMadeShownOnceAndForgotten)
{
    ready();
    model->createKey();
    EXPECT_TRUE(cloud.pending.empty()) << "no request on the picker";
    model->choose(*ConnectClient::client("zed"));
    model->setAccess(ConnectAccess::full);
    model->setExpiry(Client::Expiry::days365);
    model->choose(*ConnectClient::client("codex"));
    EXPECT_EQ(model->access(), ConnectAccess::read);
    EXPECT_EQ(model->expiry(), Client::Expiry::days90);
    EXPECT_EQ(model->stepLabel(), "Step 1 of 2");

    model->createKey();
    model->createKey(); // while one runs: nothing
    cloud.settle();
    ASSERT_TRUE(model->revealed());
    EXPECT_EQ(model->screen().kind, Model::Screen::Case::reveal);
    EXPECT_FALSE(model->revealed()->description().contains("tvak1_SECRET"));
    EXPECT_EQ(model->grants().first().id, "new");
    EXPECT_EQ(cloud.savedMaps.last().value("new"), "codex");
    EXPECT_EQ(model->countLine(), "1 of 50 keys. Each app has its own key.");
    const auto blocks = model->revealBlocks();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].id, "b0");
    EXPECT_TRUE(blocks[0].text.contains("tvak1_SECRET"));
    EXPECT_FALSE(blocks[0].description().contains("tvak1_SECRET"));
    model->copy(blocks[0]);
    model->copy(blocks[0]);
    EXPECT_EQ(model->copiedIDs(), QSet<QString> {"b0"});
    EXPECT_EQ(model->oneClick(), std::nullopt);

    model->backToPicker();
    EXPECT_FALSE(model->revealed());
    EXPECT_TRUE(model->copiedIDs().isEmpty());

    // Made after the user went back: listed and named, never shown.
    model->choose(*ConnectClient::client("zed"));
    cloud.createAnswer = [] { return Client::Outcome<Client::CreatedKey>::ok({"tvak1_LATE", modelGrant("late")}); };
    model->createKey();
    model->backToPicker();
    cloud.settle();
    EXPECT_FALSE(model->revealed());
    EXPECT_EQ(model->screen().kind, Model::Screen::Case::picker);
    EXPECT_EQ(model->grants().first().id, "late");

    model->choose(*ConnectClient::client("zed"));
    cloud.createAnswer = [] { return Client::Outcome<Client::CreatedKey>::failure(Error::of(Error::Kind::grantLimit)); };
    model->createKey();
    cloud.settle();
    ASSERT_TRUE(model->createError());
    EXPECT_TRUE(model->createError()->startsWith("You have 50 keys"));
    EXPECT_EQ(model->screen().kind, Model::Screen::Case::setup);
    model->createKey();
    model->backToPicker();
    cloud.settle();
    EXPECT_FALSE(model->createError());
    EXPECT_FALSE(model->isCreating());
}

TEST_F(ModelFixture, OneClickByKindAndTheTestOfTheKey)
{
    ready();
    using Case = Model::OneClickStatus::Case;
    model->choose(*ConnectClient::client("claudecode"));
    model->createKey();
    cloud.settle();
    EXPECT_EQ(model->oneClick()->kind, Case::claudeNotFound);

    cloud.claude = "/home/u/.local/bin/claude";
    cloud.claudeResult = {"", "\nerror: bad header Bearer tvak1_SECRET\n", 1, false};
    model->choose(*ConnectClient::client("claudecode"));
    model->createKey();
    cloud.settle();
    EXPECT_EQ(cloud.claudeRuns.last().mid(0, 2), (QStringList {"mcp", "add"}));
    EXPECT_EQ(*model->oneClick(), (Model::OneClickStatus {Case::commandFailed, "error: bad header Bearer <key>"}));
    EXPECT_FALSE(model->isCreating());

    cloud.openAccepts = false;
    model->choose(*ConnectClient::client("cursor"));
    model->createKey();
    cloud.settle();
    EXPECT_EQ(model->oneClick()->kind, Case::openFailed);
    EXPECT_TRUE(cloud.opened.last().toString().startsWith("cursor://"));

    // The test: one at a time, and a late answer after a reset lands nowhere.
    model->testConnection();
    model->testConnection();
    EXPECT_EQ(model->probe().kind, Model::ProbeState::Case::testing);
    cloud.settle();
    EXPECT_EQ(model->probe(), (Model::ProbeState {Model::ProbeState::Case::done, CloudMCPProbe::Result::ok}));
    model->testConnection();
    model->clearReveal();
    cloud.settle();
    EXPECT_EQ(model->probe().kind, Model::ProbeState::Case::idle);
}

TEST_F(ModelFixture, RevokingKeysAndChatGPTsAuthorization)
{
    Grant chat = modelGrant("chat", ChatGPTConnect::grantKind, ChatGPTConnect::clientID);
    cloud.grants = {modelGrant("k1"), chat};
    ready();
    model->askToRevoke("nowhere");
    EXPECT_FALSE(model->revokeDialog());
    model->askToRevoke("k1");
    ASSERT_TRUE(model->revokeDialog());
    EXPECT_EQ(model->revokeDialog()->title, "Revoke this key?");
    EXPECT_EQ(model->revokeDialog()->message, "API key stops working with your notes at once. You can connect it again with a new key.");
    model->startRevoke();
    model->askToRevoke("chat");
    model->startRevoke(); // while one runs: nothing, the confirmation stays
    EXPECT_EQ(model->confirmRevokeID(), "chat");
    cloud.settle();
    EXPECT_EQ(model->grants().size(), 1);
    EXPECT_EQ(cloud.savedMaps.size(), 1);

    EXPECT_EQ(model->revokeDialog()->title, "Revoke ChatGPT access?");
    cloud.revokeAnswer = [] { return Result<void, Error>::failure(Error::of(Error::Kind::grantNotFound)); };
    model->startRevoke();
    cloud.settle();
    ASSERT_EQ(model->grants().size(), 1);
    EXPECT_TRUE(model->grants().first().revoked);
    EXPECT_EQ(model->grants().first().revokedAt, modelNow);
    EXPECT_TRUE(model->chatGPTRevokeNotice());
    cloud.grants = {chat}; // the server still lists it as live
    model->reloadGrants("v1", [](auto) {});
    cloud.settle();
    EXPECT_TRUE(model->grants().first().revoked);
    EXPECT_EQ(model->chatGPTPhase().kind, ChatGPTConnect::Phase::Case::revoked);

    cloud.grants = {modelGrant("k2")};
    model->reloadGrants("v1", [](auto) {});
    cloud.settle();
    cloud.revokeAnswer = [] { return Result<void, Error>::failure(Error::of(Error::Kind::unreachable)); };
    model->askToRevoke("k2");
    model->startRevoke();
    cloud.settle();
    EXPECT_EQ(model->revokeError(), "Tollvane could not revoke the key. Try again.");
    EXPECT_EQ(model->grants().size(), 1);
    model->askToRevoke("k2");
    EXPECT_FALSE(model->revokeError());
}

TEST_F(ModelFixture, ChatGPTSetupPollsUntilItsGrantAndFirstToolCall)
{
    ready();
    model->choose(*ConnectClient::client("chatgpt"));
    EXPECT_FALSE(model->chatGPTPolling()) << "idle: nothing to wait for";
    model->startChatGPTSetup();
    EXPECT_TRUE(model->chatGPTPolling());
    EXPECT_EQ(model->chatGPTPhase().kind, ChatGPTConnect::Phase::Case::waiting);

    Grant chat = modelGrant("chat", ChatGPTConnect::grantKind, ChatGPTConnect::clientID);
    chat.createdAt = modelNow;
    cloud.grants = {chat};
    cloud.activityAnswer = [] {
        return Client::Outcome<Client::ActivityPage>::ok(
            {{{"e1", modelNow.addSecs(4), QString("oauth_access"), {}, QString("chat"), {}, {}}}, std::nullopt});
    };
    cloud.settle();
    EXPECT_EQ(cloud.sleeps.first(), 3.0);
    EXPECT_EQ(model->chatGPTPhase().kind, ChatGPTConnect::Phase::Case::connected);
    EXPECT_FALSE(model->chatGPTWaitingSince());
    EXPECT_EQ(model->chatGPTToolCall(), modelNow.addSecs(4));
    EXPECT_FALSE(model->chatGPTShouldPoll());
    EXPECT_TRUE(cloud.pending.empty()) << "the loop ended by itself";

    // Copies mark their button for two seconds.
    model->copyChatGPT(Model::ChatGPTCopyTarget::testPrompt);
    EXPECT_EQ(cloud.copies.last(), "List my 5 most recent Tollvane notes.");
    EXPECT_TRUE(model->chatGPTCopied().contains(Model::ChatGPTCopyTarget::testPrompt));
    cloud.settle();
    EXPECT_TRUE(model->chatGPTCopied().isEmpty());

    // A failed load stops polling until a recheck clears it.
    model->backToPicker();
    model->choose(*ConnectClient::client("chatgpt"));
    cloud.grants = {};
    model->reloadGrants("v1", [](auto) {});
    cloud.settle();
    model->startChatGPTSetup();
    cloud.grantsAnswer = [](auto) { return Client::Outcome<Client::GrantPage>::failure(Error::of(Error::Kind::unreachable)); };
    cloud.settle();
    EXPECT_TRUE(model->chatGPTLoadFailed());
    EXPECT_FALSE(model->chatGPTShouldPoll());
    cloud.grantsAnswer = [this](auto) { return Client::Outcome<Client::GrantPage>::ok({cloud.grants, {}, {}}); };
    model->recheckChatGPT();
    EXPECT_TRUE(model->chatGPTRechecking());
    cloud.settle(3);
    EXPECT_FALSE(model->chatGPTLoadFailed());
    EXPECT_FALSE(model->chatGPTRechecking());
    EXPECT_TRUE(model->chatGPTShouldPoll());
    model->stopChatGPTWait();
    cloud.settle();
    EXPECT_FALSE(model->chatGPTPolling());
}

TEST(ConnectAICloudLive, TheProbeAgainstTheCloudAndTheStoredAppMap)
{
    test::FakeHttpServer cloud;
    cloud.enqueue("POST", "/v1/cloud",
        test::FakeHttpResponse {200, {{"Content-Type", "text/event-stream"}},
            "event: message\r\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"serverInfo\":{\"name\":\"tollvane-cloud\"}}}\r\n\r\n"});
    auto deps = Model::Deps::live(cloud.baseUrl());
    std::optional<CloudMCPProbe::Result> result;
    deps.probe(cloud.baseUrl() + "/v1/cloud", "tvak1_KEY", [&](CloudMCPProbe::Result r) { result = r; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }, test::scaledMs(10000)));
    EXPECT_EQ(*result, CloudMCPProbe::Result::ok);
    ASSERT_EQ(cloud.requests().size(), 1);
    EXPECT_EQ(cloud.requests().first().header("Authorization"), "Bearer tvak1_KEY");

    deps.saveAppMap({{"g1", "zed"}});
    EXPECT_EQ(deps.loadAppMap(), (QMap<QString, QString> {{"g1", "zed"}}));
    UserDefaults::standard().set(Model::Deps::appMapKey, QVariantMap {{"g1", "zed"}, {"g2", 7}});
    EXPECT_TRUE(deps.loadAppMap().isEmpty());

    bool slept = false;
    QElapsedTimer timer;
    timer.start();
    deps.sleep(-1, [&] { slept = true; });
    ASSERT_TRUE(test::waitFor([&] { return slept; }, test::scaledMs(2000)));
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(ConnectAICloudLive, AKeyMadeShownCopiedTestedAndRevokedAgainstTheCloud)
{
    test::FakeHttpServer cloud;
    auto& session = apiclient::TollvaneAPISession::shared();
    session.setAccessTokenHook([](auto done) { done(QString("account-token")); });
    const QByteArray grant
        = R"({"id":"g1","kind":"api_key","scopes":["vault:read"],"expires_at":"2099-04-01T00:00:00Z","created_at":"2027-01-01T00:00:00Z"})";
    cloud.enqueue("GET", "/v1/cloud/vault", test::FakeHttpResponse::json(200, R"({"enrolled":true,"vault":{"id":"v1"}})"));
    cloud.enqueue("GET", "/v1/cloud/vaults/v1/grants", test::FakeHttpResponse::json(200, R"({"grants":[]})"));
    cloud.enqueue("POST", "/v1/cloud/vaults/v1/grants",
        test::FakeHttpResponse::json(201, R"({"secret":"tvak1_LIVEKEY","grant":)" + grant + "}"));
    cloud.enqueue("POST", "/v1/cloud",
        test::FakeHttpResponse {200, {{"Content-Type", "text/event-stream"}},
            "event: message\ndata: {\"result\":{\"serverInfo\":{\"name\":\"tollvane-cloud\"}}}\n\n"});
    cloud.enqueue("DELETE", "/v1/cloud/vaults/v1/grants/g1", test::FakeHttpResponse::json(204, ""));

    auto deps = Model::Deps::live(cloud.baseUrl());
    QStringList copies;
    deps.copy = [&](const QString& text) { copies << text; };
    Model model(cloud.baseUrl(), deps);
    model.refresh(true);
    ASSERT_TRUE(test::waitFor([&] { return model.state() == Model::PaneState::ready; }, test::scaledMs(10000)));

    model.choose(*ConnectClient::client("zed"));
    model.createKey();
    ASSERT_TRUE(test::waitFor([&] { return model.revealed().has_value() && !model.isCreating(); }, test::scaledMs(10000)));
    EXPECT_EQ(model.countLine(), "1 of 50 keys. Each app has its own key.");
    const auto blocks = model.revealBlocks();
    ASSERT_EQ(blocks.size(), 1);
    model.copy(blocks.first());
    EXPECT_TRUE(copies.last().contains("\"Authorization\": \"Bearer tvak1_LIVEKEY\""));

    model.testConnection();
    ASSERT_TRUE(test::waitFor([&] { return model.probe().kind == Model::ProbeState::Case::done; }, test::scaledMs(10000)));
    EXPECT_EQ(model.probe().result, CloudMCPProbe::Result::ok);
    EXPECT_TRUE(CloudMCPProbe::copy(model.probe().result).ok);

    model.askToRevoke("g1");
    model.startRevoke();
    ASSERT_TRUE(test::waitFor([&] { return model.grants().isEmpty() && !model.isRevoking(); }, test::scaledMs(10000)));
    EXPECT_FALSE(model.revokeError());
    EXPECT_FALSE(model.appMap().contains("g1"));
    QStringList methods;
    for (const auto& request : cloud.requests())
        methods << QString::fromLatin1(request.method + " " + request.path);
    EXPECT_EQ(methods.last(), "DELETE /v1/cloud/vaults/v1/grants/g1");
    session.setAccessTokenHook({});
}
