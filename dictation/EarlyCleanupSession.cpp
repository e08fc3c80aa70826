#include "dictation/EarlyCleanupSession.h"

#include "cleanup/CleanupPrefs.h"
#include "cleanup/CleanupWindowing.h"
#include "services/Prefs.h"
#include "services/PrefsTypes.h"
#include "dictation/CleanupProviderResolution.h"
#include "packages/KlavonKit/KlavonText/TextCharacters.h"
#include "platform/settings/UserDefaults.h"

#include <mutex>

namespace tollvane {

// One early window job: its cancel flag, and its result once it has one.
struct EarlyCleanupSession::Task {
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::optional<CleanupWindowing::WindowResult> result;
    std::function<void(CleanupWindowing::WindowResult)> waiter;

    void finish(CleanupWindowing::WindowResult value)
    {
        std::function<void(CleanupWindowing::WindowResult)> next;
        {
            std::lock_guard lock(mutex);
            result = value;
            next = std::move(waiter);
        }
        if (next)
            next(std::move(value));
    }
    void await(std::function<void(CleanupWindowing::WindowResult)> done)
    {
        std::unique_lock lock(mutex);
        if (!result) {
            waiter = std::move(done);
            return;
        }
        const auto value = *result;
        lock.unlock();
        done(value);
    }
};

namespace {

CleanupTone appTone(const std::optional<QString>& bundleID)
{
    return PerAppCleanupProfile::tone(Prefs::appToneProfiles(), bundleID.value_or(QString()));
}

} // namespace

EarlyCleanupSession::EarlyCleanupSession(
    CleanupCompletions completions, std::function<CleanupProviderGating::Resolution()> resolve)
    : m_completions(std::move(completions))
    , m_resolve(resolve ? std::move(resolve) : std::function(&CleanupProviderResolution::resolve))
{
}

void EarlyCleanupSession::reset()
{
    cancelEarlyResults();
    m_early = EarlyCleanup {};
    m_resolution.reset();
    m_intensity.reset();
    m_tone.reset();
}

void EarlyCleanupSession::spawnIfEligible(const QStringList& settledChunks, const QStringList& glossary,
    const std::optional<QString>& bundleID, bool& localBadge)
{
    if (!CleanupPrefs::useClaude())
        return;
    CleanupProviderGating::Resolution resolution;
    if (!m_resolution) {
        m_resolution = m_resolve();
        if (const auto* run = std::get_if<CleanupProviderGating::Run>(&*m_resolution))
            m_early = EarlyCleanup {run->provider, {}};
        localBadge = localBadge && CleanupProviderResolution::actualLocalBadgeShows(*m_resolution);
        resolution = *m_resolution;
    } else {
        resolution = *m_resolution;
        // Local-only switched on mid-capture: no more windows for a provider chosen before.
        const auto* run = std::get_if<CleanupProviderGating::Run>(&resolution);
        if (CleanupPrefs::localOnlyAI() && run && run->provider != QLatin1String("builtin"))
            resolution = CleanupProviderGating::RawOnly {QStringLiteral("builtin")};
    }
    if (!m_intensity)
        m_intensity = CleanupPrefs::cleanupIntensity();
    if (!m_tone)
        m_tone = appTone(bundleID);

    const CleanupPlan plan = CleanupPlan::decide(*m_intensity, resolution);
    if (!plan.shouldClean())
        return;
    const QStringList fresh = m_early.freeze(settledChunks);
    for (const QString& window : fresh) {
        auto task = std::make_shared<Task>();
        m_tasks.append(task);
        WindowCleanup::job(
            plan.provider, window, glossary, plan.intensity, *m_tone, m_completions,
            [task](CleanupWindowing::WindowResult result) { task->finish(std::move(result)); }, task->cancel);
    }
}

void EarlyCleanupSession::cancelEarlyResults()
{
    for (const auto& task : m_tasks)
        task->cancel->store(true);
    m_tasks.clear();
}

void EarlyCleanupSession::cancelAndAwaitEarlyResults(std::function<void(QList<CleanupWindowing::WindowResult>)> done)
{
    const auto tasks = m_tasks;
    m_tasks.clear();
    for (const auto& task : tasks)
        task->cancel->store(true);
    struct State {
        std::mutex mutex;
        QList<std::optional<CleanupWindowing::WindowResult>> results;
        qsizetype remaining;
    };
    auto state = std::make_shared<State>();
    state->results.resize(tasks.size());
    state->remaining = tasks.size();
    if (tasks.isEmpty()) {
        done({});
        return;
    }
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        tasks[i]->await([state, i, done](CleanupWindowing::WindowResult result) {
            {
                std::lock_guard lock(state->mutex);
                state->results[i] = std::move(result);
                if (--state->remaining > 0)
                    return;
            }
            QList<CleanupWindowing::WindowResult> ordered;
            for (auto& r : state->results)
                ordered.append(std::move(*r));
            done(std::move(ordered));
        });
    }
}

void EarlyCleanupSession::release(const QString& text, const CleanupPlan& releasePlan, const QStringList& glossary,
    std::function<void(Released)> done)
{
    const QString frozen = m_early.frozenWindows.join(QString());
    const bool use = releasePlan.shouldClean() && CleanupPrefs::useClaude() && !m_early.frozenWindows.isEmpty()
        && text.startsWith(frozen);
    if (!use) {
        cancelEarlyResults();
        done({});
        return;
    }
    QString provider = releasePlan.provider;
    if (CleanupPrefs::localOnlyAI())
        provider = QStringLiteral("builtin");
    else if (m_resolution)
        if (const auto* run = std::get_if<CleanupProviderGating::Run>(&*m_resolution))
            provider = run->provider;
    const QStringList suffixWindows = releaseSuffixWindows(text.mid(frozen.size()), provider);
    const QStringList frozenWindows = m_early.frozenWindows;
    const CleanupTone tone = m_tone.value_or(CleanupTone::standard);
    // The suffix queues behind early windows that still hold or await slots; the early results are collected
    // after it, so a job still waiting for a slot then is cancelled and keeps its raw text.
    WindowCleanup::cleanWindowsThroughPool(suffixWindows, glossary, provider, releasePlan.intensity, tone,
        m_completions,
        [this, frozenWindows, suffixWindows, provider, done](QList<CleanupWindowing::WindowResult> suffix) {
            cancelAndAwaitEarlyResults([=](QList<CleanupWindowing::WindowResult> early) {
                Released released;
                released.windows = frozenWindows + suffixWindows;
                released.results = early + suffix;
                released.joined = CleanupRouting::isLocal(provider)
                    ? CleanupWindowing::rejoinWithParagraphBreaks(released.windows, released.results)
                    : CleanupWindowing::rejoin(released.windows, released.results);
                released.usedEarlyResults = true;
                done(released);
            });
        });
}

QStringList EarlyCleanupSession::releaseSuffixWindows(const QString& text, const QString& provider)
{
    if (text.isEmpty())
        return {};
    const auto sizes = CleanupWindowing::sizes(provider);
    return CleanupWindowing::windows(text, sizes.target, sizes.threshold, sizes.hardCutThreshold);
}

} // namespace tollvane
