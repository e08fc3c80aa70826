#include "packages/TollvaneVaultCrypto/VaultRelock.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace vaultcrypto;
using K = VaultRelockTrigger::Kind;

TEST(VaultRelock, EachChoiceRelocksOnItsOwnTriggers)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const auto idle = [&](int seconds) { return VaultRelockTrigger::idleTick(t0, t0.addSecs(seconds)); };
    const struct {
        const char* choice;
        VaultRelockTrigger trigger;
        bool relock;
    } cases[] = {
        {"sleepOrScreenLock", VaultRelockTrigger::of(K::machineWillSleep), true},
        {"sleepOrScreenLock", VaultRelockTrigger::of(K::screenLocked), true},
        {"sleepOrScreenLock", VaultRelockTrigger::of(K::screenUnlocked), false},
        {"sleepOrScreenLock", idle(100000), false},
        {"never", VaultRelockTrigger::of(K::machineWillSleep), false},
        {"never", VaultRelockTrigger::of(K::screenLocked), false},
        {"never", idle(100000), false},
        {"never", VaultRelockTrigger::of(K::userRequested), true},
        {"never", VaultRelockTrigger::of(K::appWillTerminate), true},
        {"idle1Minute", VaultRelockTrigger::of(K::screenLocked), false},
        {"idle1Minute", idle(59), false},
        {"idle1Minute", idle(60), true},
        {"idle1Minute", idle(-5), false}, // a clock that went back
        {"idle10Minutes", idle(599), false},
        {"idle10Minutes", idle(600), true},
        {"idle1Hour", VaultRelockTrigger::of(K::machineWillSleep), false},
        {"idle1Hour", VaultRelockTrigger::of(K::screenUnlocked), false},
        {"idle24Hours", idle(86399), false},
        {"idle24Hours", idle(86400), true},
        {"idle1minute", VaultRelockTrigger::of(K::screenLocked), true}, // misspelt: the default choice
        {"idle1minute", idle(100000), false},
        {"", VaultRelockTrigger::of(K::machineWillSleep), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " " + c.trigger.text().toStdString());
        const auto policy = VaultRelockPolicyChoice::policy(std::optional<QString>(QString::fromLatin1(c.choice)));
        EXPECT_EQ(VaultRelock::decide(c.trigger, policy, true) == VaultRelockDecision::relock, c.relock);
        // Nothing to drop while locked or plain, a request included.
        EXPECT_EQ(VaultRelock::decide(c.trigger, policy, false), VaultRelockDecision::ignore);
    }
}

TEST(VaultRelockPolicyChoice, PickerOrderRawValuesAndTheDefault)
{
    QStringList raws;
    for (const auto c : VaultRelockPolicyChoice::allCases())
        raws << VaultRelockPolicyChoice::rawValue(c);
    EXPECT_EQ(raws.join(QLatin1Char(' ')),
        QStringLiteral("sleepOrScreenLock idle1Minute idle10Minutes idle1Hour idle24Hours never"));
    EXPECT_EQ(VaultRelockPolicyChoice::choice(std::nullopt), VaultRelockPolicyChoice::Case::sleepOrScreenLock);
    EXPECT_EQ(VaultRelockPolicyChoice::policy(std::nullopt), VaultRelockPolicy::standard());
    EXPECT_TRUE(VaultRelockPolicyChoice::policy(VaultRelockPolicyChoice::Case::idle1Hour).needsIdleTimer());
    EXPECT_FALSE(VaultRelockPolicyChoice::policy(VaultRelockPolicyChoice::Case::never).needsIdleTimer());
}

TEST(VaultRelockNotification, MapsThePlatformNamesExactly)
{
    EXPECT_EQ(VaultRelockNotification::trigger(QStringLiteral("NSWorkspaceWillSleepNotification"))->kind,
        K::machineWillSleep);
    EXPECT_EQ(VaultRelockNotification::trigger(QStringLiteral("com.apple.screenIsLocked"))->kind, K::screenLocked);
    EXPECT_EQ(VaultRelockNotification::trigger(QStringLiteral("com.apple.screenIsUnlocked"))->kind, K::screenUnlocked);
    EXPECT_FALSE(VaultRelockNotification::trigger(QStringLiteral("com.apple.ScreenIsLocked")));
}

TEST(VaultRootChangePlan, AKeyNeverSurvivesAChangeOfFolder)
{
    const VaultLockState unlocked = test::unlockedWith(3);
    const auto root = [](const char* p) { return std::optional<QString>(QString::fromLatin1(p)); };
    EXPECT_EQ(VaultRootChangePlan::decide(root("/v/a"), root("/v/b"), true, unlocked), VaultLockState::locked());
    EXPECT_EQ(VaultRootChangePlan::decide(root("/v/a"), root("/v/b"), false, unlocked), VaultLockState::plaintext());
    EXPECT_EQ(VaultRootChangePlan::decide(root("/v/a"), root("/v/a/."), true, unlocked), unlocked);
    EXPECT_EQ(VaultRootChangePlan::decide(std::nullopt, std::nullopt, true, unlocked), unlocked);
    EXPECT_FALSE(VaultRootChangePlan::sameRoot(root("/v/a"), std::nullopt));

    int asked = 0;
    const auto hasKey = [&] {
        ++asked;
        return true;
    };
    EXPECT_EQ(VaultRootChangePlan::effectiveState(unlocked, root("/v/a"), root("/v/a/"), hasKey), unlocked);
    EXPECT_EQ(VaultRootChangePlan::effectiveState(VaultLockState::plaintext(), root("/v/a"), root("/v/b"), hasKey),
        VaultLockState::plaintext());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(VaultRootChangePlan::effectiveState(unlocked, root("/v/a"), root("/v/b"), hasKey), VaultLockState::locked());
    EXPECT_EQ(asked, 1);

    EXPECT_EQ(VaultRootChangePlan::correctedLockState(VaultLockState::locked(), false, false), VaultLockState::plaintext());
    EXPECT_EQ(VaultRootChangePlan::correctedLockState(VaultLockState::locked(), false, true), VaultLockState::locked());
    EXPECT_EQ(VaultRootChangePlan::correctedLockState(unlocked, false, false), unlocked);
    EXPECT_EQ(VaultRootChangePlan::correctedLockState(VaultLockState::plaintext(), false, false),
        VaultLockState::plaintext());
}
