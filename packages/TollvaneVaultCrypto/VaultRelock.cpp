#include "packages/TollvaneVaultCrypto/VaultRelock.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

namespace vaultcrypto {

QString VaultRelockTrigger::text() const
{
    switch (kind) {
    case Kind::idleTick:
        return QStringLiteral("idleTick(lastActivity: %1, now: %2)")
            .arg(lastActivity.toUTC().toString(Qt::ISODate), now.toUTC().toString(Qt::ISODate));
    case Kind::appWillTerminate:
        return QStringLiteral("appWillTerminate");
    case Kind::machineWillSleep:
        return QStringLiteral("machineWillSleep");
    case Kind::screenLocked:
        return QStringLiteral("screenLocked");
    case Kind::screenUnlocked:
        return QStringLiteral("screenUnlocked");
    case Kind::userRequested:
        return QStringLiteral("userRequested");
    }
    return {};
}

std::optional<VaultRelockTrigger> VaultRelockNotification::trigger(const QString& name)
{
    using K = VaultRelockTrigger::Kind;
    if (name == QLatin1String(willSleepName))
        return VaultRelockTrigger::of(K::machineWillSleep);
    if (name == QLatin1String(screenLockedName))
        return VaultRelockTrigger::of(K::screenLocked);
    if (name == QLatin1String(screenUnlockedName))
        return VaultRelockTrigger::of(K::screenUnlocked);
    return std::nullopt;
}

QList<VaultRelockPolicyChoice::Case> VaultRelockPolicyChoice::allCases()
{
    return {Case::sleepOrScreenLock, Case::idle1Minute, Case::idle10Minutes, Case::idle1Hour, Case::idle24Hours,
        Case::never};
}

QString VaultRelockPolicyChoice::rawValue(Case choice)
{
    switch (choice) {
    case Case::sleepOrScreenLock:
        return QStringLiteral("sleepOrScreenLock");
    case Case::idle1Minute:
        return QStringLiteral("idle1Minute");
    case Case::idle10Minutes:
        return QStringLiteral("idle10Minutes");
    case Case::idle1Hour:
        return QStringLiteral("idle1Hour");
    case Case::idle24Hours:
        return QStringLiteral("idle24Hours");
    case Case::never:
        return QStringLiteral("never");
    }
    return {};
}

VaultRelockPolicy VaultRelockPolicyChoice::policy(Case choice)
{
    switch (choice) {
    case Case::sleepOrScreenLock:
        return VaultRelockPolicy::standard();
    case Case::idle1Minute:
        return {false, false, 60};
    case Case::idle10Minutes:
        return {false, false, 600};
    case Case::idle1Hour:
        return {false, false, 3600};
    case Case::idle24Hours:
        return {false, false, 86400};
    case Case::never:
        return {false, false, std::nullopt};
    }
    return VaultRelockPolicy::standard();
}

VaultRelockPolicyChoice::Case VaultRelockPolicyChoice::choice(const std::optional<QString>& raw)
{
    if (raw)
        for (const Case c : allCases())
            if (rawValue(c) == *raw)
                return c;
    return defaultCase();
}

VaultRelockDecision VaultRelock::decide(const VaultRelockTrigger& trigger, const VaultRelockPolicy& policy, bool isUnlocked)
{
    const auto when = [](bool relock) { return relock ? VaultRelockDecision::relock : VaultRelockDecision::ignore; };
    if (!isUnlocked)
        return VaultRelockDecision::ignore;
    switch (trigger.kind) {
    case VaultRelockTrigger::Kind::idleTick: {
        if (!policy.idleTimeout)
            return VaultRelockDecision::ignore;
        const double elapsed = double(trigger.lastActivity.msecsTo(trigger.now)) / 1000.0;
        // A clock moved back is no idle time.
        return when(elapsed >= 0 && elapsed >= *policy.idleTimeout);
    }
    case VaultRelockTrigger::Kind::appWillTerminate:
    case VaultRelockTrigger::Kind::userRequested:
        return VaultRelockDecision::relock;
    case VaultRelockTrigger::Kind::machineWillSleep:
        return when(policy.relockOnSleep);
    case VaultRelockTrigger::Kind::screenLocked:
        return when(policy.relockOnScreenLock);
    case VaultRelockTrigger::Kind::screenUnlocked:
        return VaultRelockDecision::ignore;
    }
    return VaultRelockDecision::ignore;
}

bool VaultRootChangePlan::sameRoot(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return !a && !b;
    return VaultFileSystem::standardized(*a) == VaultFileSystem::standardized(*b);
}

VaultLockState VaultRootChangePlan::relockState(bool rootHasKeyFile)
{
    return rootHasKeyFile ? VaultLockState::locked() : VaultLockState::plaintext();
}

VaultLockState VaultRootChangePlan::decide(const std::optional<QString>& oldRoot,
    const std::optional<QString>& newRoot, bool newRootHasKeyFile, const VaultLockState& current)
{
    return sameRoot(oldRoot, newRoot) ? current : relockState(newRootHasKeyFile);
}

VaultLockState VaultRootChangePlan::effectiveState(const VaultLockState& stored,
    const std::optional<QString>& boundRoot, const std::optional<QString>& activeRoot,
    const std::function<bool()>& activeRootHasKeyFile)
{
    if (!stored.key() || sameRoot(boundRoot, activeRoot))
        return stored;
    return relockState(activeRootHasKeyFile && activeRootHasKeyFile());
}

VaultLockState VaultRootChangePlan::correctedLockState(
    const VaultLockState& current, bool rootHasKeyFile, bool sealedNotePresent)
{
    if (current.kind() == VaultLockState::Case::locked && !rootHasKeyFile && !sealedNotePresent)
        return VaultLockState::plaintext();
    return current;
}

} // namespace vaultcrypto
