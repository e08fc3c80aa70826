#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// When the in-memory vault key is dropped: the user's relock choice as a policy, the events that may relock,
// and the decision. Values only.
struct VaultRelockPolicy {
    bool onSleep = true;
    bool onScreenLock = true;
    std::optional<double> idleTimeoutSeconds;

    // "sleepOrScreenLock", "idle1Minute", "idle10Minutes", "idle1Hour", "idle24Hours", "never"; anything else
    // (the empty string too) is "sleepOrScreenLock".
    static VaultRelockPolicy fromChoice(const QString& raw);
    static bool isIdleChoice(const QString& raw);
};

struct VaultRelockTrigger {
    enum class Kind { idleTick, appWillTerminate, machineWillSleep, screenLocked, screenUnlocked, userRequested };
    Kind kind;
    QDateTime lastActivity; // idle ticks only
    QDateTime now;

    static VaultRelockTrigger of(Kind kind) { return {kind, {}, {}}; }
    static VaultRelockTrigger idleTick(const QDateTime& lastActivity, const QDateTime& now)
    {
        return {Kind::idleTick, lastActivity, now};
    }
    // The case name; an idle tick with its two dates.
    QString text() const;
};

struct VaultRelock {
    static bool shouldRelock(const VaultRelockTrigger& trigger, const VaultRelockPolicy& policy, bool isUnlocked);
};

} // namespace tollvane
