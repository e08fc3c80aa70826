#include "dictation/CleanupProviderResolution.h"

#include "cleanup/CleanupPrefs.h"
#include "dictation/bar/LocalDictationBadge.h"
#include "platform/settings/UserDefaults.h"
#include "speech/Glossary.h"

#include <QSet>

namespace tollvane {

CleanupProviderGating::Resolution CleanupProviderResolution::resolve()
{
    if (CleanupPrefs::localOnlyAI())
        return CleanupProviderGating::Run {QStringLiteral("builtin")};
    return CleanupProviderGating::Run {CleanupPrefs::cleanupProvider()};
}

bool CleanupProviderResolution::actualLocalBadgeShows(const CleanupProviderGating::Resolution& resolution)
{
    if (!CleanupPrefs::useClaude())
        return true;
    const auto* run = std::get_if<CleanupProviderGating::Run>(&resolution);
    if (!run || run->provider == QLatin1String("builtin"))
        return true;
    if (run->provider == QLatin1String("ollama"))
        return LocalDictationBadge::isLoopbackHost(CleanupPrefs::ollamaBaseURL());
    return false;
}

QStringList CleanupProviderResolution::buildGlossary(const GlossarySources& sources)
{
    QStringList kept;
    QSet<QString> seen;
    const auto admit = [&](const QString& candidate) {
        const QString term = candidate.trimmed();
        if (term.isEmpty() || !Glossary::isSpeakable(term) || seen.contains(term.toLower()))
            return;
        seen.insert(term.toLower());
        kept << term;
    };
    QStringList candidates = Glossary::parseCustom(sources.customTerms);
    for (const QStringList* list : {&sources.people, &sources.projects, &sources.tags})
        candidates += list->mid(0, maxVaultListEntries);
    for (const QString& candidate : candidates) {
        if (kept.size() >= maxUserAndVaultTerms)
            break;
        admit(candidate);
    }
    for (const QString& term : sources.builtinTech)
        admit(term);
    return kept;
}

} // namespace tollvane
