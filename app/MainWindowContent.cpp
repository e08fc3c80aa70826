#include "app/MainWindowContent.h"

namespace tollvane {

MainWindowContent::Kind MainWindowContent::decide(const Inputs& in)
{
    if (in.showOnboarding)
        return Kind::onboarding;
    if (!in.vaultLocked)
        return Kind::browser;
    if (!in.hasVaultRoot)
        return Kind::lockedPlaceholder;
    if (in.rootHasKeyFile)
        return Kind::unlock;
    if (in.rootHasSealedNote)
        return Kind::orphanSealedPlaceholder;
    return Kind::lockedPlaceholder;
}

QString MainWindowContent::toRaw(Kind kind)
{
    switch (kind) {
    case Kind::onboarding:
        return QStringLiteral("onboarding");
    case Kind::unlock:
        return QStringLiteral("unlock");
    case Kind::orphanSealedPlaceholder:
        return QStringLiteral("orphanSealedPlaceholder");
    case Kind::lockedPlaceholder:
        return QStringLiteral("lockedPlaceholder");
    case Kind::browser:
        return QStringLiteral("browser");
    }
    return {};
}

} // namespace tollvane
