#include "cleanup/CleanupProviderCommit.h"

#include "cleanup/CleanupPrefs.h"
#include "foundation/MainThread.h"

namespace tollvane {

namespace {
std::optional<QString> gClaim;
const QString kTollvane = QStringLiteral("tollvane");
} // namespace

CloudCleanupToggle::Write CloudCleanupToggle::turnOn(const QString& currentProvider)
{
    const QString current = currentProvider.trimmed();
    Write write {kTollvane, std::nullopt};
    // Switching on twice must not forget what cloud cleanup replaced.
    if (!current.isEmpty() && current != kTollvane)
        write.previousProvider = current;
    return write;
}

std::optional<QString> ProviderChangeOwnership::claim()
{
    return gClaim;
}

void ProviderChangeOwnership::setClaim(const std::optional<QString>& provider)
{
    gClaim = provider;
}

bool ProviderChangeOwnership::consume(const QString& newValue)
{
    const bool committed = gClaim && *gClaim == newValue;
    gClaim.reset();
    return committed;
}

void ProviderChangeOwnership::invalidateFromArbitraryWriter()
{
    MainThread::async([] { gClaim.reset(); });
}

CleanupProviderCommit::Effects& CleanupProviderCommit::effects()
{
    static Effects hooks;
    return hooks;
}

void CleanupProviderCommit::commit(const QString& provider)
{
    const QString current = CleanupPrefs::cleanupProvider();
    if (provider == kTollvane) {
        const auto write = CloudCleanupToggle::turnOn(current);
        if (write.previousProvider)
            CleanupPrefs::setCloudCleanupPreviousProvider(write.previousProvider);
    }
    ProviderChangeOwnership::setClaim(provider);
    CleanupPrefs::setCleanupProvider(provider);
    apply(provider);
}

void CleanupProviderCommit::apply(const QString& provider)
{
    const Effects& hooks = effects();
    if (hooks.analyticsConfigured && hooks.analyticsConfigured() && hooks.recordEvent)
        hooks.recordEvent(QStringLiteral("cleanup_provider_changed"), provider);
    if (provider != QLatin1String("builtin") && hooks.unloadBuiltinModel)
        hooks.unloadBuiltinModel();
    if (hooks.reapplyCachedHealthSignal)
        hooks.reapplyCachedHealthSignal();
    if (hooks.refreshHealthInBackground)
        hooks.refreshHealthInBackground();
}

} // namespace tollvane
