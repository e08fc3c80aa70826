#include "cleanup/CleanupProviderCommit.h"
#include "foundation/OffMainThread.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/keychain/RefusingKeychain.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/UserDefaults.h"
#include "providers/BundledLocalModel.h"
#include "providers/CodexAuth.h"
#include "services/Prefs.h"
#include "settings/views/AIModelPaneView.h"
#include "settings/views/CleanupProviderCard.h"
#include "settings/views/SettingsControlKit.h"
#include "settings/views/SettingsQuietViews.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tollvane;
using T = ProviderConnectionTest;
using test::FakeHttpResponse;
using test::FakeHttpServer;

namespace {

UserDefaults& prefs()
{
    return UserDefaults::standard();
}

void setProvider(const QString& id)
{
    prefs().set(QString::fromLatin1(PrefsKey::cleanupProvider), id);
}

// A card whose services answer as the test says; what a test leaves out takes the shared service.
struct CardFixture : public ::testing::Test {
    void SetUp() override
    {
        prefs().remove(QString::fromLatin1(PrefsKey::localOnlyAI));
        prefs().set(QString::fromLatin1(PrefsKey::useClaude), true);
        setProvider(QStringLiteral("claude"));
        services.resolveClaudePath = [this](const QString&) { return claudePath; };
        services.testClaude = [this] { return claudeOutcome; };
        services.signedIn = [this] { return signedIn; };
        services.probe = [this](CleanupHealth::Provider p, std::function<void(CleanupHealthRetry::ProbeOutcome)> done) {
            probed.append(p);
            done(probeOutcome);
        };
        services.localModelStore = store;
        services.download = &download;
    }
    // A key read the shared health started (its own, or a provider commit's) ends with the case that started it, not
    // as the test program ends.
    void TearDown() override { OffMainThread::waitingPool().waitForDone(); }
    std::unique_ptr<CleanupProviderCard> make()
    {
        auto card = std::make_unique<CleanupProviderCard>(ColorScheme::light, services);
        card->resize(760, 900);
        return card;
    }
    template<typename W> W* shown(CleanupProviderCard& card, const QString& name)
    {
        W* found = nullptr;
        test::waitFor([&] { return (found = card.pane()->findChild<W*>(name)) != nullptr; }, 3000);
        return found;
    }

    CleanupCardServices services;
    std::optional<QString> claudePath;
    ClaudeCLI::Outcome claudeOutcome = ClaudeCLI::Outcome::ofText(QStringLiteral("ok"));
    bool signedIn = true;
    CleanupHealthRetry::ProbeOutcome probeOutcome = CleanupHealthRetry::ProbeOutcome::reachable;
    QList<CleanupHealth::Provider> probed;
    QString store = test::makeTempDir(QStringLiteral("models"));
    LocalModelDownloadController download;
};

QString hexOf(const QByteArray& b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

QByteArray manifestFor(const QByteArray& config, const QByteArray& model)
{
    return R"({"schemaVersion":2,"config":{"digest":"sha256:)" + hexOf(config).toLatin1() + R"(","size":)"
        + QByteArray::number(config.size())
        + R"(},"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)" + hexOf(model).toLatin1()
        + R"(","size":)" + QByteArray::number(model.size()) + "}]}";
}

} // namespace

TEST_F(CardFixture, PickingAnEngineRespectsTheLockAndTheLocalModelsDownload)
{
    auto card = make();
    prefs().set(QString::fromLatin1(PrefsKey::localOnlyAI), true);
    card->pickEngine(QStringLiteral("ollama"));
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("claude")); // locked: nothing at all
    EXPECT_FALSE(card->focusPicked());

    // The local model, not yet downloaded: its detail opens, the provider stays.
    card->pickEngine(QStringLiteral("builtin"));
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("claude"));
    EXPECT_EQ(card->focusedEngine(), QStringLiteral("builtin"));
    EXPECT_TRUE(card->focusPicked());
    EXPECT_NE(shown<QWidget>(*card, QStringLiteral("localModelDownload")), nullptr);

    prefs().set(QString::fromLatin1(PrefsKey::localOnlyAI), false);
    card->pickEngine(QStringLiteral("tollvane"));
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("tollvane"));
    EXPECT_EQ(prefs().string(QStringLiteral("cloudCleanupPreviousProvider")), QStringLiteral("claude"));
}

TEST_F(CardFixture, ARequestedPaneFocusesItsEngineOnce)
{
    setProvider(QStringLiteral("ollama"));
    const QString key = QString::fromLatin1(CleanupProviderCard::requestedPaneKey);
    prefs().set(key, QStringLiteral("cloud"));
    auto card = make();
    card->show();
    ASSERT_TRUE(test::waitFor([&] { return prefs().string(key).value_or(QString()).isEmpty(); }));
    EXPECT_EQ(card->focusedEngine(), QStringLiteral("ollama"));
    EXPECT_TRUE(card->focusPicked());
    // While shown, a new request is taken at once.
    prefs().set(key, QStringLiteral("private"));
    EXPECT_EQ(card->focusedEngine(), QStringLiteral("builtin"));
    EXPECT_EQ(prefs().string(key).value_or(QString()), QString());
}

TEST_F(CardFixture, TheCloudProblemFollowsSignInTestAndSwitches)
{
    using P = AIModelPaneLayout::CloudProblem;
    auto card = make();
    signedIn = false;
    EXPECT_EQ(card->cloudProblem(), P::signIn); // whatever engine is active
    signedIn = true;
    EXPECT_EQ(card->cloudProblem(), std::nullopt); // the cloud is not on
    setProvider(QStringLiteral("tollvane"));
    EXPECT_TRUE(card->cloudOn());

    TollvaneAPIProvider::Result answer;
    services.probeCloud = [&](std::function<void(TollvaneAPIProvider::Result)> done) { done(answer); };
    const std::pair<apiclient::TollvaneAPIFailure, std::optional<P>> failures[] = {
        {apiclient::TollvaneAPIFailure::needsSignIn, P::signIn},
        {apiclient::TollvaneAPIFailure::unreachable, P::unreachable},
    };
    for (const auto& [failure, problem] : failures) {
        auto tested = std::make_unique<CleanupProviderCard>(ColorScheme::light, services);
        answer = {};
        answer.failure = failure;
        tested->testTollvaneConnection();
        ASSERT_TRUE(test::waitFor([&] { return !std::holds_alternative<T::Testing>(tested->tollvaneTestState()); }));
        EXPECT_EQ(tested->cloudProblem(), problem);
    }
    auto working = std::make_unique<CleanupProviderCard>(ColorScheme::light, services);
    answer = {};
    answer.text = QStringLiteral("ping");
    answer.latencyMs = 420;
    working->applyAIModelFocus(QString()); // the stored engine's detail open
    working->testTollvaneConnection();
    ASSERT_TRUE(test::waitFor([&] { return std::holds_alternative<T::Success>(working->tollvaneTestState()); }));
    EXPECT_EQ(working->cloudProblem(), std::nullopt);
    EXPECT_NE(shown<QWidget>(*working, QStringLiteral("cloudConnectedBadge")), nullptr);
}

// Left to its default, the card asks the cloud session, which the account feeds: a signed-in user is not asked to
// sign in.
TEST_F(CardFixture, ByDefaultTheSignInIsTheAccountsThroughTheCloudSession)
{
    using P = AIModelPaneLayout::CloudProblem;
    bool session = true;
    apiclient::TollvaneAPISession::shared().setIsSignedInHook([&] { return session; });
    // The shared health takes the provider with the sign-in as it stands.
    setProvider(QStringLiteral("tollvane"));
    services.signedIn = {};
    services.probeCloud = [](std::function<void(TollvaneAPIProvider::Result)> done) {
        TollvaneAPIProvider::Result answer;
        answer.text = QStringLiteral("ping");
        done(answer);
    };
    auto card = make();
    CleanupHealthModel::shared().refresh(); // its key read comes back on the main loop
    EXPECT_TRUE(test::waitFor([&] { return card->cloudProblem() != P::signIn; }, 5000));
    session = false;
    EXPECT_EQ(card->cloudProblem(), P::signIn);
    apiclient::TollvaneAPISession::shared().setIsSignedInHook({});
}

TEST_F(CardFixture, AClaudeTestSetsStatusAndResultByItsOutcome)
{
    using K = ClaudeCLI::Outcome::Kind;
    using S = ClaudeCLIStatus::Kind;
    struct Case {
        ClaudeCLI::Outcome outcome;
        std::optional<QString> resolved;
        S status;
        std::optional<T::FailureReason> failure; // none: success
        const char* message;
    };
    const Case cases[] = {
        {ClaudeCLI::Outcome::ofText("ok"), QStringLiteral("/opt/claude"), S::ready, std::nullopt, ""},
        {ClaudeCLI::Outcome::ofText("ok"), std::nullopt, S::notFound, std::nullopt, ""},
        {ClaudeCLI::Outcome::notInstalled(), QStringLiteral("/opt/claude"), S::notFound, T::FailureReason::needsSignIn,
            "Claude Code not found. Install it, or set a path below."},
        {ClaudeCLI::Outcome::notSignedIn(), QStringLiteral("/opt/claude"), S::notSignedIn,
            T::FailureReason::needsSignIn, "Found, but not signed in. Run claude in Terminal and sign in."},
        {ClaudeCLI::Outcome::notSignedIn(), std::nullopt, S::notFound, T::FailureReason::needsSignIn,
            "Found, but not signed in. Run claude in Terminal and sign in."},
        {ClaudeCLI::Outcome::timedOut(), QStringLiteral("/opt/claude"), S::ready, T::FailureReason::unreachable,
            "Claude did not respond. Try again."},
    };
    for (const Case& c : cases) {
        claudePath = QStringLiteral("/opt/claude");
        auto card = make();
        card->refreshClaudeStatus();
        claudeOutcome = c.outcome;
        claudePath = c.resolved;
        card->testClaudeConnection();
        ASSERT_TRUE(test::waitFor([&] { return !std::holds_alternative<T::Testing>(card->claudeTestState()); }));
        EXPECT_EQ(card->claudeStatus().kind, c.status) << int(c.outcome.kind);
        if (c.failure) {
            const auto* failed = std::get_if<T::Failure>(&card->claudeTestState());
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->reason, *c.failure);
            EXPECT_EQ(failed->message, QString::fromLatin1(c.message));
        } else {
            EXPECT_TRUE(std::holds_alternative<T::Success>(card->claudeTestState()));
        }
        Q_UNUSED(K::text);
    }
}

TEST_F(CardFixture, AFinishedClaudeResultStaysUntilTheFoundToolChanges)
{
    claudePath = QStringLiteral("/opt/claude");
    auto card = make();
    card->refreshClaudeStatus();
    card->testClaudeConnection();
    ASSERT_TRUE(test::waitFor([&] { return std::holds_alternative<T::Success>(card->claudeTestState()); }));
    card->refreshClaudeStatus(); // the same tool: the result stays
    EXPECT_TRUE(std::holds_alternative<T::Success>(card->claudeTestState()));
    claudePath = QStringLiteral("/usr/local/bin/claude");
    card->refreshClaudeStatus();
    EXPECT_TRUE(std::holds_alternative<T::Idle>(card->claudeTestState()));
}

TEST_F(CardFixture, OllamaFillsThePickerAndNamesAServerThatDoesNotAnswer)
{
    FakeHttpServer server;
    // Asked twice: whether it answers, and which models it has.
    for (int i = 0; i < 2; ++i)
        server.enqueue(
            "GET", "/api/tags", FakeHttpResponse::json(200, R"({"models":[{"name":"mistral"},{"name":"Llama3.2"}]})"));
    prefs().set(QString::fromLatin1(PrefsKey::ollamaBaseURL), server.baseUrl());
    prefs().set(QString::fromLatin1(PrefsKey::ollamaModel), QStringLiteral("  phi4  "));
    setProvider(QStringLiteral("ollama"));
    auto card = make();
    card->show();
    ASSERT_TRUE(test::waitFor([&] { return card->ollamaAvailable().has_value(); }));
    EXPECT_TRUE(*card->ollamaAvailable());
    ASSERT_TRUE(test::waitFor([&] { return card->ollamaInstalledModels().size() == 2; }));
    QComboBox* picker = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        picker = card->pane()->findChild<QComboBox*>(QStringLiteral("ollamaModelPicker"));
        return picker && picker->count() == 3;
    }));
    QStringList offered;
    for (int i = 0; i < picker->count(); ++i)
        offered << picker->itemText(i);
    EXPECT_EQ(offered, (QStringList {"Llama3.2", "mistral", "phi4"}));

    // The probe decides the test; an address with nothing there reads "not detected at" that address.
    card->testOllamaConnection();
    EXPECT_TRUE(std::holds_alternative<T::Success>(card->ollamaTestState()));
    EXPECT_EQ(probed, QList<CleanupHealth::Provider> {CleanupHealth::Provider::ollama});
    const QString address = server.baseUrl();
    server.close();
    probeOutcome = CleanupHealthRetry::ProbeOutcome::unreachable;
    card->refreshOllamaAvailability();
    ASSERT_TRUE(test::waitFor([&] { return card->ollamaAvailable() == false; }, 8000));
    card->testOllamaConnection();
    const auto* failed = std::get_if<T::Failure>(&card->ollamaTestState());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, QStringLiteral("Ollama not detected at ") + address);
}

TEST_F(CardFixture, TheOllamaAddressIsTakenOnReturn)
{
    FakeHttpServer server;
    server.enqueue("GET", "/api/tags", FakeHttpResponse::json(200, R"({"models":[{"name":"qwen"}]})"));
    server.enqueue("GET", "/api/tags", FakeHttpResponse::json(200, R"({"models":[{"name":"qwen"}]})"));
    prefs().set(QString::fromLatin1(PrefsKey::ollamaBaseURL), QStringLiteral("http://127.0.0.1:9"));
    setProvider(QStringLiteral("ollama"));
    auto card = make();
    card->applyAIModelFocus(QStringLiteral("advanced"));
    auto* field = shown<QLineEdit>(*card, QStringLiteral("ollamaAddressField"));
    ASSERT_NE(field, nullptr);
    field->setText(server.baseUrl());
    EXPECT_EQ(Prefs::ollamaBaseURL(), QStringLiteral("http://127.0.0.1:9")); // typing stores nothing
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Prefs::ollamaBaseURL(), server.baseUrl());
    EXPECT_TRUE(test::waitFor([&] { return card->ollamaInstalledModels() == QStringList {"qwen"}; }));
}

TEST_F(CardFixture, OpenRouterTestsReadTheAnswerAndTheKeyStaysInTheKeychain)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    Keychain::setShared(keychain);
    FakeHttpServer server;
    QtHttpClient http;
    OpenRouterProvider provider(http, server.url("/api/v1/chat/completions"));
    services.openRouterComplete
        = [&](const QString& system, const QString& user, const QString& model, const QString& key, double timeout,
              std::function<void(OpenRouterProvider::Result)> done) {
              provider.complete(system, user, model, key, timeout, std::move(done));
          };
    auto card = make();
    card->setOpenRouterKey(QStringLiteral("sk-or-test "));
    card->saveOpenRouterKey();
    ASSERT_TRUE(test::waitFor([&] { return !card->openRouterKeySaving(); }));
    const auto stored
        = keychain->loadData(Prefs::openRouterKeychainService(), QString::fromLatin1(Prefs::openRouterKeychainAccount));
    ASSERT_TRUE(stored.isOk());
    EXPECT_EQ(stored.value(), QByteArray("sk-or-test"));
    EXPECT_FALSE(QFile(QDir(test::testHome()).filePath(".config/Marrowbeck/preferences.json")).exists()
        && QFile(QDir(test::testHome()).filePath(".config/Marrowbeck/preferences.json")).open(QIODevice::ReadOnly)
        && QFile(QDir(test::testHome()).filePath(".config/Marrowbeck/preferences.json"))
               .readAll()
               .contains("sk-or-test"));

    using O = OpenRouterConnectionTest;
    const std::pair<FakeHttpResponse, O::Outcome> answers[] = {
        {FakeHttpResponse::json(200, R"({"choices":[{"message":{"content":"OK"}}]})"), O::Ok {}},
        {FakeHttpResponse::json(401, R"({"error":{"message":"no"}})"), O::InvalidKey {}},
        {FakeHttpResponse::json(402, R"({"error":{"message":"credit"}})"), O::OutOfCredit {}},
        {FakeHttpResponse::json(404, R"({"error":{"message":"model"}})"), O::ModelUnavailable {}},
        {FakeHttpResponse::json(500, R"({"error":{"message":"down"}})"), O::Failed {}},
    };
    for (const auto& [response, outcome] : answers) {
        server.enqueue("POST", "/api/v1/chat/completions", response);
        card->testOpenRouterConnection();
        ASSERT_TRUE(test::waitFor([&] { return !card->openRouterTesting(); }, 8000));
        ASSERT_TRUE(card->openRouterOutcome());
        EXPECT_EQ(card->openRouterOutcome()->index(), outcome.index()) << response.status;
        EXPECT_EQ(card->openRouterLatencyMs().has_value(), std::holds_alternative<O::Ok>(outcome));
    }
    EXPECT_EQ(server.requests().last().header("authorization"), std::optional(QByteArray("Bearer sk-or-test")));

    // Cleared, the item goes and a test asks nothing.
    const int asked = server.requestCount();
    card->setOpenRouterKey(QString());
    card->saveOpenRouterKey();
    ASSERT_TRUE(test::waitFor([&] { return !card->openRouterKeySaving(); }));
    EXPECT_FALSE(
        keychain->loadData(Prefs::openRouterKeychainService(), QString::fromLatin1(Prefs::openRouterKeychainAccount))
            .value());
    card->testOpenRouterConnection();
    ASSERT_TRUE(test::waitFor([&] { return !card->openRouterTesting(); }));
    EXPECT_TRUE(std::holds_alternative<O::MissingKey>(*card->openRouterOutcome()));
    EXPECT_EQ(server.requestCount(), asked);
    Keychain::setShared(nullptr);
}

TEST_F(CardFixture, TheOpenRouterKeyIsSavedWhenTheTypingEndsAndTheCardSaysWhenItIsNotKept)
{
    auto memory = std::make_shared<MemoryKeychain>();
    Keychain::setShared(memory);
    const auto storedKey = [&] {
        const auto loaded = memory->loadData(
            Prefs::openRouterKeychainService(), QString::fromLatin1(Prefs::openRouterKeychainAccount));
        return loaded.isOk() && loaded.value() ? *loaded.value() : QByteArray();
    };
    const auto notice = [&](CleanupProviderCard& card) {
        auto* line = card.pane()->findChild<QLabel*>(QStringLiteral("openRouterKeyNotice"));
        return line ? line->text() : QString();
    };
    setProvider(QStringLiteral("openrouter"));
    auto card = make();
    card->applyAIModelFocus(QString());
    card->show();
    auto* field = shown<QLineEdit>(*card, QStringLiteral("openRouterKeyField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("sk-or-typed"));
    EXPECT_TRUE(storedKey().isEmpty()) << "saved on a keystroke";

    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&] { return storedKey() == "sk-or-typed"; }));
    // The in-memory store forgets at exit, and the user hears it.
    ASSERT_TRUE(test::waitFor([&] { return notice(*card).contains(QLatin1String("only until Tollvane quits")); }));

    // A pane opened again later in the run still says so.
    auto reopened = make();
    reopened->applyAIModelFocus(QString());
    ASSERT_TRUE(test::waitFor([&] { return notice(*reopened).contains(QLatin1String("only until Tollvane quits")); }));
    reopened.reset();

    Keychain::setShared(std::make_shared<RefusingKeychain>());
    field = shown<QLineEdit>(*card, QStringLiteral("openRouterKeyField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("-2"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&] { return notice(*card).contains(QLatin1String("could not be saved")); }));
    EXPECT_EQ(storedKey(), "sk-or-typed");
    card.reset();
    Keychain::setShared(nullptr);
}

TEST_F(CardFixture, AChatGPTTestAfterSignOutReadsNotSignedInAndImportsNothing)
{
    MemoryKeychain keychain;
    MemoryUserDefaults codexDefaults;
    QtHttpClient http;
    const QString folder = test::makeTempDir(QStringLiteral("codex"));
    const QString cliPath = folder + QStringLiteral("/.codex/auth.json");
    CodexAuthClient codex({&keychain, &http, &codexDefaults, folder + QStringLiteral("/legacy.json"), cliPath, {}});
    services.codex = &codex;
    const auto token = [](const QJsonObject& claims) {
        return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.")
            + QString::fromLatin1(QJsonDocument(claims)
                                      .toJson(QJsonDocument::Compact)
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + QStringLiteral(".c2ln");
    };
    const CodexAuthJson login {QStringLiteral("chatgpt"),
        CodexTokens {token({{CodexJWT::authClaimKey, QJsonObject {{"chatgpt_account_id", "acct"}}}}),
            token({{"exp", double(QDateTime::currentSecsSinceEpoch() + 3600)}}), QStringLiteral("rt"), std::nullopt},
        QStringLiteral("2026-01-01T00:00:00Z")};
    // The other tool's login sits on disk the whole time.
    QDir().mkpath(QFileInfo(cliPath).path());
    QFile cli(cliPath);
    ASSERT_TRUE(cli.open(QIODevice::WriteOnly));
    cli.write(login.encode());
    cli.close();
    ASSERT_TRUE(codex.persist(login).isOk());

    setProvider(QStringLiteral("chatgpt"));
    auto card = make();
    card->show();
    ASSERT_TRUE(test::waitFor([&] { return card->codexConnected(); }));
    card->testChatGPTConnection();
    ASSERT_TRUE(test::waitFor([&] { return std::holds_alternative<T::Success>(card->chatgptTestState()); }));

    card->signOutOfChatGPT();
    EXPECT_FALSE(card->codexConnected());
    card->testChatGPTConnection();
    ASSERT_TRUE(test::waitFor([&] { return std::holds_alternative<T::Failure>(card->chatgptTestState()); }));
    EXPECT_EQ(std::get<T::Failure>(card->chatgptTestState()).message, QStringLiteral("Not signed in to ChatGPT."));
    EXPECT_FALSE(codex.loadStored()); // still signed out

    // The user's own import takes it.
    card->importCodexLogin();
    EXPECT_TRUE(card->codexConnected());
}

TEST_F(CardFixture, TheLocalModelDownloadsShowsProgressAndBecomesTheProviderWhenOpen)
{
    const std::pair<double, const char*> percents[] = {{0.125, "13%"}, {0.994, "99%"}, {0.995, "100%"}};
    for (const auto& [fraction, text] : percents)
        EXPECT_EQ(CleanupProviderCard::percentText(fraction), QString::fromLatin1(text)) << fraction;

    FakeHttpServer server;
    const QByteArray config = "{\"model_format\":\"gguf\"}";
    const QByteArray model = QByteArray(200000, 'm');
    server.enqueue("GET", "/m/manifest.json", FakeHttpResponse::json(200, manifestFor(config, model)));
    server.enqueue("GET", "/m/sha256-" + hexOf(config).toLatin1(), FakeHttpResponse::text(200, config));
    FakeHttpResponse slow = FakeHttpResponse::text(200, model);
    slow.delayMs = 400;
    server.enqueue("GET", "/m/sha256-" + hexOf(model).toLatin1(), slow);
    prefs().set(QString::fromLatin1(CleanupProviderCard::localModelDownloadURLKey), server.baseUrl() + "/m/");

    auto card = make();
    card->pickEngine(QStringLiteral("builtin"));
    auto* button = shown<SBCapsuleButton>(*card, QStringLiteral("localModelDownload"));
    ASSERT_NE(button, nullptr);
    button->click();
    card->startLocalModelDownload(); // a second press starts nothing
    EXPECT_EQ(card->localModelState(), CleanupProviderCard::LocalModelState::downloading);
    EXPECT_NE(shown<QLabel>(*card, QStringLiteral("localModelPercent")), nullptr);
    ASSERT_TRUE(test::waitFor([&] { return Prefs::cleanupProvider() == QLatin1String("builtin"); }, 15000));
    EXPECT_EQ(card->localModelState(), CleanupProviderCard::LocalModelState::installed);
    EXPECT_NE(shown<QWidget>(*card, QStringLiteral("localModelReady")), nullptr);
    EXPECT_EQ(server.requestCount(), 3);
    prefs().remove(QString::fromLatin1(CleanupProviderCard::localModelDownloadURLKey));
}

TEST_F(CardFixture, TheSwitchDimsTheEnginesAndDropsHowItWrites)
{
    auto card = make();
    EXPECT_NE(card->pane()->groupCard(AIModelPaneLayout::Row::Group::words), nullptr);
    card->aiSwitch()->click();
    EXPECT_FALSE(Prefs::useClaude());
    ASSERT_TRUE(
        test::waitFor([&] { return card->pane()->groupCard(AIModelPaneLayout::Row::Group::words) == nullptr; }));
    EXPECT_FALSE(card->pane()->groupCard(AIModelPaneLayout::Row::Group::ownAI)->isEnabled());
}

TEST(AIModelPaneView, TheToneSummaryCountsKindsOfAppWithAnotherTone)
{
    EXPECT_EQ(AIModelPaneView::toneSummary({}), QStringLiteral("All Standard"));
    EXPECT_EQ(
        AIModelPaneView::toneSummary({{AppCategory::code, CleanupTone::standard}}), QStringLiteral("All Standard"));
    EXPECT_EQ(AIModelPaneView::toneSummary({{AppCategory::email, CleanupTone::casual}}), QStringLiteral("1 changed"));
    AppToneProfiles all;
    for (AppCategory c : {AppCategory::messaging, AppCategory::email, AppCategory::writing, AppCategory::code,
             AppCategory::browser, AppCategory::other})
        all[c] = CleanupTone::formal;
    EXPECT_EQ(AIModelPaneView::toneSummary(all), QStringLiteral("6 changed"));
}

TEST_F(CardFixture, TheCopiedMarkGoesTwoSecondsAfterTheFirstCopy)
{
    CleanupCardTexts::shared().claudeSetupPrompt
        = [] { return QStringLiteral("Install the claude tool, then sign in."); };
    auto card = make();
    QElapsedTimer since;
    since.start();
    card->copyClaudeSetupPrompt();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Install the claude tool, then sign in."));
    EXPECT_TRUE(card->setupPromptCopied());
    ASSERT_TRUE(test::waitFor([&] { return since.elapsed() >= 1500; }));
    card->copyClaudeSetupPrompt(); // its own reset comes later; the first one clears the mark
    ASSERT_TRUE(test::waitFor([&] { return !card->setupPromptCopied(); }, 3000));
    EXPECT_GE(since.elapsed(), 1950);
    EXPECT_LT(since.elapsed(), 2600);
    CleanupCardTexts::shared().claudeSetupPrompt = nullptr;
}

TEST_F(CardFixture, AnEngineRowIsPickedFromTheKeyboard)
{
    auto card = make();
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    QPointer<QWidget> row;
    // The first showing draws the pane anew once; the row is the one of the pane shown now.
    ASSERT_TRUE(test::waitFor([&] {
        row = card->pane()->findChild<QWidget*>(QStringLiteral("engineButton.ollama"));
        return row && row->isVisible();
    }));
    EXPECT_EQ(row->focusPolicy(), Qt::StrongFocus);
    card->activateWindow();
    row->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return row && row->hasFocus(); }));
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("ollama"));
    // Drawn anew with the detail open, the row still has the keyboard.
    ASSERT_TRUE(
        test::waitFor([&] { return card->pane()->findChild<QWidget*>(QStringLiteral("ollamaDetail")) != nullptr; }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("engineButton.ollama"));
}

TEST_F(CardFixture, APopularModelPickedOrAModelTypedClearsTheOpenRouterVerdict)
{
    services.openRouterComplete = [](const QString&, const QString&, const QString&, const QString&, double,
                                      std::function<void(OpenRouterProvider::Result)> done) {
        OpenRouterProvider::Result answer;
        answer.status = 401;
        done(answer);
    };
    setProvider(QStringLiteral("openrouter"));
    auto card = make();
    card->applyAIModelFocus(QString());
    card->testOpenRouterConnection();
    ASSERT_TRUE(test::waitFor([&] { return card->openRouterOutcome().has_value(); }));
    EXPECT_NE(shown<QLabel>(*card, QStringLiteral("openRouterVerdict")), nullptr);

    auto* popular = shown<QToolButton>(*card, QStringLiteral("openRouterPopular"));
    ASSERT_NE(popular, nullptr);
    QAction* sonnet = nullptr;
    for (QAction* action : popular->menu()->actions())
        if (action->text() == QLatin1String("Claude 3.5 Sonnet (higher quality)"))
            sonnet = action;
    ASSERT_NE(sonnet, nullptr);
    sonnet->trigger();
    EXPECT_EQ(Prefs::openRouterModel(), QStringLiteral("anthropic/claude-3.5-sonnet"));
    EXPECT_FALSE(card->openRouterOutcome());

    card->testOpenRouterConnection();
    ASSERT_TRUE(test::waitFor([&] { return card->openRouterOutcome().has_value(); }));
    auto* field = shown<QLineEdit>(*card, QStringLiteral("openRouterModelField"));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("openai/gpt-4o"));
    EXPECT_TRUE(card->openRouterOutcome()); // typing stores nothing yet
    emit field->editingFinished();
    EXPECT_EQ(Prefs::openRouterModel(), QStringLiteral("openai/gpt-4o"));
    EXPECT_FALSE(card->openRouterOutcome());
}
