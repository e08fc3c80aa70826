// The first run's pure rules: the step machine, finishing, abandonment, the provider cards and their preselection,
// vault readiness, the language default and the disclosure texts.
#include "onboarding/DisclosureCopy.h"
#include "onboarding/FinishPlan.h"
#include "onboarding/OnboardingLanguage.h"
#include "onboarding/OnboardingSession.h"
#include "onboarding/ProviderOption.h"
#include "onboarding/TalkWays.h"
#include "onboarding/VaultFolderReadiness.h"
#include "services/Prefs.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using S = OnboardingStep;
using Outcome = OnboardingStepMachine::PrimaryOutcome;

TEST(OnboardingStepMachine, GoesFromWelcomeStraightToProvisioningAndBackWithoutTheLanguageStep)
{
    EXPECT_EQ(OnboardingStepMachine::visibleSteps(false),
        (QList<S> {S::welcome, S::provisionAI, S::vault, S::permissions, S::account, S::done}));
    EXPECT_EQ(OnboardingStepMachine::visibleSteps(true).size(), 7);

    const struct {
        S from;
        bool multilingual;
        Outcome forward;
        std::optional<S> back;
    } cases[] = {
        {S::welcome, false, Outcome::toStep(S::provisionAI), std::nullopt},
        {S::welcome, true, Outcome::toStep(S::language), std::nullopt},
        {S::language, false, Outcome::toStep(S::provisionAI), S::welcome},
        {S::provisionAI, false, Outcome::toStep(S::vault), S::welcome},
        {S::provisionAI, true, Outcome::toStep(S::vault), S::language},
        {S::vault, false, Outcome::toStep(S::permissions), S::provisionAI},
        {S::permissions, false, Outcome::toStep(S::account), S::vault},
        {S::account, false, Outcome::toStep(S::done), S::permissions},
        {S::done, false, Outcome::finishing(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(analyticsName(c.from).toStdString());
        EXPECT_EQ(OnboardingStepMachine::primaryOutcome(c.from, c.multilingual), c.forward);
        EXPECT_EQ(OnboardingStepMachine::goingBack(c.from, c.multilingual), c.back);
    }
    EXPECT_EQ(OnboardingStepMachine::stepBefore(S::done, false), S::account); // done offers no Back, but has one before
    EXPECT_EQ(analyticsName(S::provisionAI), QStringLiteral("provision_ai"));
}

TEST(FinishPlan, RelaunchesOnlyWhenTrustArrivedDuringTheFlowAndStartsDetectionOnlyWhenASwitchIsOn)
{
    using E = FinishEffect;
    EXPECT_EQ(FinishPlan::flowEffects(false, true), (QList<E> {E::setHasOnboarded, E::relaunch}));
    for (const auto& [atStart, now] : {std::pair {true, true}, {true, false}, {false, false}})
        EXPECT_EQ(FinishPlan::flowEffects(atStart, now), QList<E> {E::setHasOnboarded});
    EXPECT_EQ(FinishPlan::handOverEffects(true), (QList<E> {E::swapToLibrary, E::installHUD, E::startCallDetection}));
    EXPECT_EQ(FinishPlan::handOverEffects(false), (QList<E> {E::swapToLibrary, E::installHUD}));
}

TEST(OnboardingAbandonment, ReportsTheStepOnlyWhileOnboardingIsUnfinishedAndAStepWasTracked)
{
    const auto event = OnboardingAbandonment::event(false, S::vault);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->name(), QStringLiteral("onboarding_abandoned"));
    EXPECT_EQ(event->properties().value(QStringLiteral("step")), QStringLiteral("vault"));
    EXPECT_FALSE(OnboardingAbandonment::event(true, S::vault).has_value());
    EXPECT_FALSE(OnboardingAbandonment::event(false, std::nullopt).has_value());
}

TEST(ProviderOptions, OffersTheLocalCardOnlyWithTheShippedModelAndReadsExactIds)
{
    using P = ProviderOption;
    EXPECT_EQ(ProviderOptions::offered(true), (QList<P> {P::tollvane, P::local, P::claude, P::chatgpt}));
    EXPECT_EQ(ProviderOptions::offered(false), (QList<P> {P::tollvane, P::claude, P::chatgpt}));
    EXPECT_EQ(ProviderOptions::toRaw(P::local), QStringLiteral("builtin"));
    EXPECT_EQ(ProviderOptions::fromRaw(QStringLiteral("builtin")), P::local);
    for (const char* other : {"Claude", "ollama", "openrouter", "", " claude"})
        EXPECT_FALSE(ProviderOptions::fromRaw(QString::fromLatin1(other)).has_value()) << other;
}

TEST(OnboardingLocalDefault, PicksTheLocalModelOnlyForAMissingOrBlankChoiceWhenTheModelIsThere)
{
    const struct {
        std::optional<QString> stored;
        bool local;
        std::optional<QString> pick;
    } cases[] = {
        {std::nullopt, true, QStringLiteral("builtin")},
        {QStringLiteral(""), true, QStringLiteral("builtin")},
        {QStringLiteral(" \n\t"), true, QStringLiteral("builtin")},
        {QStringLiteral("claude"), true, std::nullopt},
        {QStringLiteral("openrouter"), true, std::nullopt},
        {std::nullopt, false, std::nullopt},
        {QStringLiteral(" "), false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnboardingLocalDefault::preselect(c.stored, c.local), c.pick)
            << c.stored.value_or("<unset>").toStdString();
}

TEST(ProvisionReadiness, CountsEachProviderReadyOnlyWhenItCanAnswer)
{
    const struct {
        const char* provider;
        bool local, claude, codex;
        bool ready;
    } cases[] = {
        {"tollvane", false, false, false, true},
        {"chatgpt", true, true, false, false},
        {"chatgpt", false, false, true, true},
        {"builtin", false, true, true, false}, // the Claude block may show, but the local model is missing
        {"builtin", true, false, false, true},
        {"claude", true, false, true, false},
        {"claude", false, true, false, true},
        {"ollama", false, false, false, false},
        {"openrouter", false, true, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProvisionReadiness::connected({QString::fromLatin1(c.provider), c.local, c.claude, c.codex}), c.ready)
            << c.provider << " local=" << c.local << " claude=" << c.claude << " codex=" << c.codex;
}

TEST(VaultFolderReadiness, AcceptsOnlyAnExistingFolderAndHintsOnlyForANonBlankPath)
{
    const QString dir = test::makeTempDir(QStringLiteral("vault-ready"));
    QDir(dir).mkpath(QStringLiteral("With Space"));
    QFile file(dir + QStringLiteral("/note.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QDir(QDir::homePath()).mkpath(QStringLiteral("Documents/Notes"));

    const struct {
        QString raw;
        bool ready;
        bool hint;
    } cases[] = {
        {QString(), false, false},
        {QStringLiteral("   "), false, false},
        {QStringLiteral("~/Documents/Notes"), true, false},
        {QStringLiteral("  ") + dir + QStringLiteral("/With Space  "), true, false},
        {dir + QStringLiteral("/note.txt"), false, true},
        {dir + QStringLiteral("/missing"), false, true},
        {dir.left(dir.size() - 2), false, true}, // a prefix typed on the way
        {dir + QStringLiteral("/"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(VaultFolderReadiness::ready(c.raw), c.ready);
        EXPECT_EQ(VaultFolderReadiness::hintShown(c.raw), c.hint);
    }
}

TEST(OnboardingLanguage, StartsOnTheStoredLanguageElseTheCatalogueChoiceForTheSystem)
{
    const struct {
        std::optional<QString> stored;
        const char* system;
        const char* selected;
    } cases[] = {
        {std::nullopt, "pt", "pt-BR"}, {std::nullopt, "zh", "zh-Hans"}, {std::nullopt, "en", "en"},
        {std::nullopt, "sv", "en"}, {std::nullopt, "fr-CA", "fr"}, {std::nullopt, "EN-GB", "en"},
        {std::nullopt, "pt-BR", "pt-BR"}, {std::nullopt, "", "en"}, {QStringLiteral("  de \n"), "fr", "de"},
        {QStringLiteral("  "), "ja", "ja"},
        {QStringLiteral("xx"), "fr", "xx"}, // outside the catalogue: no card selected
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnboardingLanguage::initialSelection(c.stored, QString::fromLatin1(c.system)),
            QString::fromLatin1(c.selected))
            << c.system;
}

TEST(DisclosureCopy, NamesTheDataFlowOfExactProviderIdsOnly)
{
    EXPECT_TRUE(DisclosureCopy::providerDataFlow(QStringLiteral("claude"))->contains(QStringLiteral("Anthropic")));
    EXPECT_TRUE(DisclosureCopy::providerDataFlow(QStringLiteral("tollvane"))
                    ->contains(QStringLiteral("Only the text is sent")));
    // Texts that name the Mac read as Linux ones.
    EXPECT_FALSE(DisclosureCopy::providerDataFlow(QStringLiteral("builtin"))->contains(QStringLiteral("Mac")));
    for (const char* none : {"Claude", "none", ""})
        EXPECT_FALSE(DisclosureCopy::providerDataFlow(QString::fromLatin1(none)).has_value()) << none;
    EXPECT_EQ(DisclosureCopy::termsURL().path(), QStringLiteral("/terms"));
    EXPECT_EQ(DisclosureCopy::cloudCleanupLearnMoreBullets().size(), 4);
}

// Ollama's words follow where its server is: another machine is named, never "never leaves your device".
TEST(DisclosureCopy, OllamasDataFlowNamesAServerThatIsNotThisComputer)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    EXPECT_TRUE(DisclosureCopy::providerDataFlow(QStringLiteral("ollama"))->contains(QStringLiteral("never leaves")));
    defaults->set(QString::fromLatin1(PrefsKey::ollamaBaseURL), QStringLiteral("http://gpu-box.lan:11434"));
    const QString remote = *DisclosureCopy::providerDataFlow(QStringLiteral("ollama"));
    EXPECT_TRUE(remote.contains(QStringLiteral("gpu-box.lan"))) << remote.toStdString();
    EXPECT_FALSE(remote.contains(QStringLiteral("never leaves"))) << remote.toStdString();
    UserDefaults::setStandard(nullptr);
}

TEST(ClaudeSetupPrompt, ListsTheResolversPlacesInThisUsersHome)
{
    const QString text = ClaudeSetupPrompt::text();
    const QString home = QDir::homePath();
    for (const QString& place : ClaudeSetupPrompt::installLocations(home))
        EXPECT_TRUE(text.contains(place)) << place.toStdString();
    EXPECT_TRUE(text.contains(home + QStringLiteral("/.local/bin/claude")));
    EXPECT_TRUE(text.contains(QStringLiteral("/usr/local/bin/claude")));
    EXPECT_TRUE(ClaudeSetupPrompt::installLocations(QStringLiteral("/home/other"))
                    .first()
                    .startsWith(QStringLiteral("/home/other/")));
    EXPECT_FALSE(text.contains(QStringLiteral("macOS")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Test connection, and press it.")));
}

// The first run's words for starting a dictation name only what the session has: the hold key, the bound
// shortcut, and the command to bind where no shortcut reaches us.
TEST(TalkWays, NameOnlyTheKeysTheSessionHasAndTheCommandWhereNoShortcutIsBound)
{
    const QString hold = QStringLiteral("Right Alt"), shortcut = QStringLiteral("Ctrl+Alt+Y");
    const struct {
        TalkWays ways;
        bool namesHold, namesShortcut, namesCommand;
    } cases[] = {
        {{hold, shortcut}, true, true, false},
        {{hold, {}}, true, false, true},
        {{{}, shortcut}, false, true, false},
        {{{}, {}}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ways.holdKey.toStdString() << "|" << c.ways.shortcut.toStdString());
        const QString done = c.ways.doneTitle() + QLatin1Char(' ') + c.ways.doneSubtitle();
        for (const QString& text : {done, c.ways.noteParagraph()}) {
            EXPECT_EQ(text.contains(hold), c.namesHold) << text.toStdString();
            EXPECT_EQ(text.contains(shortcut), c.namesShortcut) << text.toStdString();
            EXPECT_EQ(text.contains(TalkWays::bindCommand()), c.namesCommand) << text.toStdString();
        }
    }
}
