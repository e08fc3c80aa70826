#include "cleanup/EarlyCleanup.h"

#include "cleanup/CleanupRouting.h"
#include "cleanup/CleanupWindowing.h"
#include "packages/KlavonKit/KlavonText/TextCharacters.h"
#include "speech/TranscriptSanitizer.h"

namespace tollvane {

QString EarlyCleanup::joinCollapsingWhitespace(const QStringList& chunks)
{
    QStringList kept;
    for (const QString& chunk : chunks) {
        const QString trimmed = chunk.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept.join(u' ');
}

QStringList EarlyCleanup::freeze(const QStringList& settledChunks)
{
    const klavon::TextCharacters text(TranscriptSanitizer::clean(joinCollapsingWhitespace(settledChunks)));
    const qsizetype n = text.count();
    const bool local = CleanupRouting::isLocal(provider);
    if (local ? n < 1351 : n <= 2700)
        return {};
    // The tail may still change with the next chunk, so it is never frozen.
    const qsizetype tail = local ? 600 : 900;
    const QString candidate = text.mid(0, n - tail);
    // Early cleanup uses the plain sizes for every cloud provider, "claude" included.
    const auto sizes = local ? CleanupWindowing::localSizes : CleanupWindowing::defaultSizes;
    if (klavon::TextCharacters::countOf(candidate) <= sizes.threshold)
        return {};
    QStringList windows = CleanupWindowing::windows(candidate, sizes.target, sizes.threshold, sizes.hardCutThreshold);
    if (windows.size() < 2)
        return {};
    // The last window may still grow into the held-back tail.
    windows.removeLast();
    if (windows.size() < frozenWindows.size())
        return {};
    for (qsizetype i = 0; i < frozenWindows.size(); ++i) {
        if (windows[i] != frozenWindows[i])
            return {};
    }
    const QStringList fresh = windows.mid(frozenWindows.size());
    frozenWindows += fresh;
    return fresh;
}

} // namespace tollvane
