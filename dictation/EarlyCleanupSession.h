#pragma once
#include "cleanup/CleanupPlan.h"
#include "cleanup/CleanupRouting.h"
#include "cleanup/EarlyCleanup.h"
#include "dictation/WindowCleanup.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// Early cleanup of one capture: after each settled chunk it freezes the windows that became stable and starts
// one job per window through the shared pools, while the user is still speaking; at release it cleans only the
// rest and puts both together. The provider resolution, intensity and tone are fixed at the first eligibility
// test of the capture. The dictation controller owns one and uses it on the main thread.
class EarlyCleanupSession {
public:
    struct Released {
        QStringList windows;
        QList<CleanupWindowing::WindowResult> results;
        CleanupWindowing::Rejoined joined;
        bool usedEarlyResults = false;
    };

    explicit EarlyCleanupSession(
        CleanupCompletions completions, std::function<CleanupProviderGating::Resolution()> resolve = {});

    // Capture start: nothing frozen, nothing fixed.
    void reset();

    // After the chunk loop appended a non-empty chunk. `localBadge` can only be turned off here.
    void spawnIfEligible(const QStringList& settledChunks, const QStringList& glossary,
        const std::optional<QString>& bundleID, bool& localBadge);

    void cancelEarlyResults();
    void cancelAndAwaitEarlyResults(std::function<void(QList<CleanupWindowing::WindowResult>)> done);

    // At release, with the corrected transcript and the release's plan: early results are used when the plan
    // cleans and the text starts with the frozen windows; otherwise they are thrown away and `done` gets
    // usedEarlyResults false (the caller then cleans the whole text as usual).
    void release(const QString& text, const CleanupPlan& releasePlan, const QStringList& glossary,
        std::function<void(Released)> done);

    static QStringList releaseSuffixWindows(const QString& text, const QString& provider);

    const EarlyCleanup& earlyCleanup() const { return m_early; }
    std::optional<CleanupProviderGating::Resolution> resolution() const { return m_resolution; }
    std::optional<CleanupIntensity> intensity() const { return m_intensity; }
    std::optional<CleanupTone> tone() const { return m_tone; }
    qsizetype pendingCount() const { return m_tasks.size(); }

private:
    struct Task;
    CleanupCompletions m_completions;
    std::function<CleanupProviderGating::Resolution()> m_resolve;
    EarlyCleanup m_early;
    QList<std::shared_ptr<Task>> m_tasks;
    std::optional<CleanupProviderGating::Resolution> m_resolution;
    std::optional<CleanupIntensity> m_intensity;
    std::optional<CleanupTone> m_tone;
};

} // namespace tollvane
