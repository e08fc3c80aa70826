#include "app/VaultRelock.h"

namespace tollvane {

namespace {

std::optional<double> idleSeconds(const QString& raw)
{
    if (raw == QLatin1String("idle1Minute"))
        return 60;
    if (raw == QLatin1String("idle10Minutes"))
        return 600;
    if (raw == QLatin1String("idle1Hour"))
        return 3600;
    if (raw == QLatin1String("idle24Hours"))
        return 86400;
    return std::nullopt;
}

} // namespace

VaultRelockPolicy VaultRelockPolicy::fromChoice(const QString& raw)
{
    if (const auto idle = idleSeconds(raw))
        return {false, false, idle};
    if (raw == QLatin1String("never"))
        return {false, false, std::nullopt};
    return {true, true, std::nullopt};
}

bool VaultRelockPolicy::isIdleChoice(const QString& raw)
{
    return idleSeconds(raw).has_value();
}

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

bool VaultRelock::shouldRelock(const VaultRelockTrigger& trigger, const VaultRelockPolicy& policy, bool isUnlocked)
{
    if (!isUnlocked)
        return false;
    switch (trigger.kind) {
    case VaultRelockTrigger::Kind::idleTick: {
        if (!policy.idleTimeoutSeconds)
            return false;
        const double idle = double(trigger.lastActivity.msecsTo(trigger.now)) / 1000.0;
        return idle >= 0 && idle >= *policy.idleTimeoutSeconds;
    }
    case VaultRelockTrigger::Kind::appWillTerminate:
    case VaultRelockTrigger::Kind::userRequested:
        return true;
    case VaultRelockTrigger::Kind::machineWillSleep:
        return policy.onSleep;
    case VaultRelockTrigger::Kind::screenLocked:
        return policy.onScreenLock;
    case VaultRelockTrigger::Kind::screenUnlocked:
        return false;
    }
    return false;
}

} // namespace tollvane
