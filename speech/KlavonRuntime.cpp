#include "speech/KlavonRuntime.h"

#include "diagnostics/ErrorReporter.h"
#include "foundation/AppOwned.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "packages/KlavonKit/KlavonMLX/KlavonModel.h"
#include "platform/settings/UserDefaults.h"
#include "speech/KlavonModelController.h"

#include <QPointer>

namespace tollvane {

namespace {
AppOwned<KlavonRuntime> g_sharedRuntime;
}

std::unique_ptr<KlavonRuntime> KlavonRuntime::makeLive()
{
    auto runtime = std::make_unique<KlavonRuntime>(KlavonModelController::shared(), UserDefaults::standard(), [] {
        KlavonInProcessEngine::Options options;
        options.loader = liveLoader(KlavonModelController::shared(), KlavonModelPin::builtIn());
        return KlavonInProcessEngine::create(std::move(options));
    });
    runtime->m_followsStandard = true;
    return runtime;
}

KlavonRuntime& KlavonRuntime::shared()
{
    return g_sharedRuntime.get([] { return makeLive().release(); });
}

void KlavonRuntime::setShared(KlavonRuntime* runtime)
{
    g_sharedRuntime.install(runtime);
}

UserDefaults& KlavonRuntime::defaults() const
{
    return m_followsStandard ? UserDefaults::standard() : m_defaults;
}

KlavonRuntime::KlavonRuntime(KlavonModelController& controller, UserDefaults& defaults,
    std::function<std::shared_ptr<KlavonInProcessEngine>()> engineFactory, std::function<void(const QString&)> log)
    : m_controller(controller)
    , m_defaults(defaults)
    , m_engineFactory(std::move(engineFactory))
    , m_log(log ? std::move(log) : [](const QString& line) { MarrowbeckLog::write(line); })
{
}

KlavonInProcessEngine& KlavonRuntime::engine()
{
    if (!m_engine)
        m_engine = m_engineFactory();
    return *m_engine;
}

TranscriptionEngine KlavonRuntime::activeEngine() const
{
    const auto stored = defaults().string(QString::fromLatin1(TranscriptionEngineToken::preferenceKey));
    if (preferredEngine(stored) == TranscriptionEngine::klavon && m_controller.state() == KlavonModelState::ready)
        return TranscriptionEngine::klavon;
    return TranscriptionEngine::whisper;
}

void KlavonRuntime::bootstrap()
{
    migrateTranscriptionEngine(defaults());
    m_controller.onReady = [this] { prewarmIfChosen(); };
    m_controller.refresh();
    if (m_controller.state() == KlavonModelState::missing)
        m_log(QStringLiteral("klavon: no bundled Klavon-2 model, dictation and meetings use %1")
                  .arg(QString::fromLatin1(TranscriptionEngineToken::whisperDisplayName)));
    m_lastPref = preferredEngine(defaults().string(QString::fromLatin1(TranscriptionEngineToken::preferenceKey)));
    prewarmIfChosen();
    // Every write to the defaults posts on the writer's thread; the choice is followed on the main thread.
    m_observer = NotificationObservation(
        QString::fromLatin1(UserDefaults::didChangeNotification),
        [this](const Notification&) { MainThread::async([this] { prefMayHaveChanged(); }); }, &defaults());
}

void KlavonRuntime::prewarmIfChosen()
{
    if (activeEngine() == TranscriptionEngine::klavon)
        engine().prewarm();
}

void KlavonRuntime::prefMayHaveChanged()
{
    const TranscriptionEngine now
        = preferredEngine(defaults().string(QString::fromLatin1(TranscriptionEngineToken::preferenceKey)));
    if (m_lastPref && *m_lastPref == now)
        return;
    m_lastPref = now;
    if (now == TranscriptionEngine::whisper) {
        engine().unload();
        return;
    }
    prewarmIfChosen();
}

KlavonInProcessEngine::Loader KlavonRuntime::liveLoader(KlavonModelController& controller, const KlavonModelPin& pin)
{
    QPointer<KlavonModelController> guarded(&controller);
    const QString path = controller.layout().containerPath();
    return [guarded, path, pin]() -> Result<KlavonInProcessEngine::TranscribeFn, QString> {
        using R = Result<KlavonInProcessEngine::TranscribeFn, QString>;
        // A file that is not the build the application expects is never loaded.
        if (const auto checked = pin.verify(path); !checked) {
            ErrorReporter::report(ErrorArea::transcription, QStringLiteral("klavon_model_damaged"),
                QStringLiteral("klavon: model at %1 does not match its pin (%2) — using %3")
                    .arg(path, checked.error(), QString::fromLatin1(TranscriptionEngineToken::whisperDisplayName)));
            MainThread::async([guarded] {
                if (guarded)
                    guarded->markDamaged();
            });
            return R::failure(checked.error());
        }
        auto loaded = klavon::KlavonModel::loadSynchronously(path);
        if (!loaded)
            return R::failure(loaded.error().description());
        std::shared_ptr<klavon::KlavonModel> model = loaded.value();
        try {
            model->warmUp();
        } catch (const std::exception& e) {
            return R::failure(QString::fromLocal8Bit(e.what()));
        }
        return R::ok([model](const std::vector<float>& samples) -> Result<QString, QString> {
            try {
                return Result<QString, QString>::ok(model->transcribe(samples));
            } catch (const std::exception& e) {
                return Result<QString, QString>::failure(QString::fromLocal8Bit(e.what()));
            }
        });
    };
}

} // namespace tollvane
