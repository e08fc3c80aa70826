#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vaultcrypto {

// The events that may drop the in-memory key.
struct VaultRelockTrigger {
    enum class Kind { idleTick, appWillTerminate, machineWillSleep, screenLocked, screenUnlocked, userRequested };
    Kind kind;
    QDateTime lastActivity; // idle ticks only
    QDateTime now;
    bool operator==(const VaultRelockTrigger&) const = default;

    static VaultRelockTrigger of(Kind kind) { return {kind, {}, {}}; }
    static VaultRelockTrigger idleTick(const QDateTime& lastActivity, const QDateTime& now)
    {
        return {Kind::idleTick, lastActivity, now};
    }
    // The case name; an idle tick with its two dates.
    QString text() const;
};

enum class VaultRelockDecision { relock, ignore };

// The platform notification names the original platform posts, kept as the names of the triggers: the Linux
// layer (platform/session) delivers the same three events from logind and the screen saver.
struct VaultRelockNotification {
    static constexpr char willSleepName[] = "NSWorkspaceWillSleepNotification";
    static constexpr char screenLockedName[] = "com.apple.screenIsLocked";
    static constexpr char screenUnlockedName[] = "com.apple.screenIsUnlocked";
    // Exact, case-sensitive.
    static std::optional<VaultRelockTrigger> trigger(const QString& name);
};

struct VaultRelockPolicy {
    bool relockOnSleep = true;
    bool relockOnScreenLock = true;
    std::optional<double> idleTimeout; // seconds; none: no idle relock
    bool operator==(const VaultRelockPolicy&) const = default;

    static VaultRelockPolicy standard() { return {true, true, std::nullopt}; }
    bool needsIdleTimer() const { return idleTimeout.has_value(); }
};

// The user's choice under "vaultRelockPolicy"; raw values are the case names, in the settings picker's order.
struct VaultRelockPolicyChoice {
    enum class Case { sleepOrScreenLock, idle1Minute, idle10Minutes, idle1Hour, idle24Hours, never };
    static QList<Case> allCases();
    static Case defaultCase() { return Case::sleepOrScreenLock; }
    static QString rawValue(Case choice);
    static VaultRelockPolicy policy(Case choice);
    // Absent or unknown text (the empty one too) is sleepOrScreenLock.
    static Case choice(const std::optional<QString>& raw);
    static VaultRelockPolicy policy(const std::optional<QString>& raw) { return policy(choice(raw)); }
};

struct VaultRelock {
    static VaultRelockDecision decide(const VaultRelockTrigger& trigger, const VaultRelockPolicy& policy, bool isUnlocked);
};

// The lock state that follows a change of vault folder: a key never survives it.
struct VaultRootChangePlan {
    // Standardised paths compared as text: "/a" and "/a/." match, a link and its target do not.
    static bool sameRoot(const std::optional<QString>& a, const std::optional<QString>& b);
    static VaultLockState relockState(bool rootHasKeyFile);
    static VaultLockState decide(const std::optional<QString>& oldRoot, const std::optional<QString>& newRoot,
        bool newRootHasKeyFile, const VaultLockState& current);
    // `activeRootHasKeyFile` is asked only when the key belongs to another folder.
    static VaultLockState effectiveState(const VaultLockState& stored, const std::optional<QString>& boundRoot,
        const std::optional<QString>& activeRoot, const std::function<bool()>& activeRootHasKeyFile);
    static VaultLockState correctedLockState(const VaultLockState& current, bool rootHasKeyFile, bool sealedNotePresent);
};

} // namespace vaultcrypto
