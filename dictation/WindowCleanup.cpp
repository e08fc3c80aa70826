#include "dictation/WindowCleanup.h"

#include "cleanup/CleanupPrefs.h"

#include <mutex>

namespace tollvane {

void WindowCleanup::job(const QString& provider, const QString& window, const QStringList& glossary,
    CleanupIntensity intensity, CleanupTone tone, const CleanupCompletions& completions,
    std::function<void(CleanupWindowing::WindowResult)> done, CancelFlag cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    if (cancelled()) {
        done(CleanupWindowing::Unreachable {});
        return;
    }
    DictationCleanupPool& pool = DictationCleanupPool::forProvider(provider);
    pool.acquire([=, &pool] {
        if (cancelled() || (cancel && CleanupPrefs::localOnlyAI() && provider != QLatin1String("builtin"))) {
            pool.release();
            done(CleanupWindowing::Unreachable {});
            return;
        }
        CleanupRouting::cleanWindow(provider, window, glossary, intensity, tone, completions,
            [&pool, done](CleanupWindowing::WindowResult result) {
                pool.release();
                done(std::move(result));
            });
    });
}

void WindowCleanup::cleanWindowsThroughPool(const QStringList& windows, const QStringList& glossary,
    const QString& provider, CleanupIntensity intensity, CleanupTone tone, const CleanupCompletions& completions,
    std::function<void(QList<CleanupWindowing::WindowResult>)> done)
{
    if (windows.isEmpty()) {
        done({});
        return;
    }
    struct State {
        std::mutex mutex;
        QList<std::optional<CleanupWindowing::WindowResult>> results;
        qsizetype remaining;
        std::function<void(QList<CleanupWindowing::WindowResult>)> done;
    };
    auto state = std::make_shared<State>();
    state->results.resize(windows.size());
    state->remaining = windows.size();
    state->done = std::move(done);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        job(provider, windows[i], glossary, intensity, tone, completions, [state, i](CleanupWindowing::WindowResult r) {
            {
                std::lock_guard lock(state->mutex);
                state->results[i] = std::move(r);
                if (--state->remaining > 0)
                    return;
            }
            // Sorted by index: the order never depends on which call finished first.
            QList<CleanupWindowing::WindowResult> ordered;
            for (auto& result : state->results)
                ordered.append(std::move(*result));
            state->done(std::move(ordered));
        });
    }
}

} // namespace tollvane
