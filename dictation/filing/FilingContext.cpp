#include "dictation/filing/FilingContext.h"

#include "cleanup/CleanupPlan.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/CleanupRouting.h"
#include "cleanup/NoteStructuring.h"
#include "dictation/CleanupProviderResolution.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "services/Prefs.h"
#include "speech/Glossary.h"
#include "vault/VaultIndex.h"
#include "vault/VaultLocation.h"

#include <QDir>

namespace tollvane {

std::optional<QString> FilingContext::currentVaultRoot()
{
    return VaultLocation::root();
}

QStringList FilingContext::glossaryFor(const std::optional<QString>& vaultRoot)
{
    CleanupProviderResolution::GlossarySources sources;
    sources.customTerms = Prefs::customTerms().value_or(QString());
    if (vaultRoot) {
        const auto state = vaultcrypto::VaultCryptoSession::current();
        sources.people = VaultIndex::people(*vaultRoot, {}, state);
        sources.projects = VaultIndex::projects(*vaultRoot);
        sources.tags = VaultIndex::tags(*vaultRoot, state);
    }
    sources.builtinTech = Glossary::builtinTech();
    return CleanupProviderResolution::buildGlossary(sources);
}

FilingContext FilingContext::gather()
{
    FilingContext context;
    context.vaultRoot = currentVaultRoot();
    if (context.vaultRoot) {
        context.titles = VaultIndex::titles(*context.vaultRoot).mid(0, maxTitles);
        context.tags = VaultIndex::tags(*context.vaultRoot, vaultcrypto::VaultCryptoSession::current());
        context.projects = VaultIndex::projects(*context.vaultRoot);
    }
    context.glossary = glossaryFor(context.vaultRoot);
    context.notebooks = NoteStructuring::storedNotebooks();
    return context;
}

std::optional<QString> FilingContext::structuringProvider()
{
    if (!CleanupPrefs::useClaude())
        return std::nullopt;
    const CleanupPlan plan
        = CleanupPlan::decide(CleanupPrefs::cleanupIntensity(), CleanupProviderResolution::resolve());
    if (!plan.shouldClean())
        return std::nullopt;
    return CleanupRouting::routedProvider(plan.provider, CleanupPrefs::localOnlyAI());
}

} // namespace tollvane
