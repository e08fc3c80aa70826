// Apart from ClaudeCleaner.cpp: app/PrefsTypes.h and cleanup's own headers both declare the cleanup enums.
#include "app/Prefs.h"
#include "cleanup/claude/ClaudePathSearch.h"
#include "cleanup/claude/ClaudeWarmSession.h"

namespace tollvane {

void ClaudeWarmSession::preWarmIfNeeded()
{
    if (!Prefs::useClaude() || Prefs::cleanupProvider() != QLatin1String("claude"))
        return;
    const auto path = ClaudePathSearch::resolve(QStringLiteral("warm-session"));
    if (!path)
        return;
    shared().preWarm(*path, QLatin1String(model), QLatin1String(dictationSystemPrompt));
}

} // namespace tollvane
