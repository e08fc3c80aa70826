#include "dictation/DictationHealthProbes.h"

#include "cleanup/CleanupHealthProbe.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <future>
#include <memory>

namespace tollvane {

namespace {

// The probe's sample goes through the provider as a one-window cleanup would; any answer counts.
const QString kProbeSystem = QStringLiteral("Return the user's text exactly as given.");

using Call = std::function<void(TextCompletion done)>;

// Runs `call` on the main thread and waits here for its answer; nothing when none came in time.
std::optional<QString> waitForAnswer(const Call& call, std::chrono::milliseconds limit)
{
    auto promise = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> answer = promise->get_future();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        qApp,
        [call, promise, answered] {
            call([promise, answered](std::optional<QString> text) {
                if (!answered->exchange(true))
                    promise->set_value(std::move(text));
            });
        },
        Qt::QueuedConnection);
    if (answer.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

void installComplete(const char* key, const CleanupCompletions::Complete& complete, std::chrono::milliseconds limit)
{
    if (!complete)
        return;
    CleanupHealthProbe::setCompletion(QString::fromLatin1(key), [complete, limit](const QString& raw) {
        return waitForAnswer(
            [complete, raw](TextCompletion done) { complete(kProbeSystem, raw, std::move(done)); }, limit);
    });
}

} // namespace

void DictationHealthProbes::install(const DictationCleanupServices& services, std::chrono::milliseconds limit)
{
    const CleanupCompletions completions = DictationCleanupAdapters::make(services, CleanupIntensity::standard,
        CleanupTone::standard, std::make_shared<DictationCleanupAdapters::Boxes>());
    installComplete("ollama", completions.ollamaComplete, limit);
    installComplete("builtin", completions.builtinComplete, limit);
    installComplete("openrouter", completions.openRouterComplete, limit);
    installComplete("chatgpt", completions.codexComplete, limit);
    if (const CleanupCompletions::Clean clean = completions.tollvaneClean) {
        CleanupHealthProbe::setCompletion(QStringLiteral("tollvane"), [clean, limit](const QString& raw) {
            return waitForAnswer([clean, raw](TextCompletion done) { clean(raw, {}, std::move(done)); }, limit);
        });
    }
}

} // namespace tollvane
