// The first-run flow's state and rules as the pages drive them: steps, the primary button's gate and commit, the
// provider cards, the vault folder, the account step and finishing.
#include "diagnostics/AnalyticsEvent.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingSession.h"
#include "onboarding/tests/FakeAccount.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/RefusingKeychain.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "providers/CodexAuth.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using S = OnboardingStep;

namespace {

class OnboardingFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(defaults);
        OnboardingSession::resetForTests();
    }
    void TearDown() override
    {
        flow.reset();
        UserDefaults::setStandard(nullptr);
    }

    OnboardingFlow& make()
    {
        OnboardingFlow::Environment env;
        env.auth = &account;
        env.bundledLocalAvailable = [this] { return localModel; };
        env.resolveClaude = [this] { return claudePath; };
        env.permissions = [this](std::function<void(PermissionFacts)> done) { done(facts); };
        env.capture = [this](const AnalyticsEvent& event) {
            events << event.name() + QLatin1Char(' ') + event.values().join(QLatin1Char(','));
        };
        env.codexLogin = [this](std::function<void(bool)> done) { codexLogins << std::move(done); };
        env.codex = codex.get();
        flow = std::make_unique<OnboardingFlow>(std::move(env));
        QObject::connect(flow.get(), &OnboardingFlow::finished, [this] { ++finished; });
        return *flow;
    }
    // Asynchronous checks (the Claude search, the keychain, the audio server) land on a later turn.
    // The Claude search is awaited by its own flag, since a busy pool can take longer than one short wait.
    void settle()
    {
        test::waitFor([] { return false; }, 50);
        test::waitFor([this] { return !flow->claudeChecking(); }, 5000);
    }
    void goTo(S step)
    {
        while (flow->step() != step) {
            ASSERT_TRUE(flow->primaryEnabled()) << analyticsName(flow->step()).toStdString();
            flow->primaryAction();
            settle();
        }
    }
    QString stored(const char* key) const
    {
        return defaults->string(QString::fromLatin1(key)).value_or(QStringLiteral("<unset>"));
    }

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    test::FakeAccount account;
    bool localModel = false;
    std::optional<QString> claudePath;
    PermissionFacts facts {true, {}, true, {}};
    std::unique_ptr<CodexAuthClient> codex;
    QStringList events;
    QList<std::function<void(bool)>> codexLogins;
    int finished = 0;
    std::unique_ptr<OnboardingFlow> flow;
};

} // namespace

TEST_F(OnboardingFlowTest, AFirstShowingStartsOnceAtWelcomeAndBackFromProvisioningReturnsThere)
{
    OnboardingFlow& f = make();
    f.appeared();
    f.appeared();
    EXPECT_EQ(events.count(QStringLiteral("onboarding_started ")), 1);
    EXPECT_EQ(events.count(QStringLiteral("onboarding_step_viewed welcome")), 1);
    EXPECT_EQ(f.step(), S::welcome);
    EXPECT_EQ(f.primaryLabel(), QStringLiteral("Let's go"));
    EXPECT_TRUE(f.primaryShowsArrow());
    EXPECT_FALSE(f.backOffered());
    EXPECT_EQ(OnboardingSession::currentStep(), S::welcome);

    f.primaryAction();
    EXPECT_EQ(f.step(), S::provisionAI);
    EXPECT_EQ(f.primaryLabel(), QStringLiteral("Next"));
    f.goBack();
    EXPECT_EQ(f.step(), S::welcome);
    EXPECT_TRUE(events.contains(QStringLiteral("onboarding_back provision_ai")));
    EXPECT_EQ(OnboardingSession::currentStep(), S::welcome);
}

TEST_F(OnboardingFlowTest, ProvisioningPreselectsTheLocalModelOnlyWhenNothingWasChosen)
{
    localModel = true;
    OnboardingFlow& f = make();
    f.primaryAction();
    EXPECT_EQ(stored(PrefsKey::cleanupProvider), QStringLiteral("builtin"));
    EXPECT_TRUE(f.provisionProviderConnected());
    f.primaryAction();
    EXPECT_EQ(defaults->object(QString::fromLatin1(PrefsKey::useClaude)), QVariant(true));

    // A stored choice, even one the flow does not offer, stays; Ollama waits for Claude's check like Claude.
    defaults->set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("ollama"));
    f.goBack();
    EXPECT_EQ(stored(PrefsKey::cleanupProvider), QStringLiteral("ollama"));
    EXPECT_FALSE(f.provisionProviderConnected());
    for (const ProviderOption option : f.offeredProviders())
        EXPECT_FALSE(f.isSelected(option));
}

TEST_F(OnboardingFlowTest, WithoutTheLocalModelTheCloudCardCountsAsReadyAndOnlyTheSwitchIsStored)
{
    OnboardingFlow& f = make();
    f.primaryAction();
    EXPECT_EQ(f.offeredProviders().size(), 3);
    EXPECT_TRUE(f.isSelected(ProviderOption::tollvane));
    EXPECT_TRUE(f.primaryEnabled());
    f.primaryAction();
    EXPECT_EQ(f.step(), S::vault);
    EXPECT_EQ(stored(PrefsKey::cleanupProvider), QStringLiteral("<unset>"));
    EXPECT_EQ(defaults->object(QString::fromLatin1(PrefsKey::useClaude)), QVariant(true));
}

TEST_F(OnboardingFlowTest, ClaudeTurnsReadyWhenCheckAgainFindsTheToolAndTheCloudCardKeepsThePreviousChoice)
{
    OnboardingFlow& f = make();
    f.primaryAction();
    f.tapProvider(ProviderOption::claude);
    settle();
    EXPECT_EQ(f.claudeStatus(), OnboardingFlow::ClaudeStatus::notFound);
    EXPECT_FALSE(f.primaryEnabled());
    f.checkClaudeAgain();
    settle();
    EXPECT_FALSE(f.primaryEnabled()) << "still missing";
    claudePath = QStringLiteral("/home/u/.local/bin/claude");
    f.checkClaudeAgain();
    settle();
    EXPECT_EQ(f.claudeStatus(), OnboardingFlow::ClaudeStatus::ready);
    EXPECT_TRUE(f.primaryEnabled());
    EXPECT_TRUE(events.contains(QStringLiteral("provider_selected claude")));

    f.tapProvider(ProviderOption::tollvane);
    EXPECT_EQ(stored(PrefsKey::cloudCleanupPreviousProvider), QStringLiteral("claude"));
    f.tapProvider(ProviderOption::tollvane); // tollvane over tollvane leaves the previous one
    EXPECT_EQ(stored(PrefsKey::cloudCleanupPreviousProvider), QStringLiteral("claude"));

    f.tapProvider(ProviderOption::claude);
    settle();
    f.skipCleanup();
    EXPECT_EQ(f.step(), S::vault);
    EXPECT_EQ(defaults->object(QString::fromLatin1(PrefsKey::useClaude)), QVariant(false));
    EXPECT_EQ(stored(PrefsKey::cleanupProvider), QStringLiteral("claude"));
}

TEST_F(OnboardingFlowTest, AChatGPTSignInThatFailsSaysSoAndLetsTheUserRetry)
{
    OnboardingFlow& f = make();
    f.primaryAction();
    f.tapProvider(ProviderOption::chatgpt);
    settle();
    f.signInWithChatGPT();
    f.signInWithChatGPT(); // one at a time
    ASSERT_EQ(codexLogins.size(), 1);
    EXPECT_TRUE(f.codexSigningIn());
    codexLogins.takeFirst()(false);
    EXPECT_FALSE(f.codexSigningIn());
    EXPECT_EQ(f.codexError(), QStringLiteral("Couldn't sign in to ChatGPT, try again, or connect later in Settings."));
    EXPECT_TRUE(events.contains(QStringLiteral("provider_connect_failed chatgpt")));
    f.signInWithChatGPT();
    EXPECT_FALSE(f.codexError().has_value());
    codexLogins.takeFirst()(true);
    EXPECT_TRUE(f.codexConnected());
    EXPECT_TRUE(f.primaryEnabled());
}

TEST_F(OnboardingFlowTest, ACodexLoginTheKeychainRefusesIsNotConnectedAndIsWrittenNowhereElse)
{
    const QString home = test::makeTempDir(QStringLiteral("codex-home"));
    const QString cli = home + QStringLiteral("/.codex/auth.json");
    QDir().mkpath(QFileInfo(cli).absolutePath());
    QFile file(cli);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"auth_mode":"chatgpt","tokens":{"access_token":"secret-access","id_token":"i","refresh_token":"r"}})");
    file.close();
    RefusingKeychain keychain;
    QStringList logged;
    CodexAuthClient::Environment env;
    env.keychain = &keychain;
    env.defaults = defaults.get();
    env.codexCLIPath = cli;
    env.legacyPath = home + QStringLiteral("/legacy-codex.json");
    env.log = [&](const QString& line) { logged << line; };
    codex = std::make_unique<CodexAuthClient>(env);

    OnboardingFlow& f = make();
    f.primaryAction();
    f.tapProvider(ProviderOption::chatgpt);
    f.useExistingCodexLogin();
    settle();
    EXPECT_FALSE(f.codexConnected()) << "a login the keychain did not keep is no connection";
    EXPECT_FALSE(QFile::exists(env.legacyPath));
    QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    EXPECT_EQ(files, QStringList {cli}) << "no copy of the login beside the tool's own file";
    EXPECT_FALSE(logged.join(QLatin1Char('\n')).contains(QStringLiteral("secret-access")));
    EXPECT_FALSE(events.contains(QStringLiteral("provider_connected chatgpt")));
}

TEST_F(OnboardingFlowTest, TheVaultPathIsStoredAsTypedAndNextWaitsForAnExistingFolder)
{
    const QString folder = test::makeTempDir(QStringLiteral("chosen vault"));
    OnboardingFlow& f = make();
    goTo(S::vault);
    EXPECT_FALSE(f.primaryEnabled());
    EXPECT_FALSE(f.vaultHintShown());
    QString typed;
    for (const QChar c : folder) {
        typed += c;
        f.editVaultFolderPath(typed);
        EXPECT_EQ(stored(PrefsKey::vaultFolderPath), typed);
    }
    EXPECT_TRUE(f.primaryEnabled());
    f.editVaultFolderPath(folder + QStringLiteral("/nope"));
    EXPECT_TRUE(f.vaultHintShown());
    EXPECT_FALSE(f.primaryEnabled());

    f.folderChosen(std::nullopt);
    f.folderChosen(folder + QStringLiteral("/missing"));
    EXPECT_EQ(stored(PrefsKey::vaultFolderPath), folder + QStringLiteral("/nope"));
    EXPECT_TRUE(events.contains(QStringLiteral("vault_chooser_canceled canceled")));
    EXPECT_TRUE(events.contains(QStringLiteral("vault_chooser_canceled unusable")));
    f.folderChosen(folder + QStringLiteral("/"));
    EXPECT_EQ(stored(PrefsKey::vaultFolderPath), folder);
    EXPECT_TRUE(f.vaultFolderChosenThisSession());
    EXPECT_TRUE(f.primaryEnabled());

    // Back and Next keep it.
    f.goBack();
    f.primaryAction();
    EXPECT_EQ(f.step(), S::vault);
    EXPECT_EQ(f.vaultFolderPath(), folder);
}

TEST_F(OnboardingFlowTest, TypingTheRootOnTheWayToAFolderOpensNoVaultWhileTheFlowShows)
{
    OnboardingFlow& f = make();
    goTo(S::vault);
    Prefs::setVaultFolderDeferred(true);
    f.editVaultFolderPath(QStringLiteral("/"));
    EXPECT_EQ(stored(PrefsKey::vaultFolderPath), QStringLiteral("/"));
    EXPECT_FALSE(Prefs::vaultFolderPath().has_value()) << "the rest of the application sees no vault yet";
    Prefs::setVaultFolderDeferred(false);
    EXPECT_EQ(Prefs::vaultFolderPath(), QStringLiteral("/"));
}

TEST_F(OnboardingFlowTest, PermissionsNeverBlockAndShowWhatIsMissing)
{
    facts = {false, QStringLiteral("No audio server answered"), false, {QStringLiteral("No shortcut: bind …")}};
    OnboardingFlow& f = make();
    f.editVaultFolderPath(test::makeTempDir(QStringLiteral("v")));
    goTo(S::permissions);
    settle();
    EXPECT_FALSE(f.micGranted());
    EXPECT_EQ(f.permissions().microphoneDetail, QStringLiteral("No audio server answered"));
    EXPECT_TRUE(f.primaryEnabled());
    facts.microphone = true;
    f.activated();
    settle();
    EXPECT_TRUE(f.micGranted());
}

TEST_F(OnboardingFlowTest, WithoutAnAccountTheCloudCleanupIsSwitchedOffAndTheFlowFinishes)
{
    for (const bool cloud : {true, false}) {
        SCOPED_TRACE(cloud ? "cloud" : "claude");
        defaults = std::make_shared<MemoryUserDefaults>();
        UserDefaults::setStandard(defaults);
        claudePath = QStringLiteral("/usr/local/bin/claude");
        events.clear();
        OnboardingFlow& f = make();
        f.primaryAction();
        if (!cloud) {
            f.tapProvider(ProviderOption::claude);
            settle();
        }
        f.editVaultFolderPath(test::makeTempDir(QStringLiteral("v")));
        goTo(S::account);
        EXPECT_EQ(f.primaryLabel(), QStringLiteral("Continue"));
        EXPECT_FALSE(f.primaryEnabled()) << "no way on signed out but the offered one";
        EXPECT_EQ(f.cloudNeedsAccount(), cloud);
        f.continueWithoutAccount();
        EXPECT_EQ(f.step(), S::done);
        EXPECT_EQ(f.cleanupOffForMissingAccount(), cloud);
        EXPECT_EQ(defaults->object(QString::fromLatin1(PrefsKey::useClaude)), QVariant(!cloud));
        EXPECT_EQ(f.primaryLabel(), QStringLiteral("Start dictating"));
        EXPECT_FALSE(f.primaryShowsArrow());
        EXPECT_FALSE(f.backOffered());
        f.primaryAction();
        EXPECT_EQ(defaults->object(QString::fromLatin1(PrefsKey::hasOnboarded)), QVariant(true));
        EXPECT_TRUE(events.contains(QStringLiteral("onboarding_completed ")));
        EXPECT_EQ(finished, cloud ? 1 : 2);
    }
}

TEST_F(OnboardingFlowTest, ASignInWithTheTermsTickedRecordsTheAcceptanceAndOneWithoutDoesNot)
{
    for (const bool ticked : {false, true}) {
        defaults->remove(QString::fromLatin1(PrefsKey::tosAcceptedAtPending));
        test::FakeAccount fresh;
        OnboardingFlow::Environment env;
        env.auth = &fresh;
        env.capture = [this](const AnalyticsEvent& event) { events << event.name(); };
        env.bundledLocalAvailable = [] { return false; };
        env.permissions = [this](std::function<void(PermissionFacts)> done) { done(facts); };
        OnboardingFlow f(std::move(env));
        f.setTosAccepted(ticked);
        f.setEmail(QStringLiteral("  you@example.com\t"));
        EXPECT_EQ(f.sendEnabled(), ticked) << "the terms gate";
        f.sendMagicLink();
        if (ticked) {
            EXPECT_EQ(fresh.sent, QStringList {QStringLiteral("you@example.com")});
            f.setTosAccepted(false);
            EXPECT_TRUE(f.termsGateOpen()) << "once the link is out, unticking locks nothing";
            f.setTosAccepted(true);
        }
        fresh.signIn(QStringLiteral("you@example.com"));
        EXPECT_EQ(fresh.tosWrites, ticked ? 1 : 0);
        EXPECT_EQ(Prefs::tosAcceptedAtPending() != 0, ticked) << "kept until a confirmed write";
    }
    EXPECT_EQ(events.count(QStringLiteral("account_signed_in")), 2);
    EXPECT_EQ(events.count(QStringLiteral("tos_accepted")), 1);
}

TEST(NoAccountService, SaysInItsOwnWordsThatNoLinkCanBeSent)
{
    NoAccountService service;
    service.sendMagicLink(QStringLiteral("a@@b.com"));
    EXPECT_EQ(service.lastError(), QString::fromUtf8(AccountService::invalidEmailError));
    service.sendMagicLink(QStringLiteral(" A@Example.com "));
    EXPECT_EQ(service.lastError(), QString::fromUtf8(AccountService::sendFailedError));
    EXPECT_FALSE(service.isSignedIn());
    for (const char* bad : {"a@b", "@b.com", "a@.b.com", "a@b.com.", "ab.com"})
        EXPECT_FALSE(AccountService::isPlausibleEmail(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(AccountService::isPlausibleEmail(QStringLiteral("you@example.com")));
}
