#include "dictation/delivery/DictationTelemetry.h"

#include "cleanup/CleanupPrefs.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "diagnostics/EvalCaptureLog.h"
#include "diagnostics/MarrowbeckLog.h"
#include "diagnostics/MetricsLog.h"
#include "diagnostics/RunRecord.h"
#include "diagnostics/TraceLog.h"
#include "diagnostics/TraceRecord.h"
#include "dictation/DictationCleanupAdapters.h"
#include "dictation/filing/ConversationArchive.h"
#include "dictation/filing/ConversationKey.h"
#include "dictation/recovery/DictationReplay.h"
#include "dictation/recovery/WAVEncoder.h"
#include "providers/CleanupWarmPolicy.h"
#include "providers/LocalModelRuntime.h"
#include "providers/OllamaProvider.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"

#include <QThreadPool>
#include <QUuid>

namespace tollvane {

QThreadPool& DictationTelemetry::pool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

void DictationTelemetry::waitForBackgroundWork()
{
    pool().waitForDone();
}

DictationTelemetry::DictationTelemetry(Services services)
    : m_services(std::move(services))
{
}

DictationTelemetry::Services DictationTelemetry::standardServices()
{
    Services s;
    s.recordMetrics = [](const RunRecord& record) { MetricsRecorder::record(record, VaultLocation::root()); };
    s.recordEvaluation = [](const EvalCaptureRecord& record) { EvalCaptureRecorder::record(record); };
    s.recordTrace = [](const TraceRecord& record) { return TraceRecorder::record(record); };
    s.recordTraceAudio = [](const QString& id, const QByteArray& wav) { return TraceRecorder::recordAudio(id, wav); };
    s.filingProviders.reprimeLocalCache = &FilingReprimeGate::scheduleCacheReprimeAfterFiling;
    s.replayLive = [] { return DictationReplayState::shared().isLive(); };
    s.disarmReplay = [] { DictationReplayState::shared().disarm(); };
    s.archiveToConversation
        = [](const QString& text, const QString& app, const std::optional<QString>& thread, const QStringList& people) {
              ConversationArchive::archive(text, app, thread, people, ConversationArchive::standardInputs(nullptr));
          };
    return s;
}

QStringList DictationTelemetry::promptVersions(const DictationCompletionContext& context)
{
    if (!context.providerRan)
        return {};
    return ClaudeCleaner::dictationPromptVersions(context.reportedProvider, context.cleanupModel, context.intensity);
}

RunRecord DictationTelemetry::runRecord(const QString& id, const DictationCompletionContext& context)
{
    RunRecord r;
    r.id = id;
    r.startedAt = context.t0.toUTC().toString(Qt::ISODate);
    r.kind = QStringLiteral("dictation");
    r.model = context.cleanupModel;
    r.promptVersions = promptVersions(context);
    r.transcribeMs = context.transcribeMs;
    r.cleanMs = context.cleanMs;
    r.totalMs = context.totalMs;
    r.rawChars = context.rawChars;
    r.cleanedChars = context.cleanedChars;
    r.fellBack = context.fellBack;
    r.authMode = context.authMode;
    r.cleanWindows = context.cleanWindows;
    if (context.chunkCount >= 1)
        r.chunkCount = context.chunkCount;
    r.earlyWindows = context.earlyWindows;
    r.cleanupSkipReason = context.cleanupSkipReason;
    r.cleanLoadMs = context.cleanLoadMs;
    r.cleanPromptEvalMs = context.cleanPromptEvalMs;
    r.cleanEvalMs = context.cleanEvalMs;
    return r;
}

TraceRecord DictationTelemetry::traceRecord(
    const QString& id, const DictationCompletionContext& context, const DictationSessionFacts& session)
{
    const qint64 record = session.recordingStartedAt ? wholeMsBetween(*session.recordingStartedAt, context.t0) : 0;
    const qint64 cleanup = context.cleanMs.value_or(0);
    const qint64 paste = std::max<qint64>(0, context.totalMs - record - context.transcribeMs - cleanup);
    TraceRecord t;
    t.id = id;
    t.startedAt = context.t0.toUTC().toString(Qt::ISODate);
    t.kind = QStringLiteral("dictation");
    t.stages = {{QStringLiteral("record"), record}, {QStringLiteral("transcribe"), context.transcribeMs},
        {QStringLiteral("cleanup"), cleanup}, {QStringLiteral("paste"), paste}};
    t.provider = context.reportedProvider;
    t.model = context.cleanupModel;
    t.promptVersions = promptVersions(context);
    if (context.providerRan) {
        const QString instruction
            = ClaudeCleaner::dictationInstruction(session.glossaryTerms, context.intensity, context.tone);
        if (context.reportedProvider == QLatin1String("claude")) {
            t.systemPrompt = DictationCleanupAdapters::claudeSystemPrompt;
            t.userPrompt = instruction
                + QStringLiteral("\n\nOutput ONLY the resulting text — no preamble, no quotes, no commentary.\n\n")
                + QStringLiteral("<<<TRANSCRIPT>>>\n") + context.rawTranscript + QStringLiteral("\n")
                + QStringLiteral("<<<END TRANSCRIPT>>>");
        } else {
            t.systemPrompt = instruction;
            t.userPrompt = context.rawTranscript;
        }
    }
    t.verbatimTranscript = context.rawTranscript;
    t.cleanedOutput = context.text;
    t.fellBack = context.fellBack;
    t.providerUnreachable = context.providerUnreachable;
    t.promptIsApproximate = context.cleanWindows && *context.cleanWindows > 1;
    t.cleanupSkipReason = context.cleanupSkipReason;
    return t;
}

std::optional<QString> DictationTelemetry::recordTelemetryAndArchive(
    const DictationCompletionContext& context, const DictationSessionFacts& session)
{
    if (m_services.replayLive && m_services.replayLive()) {
        if (m_services.disarmReplay)
            m_services.disarmReplay();
        return std::nullopt;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const RunRecord run = runRecord(id, context);
    if (m_services.recordMetrics)
        pool().start([record = m_services.recordMetrics, run] { record(run); });

    EvalCaptureRecord evaluation;
    evaluation.id = id;
    evaluation.capturedAt = run.startedAt;
    evaluation.kind = QStringLiteral("dictation");
    evaluation.model = context.cleanupModel;
    evaluation.promptVersions = run.promptVersions;
    evaluation.rawTranscript = context.rawTranscript;
    evaluation.cleanedOutput = context.text;
    evaluation.transcribeMs = context.transcribeMs;
    evaluation.cleanMs = context.cleanMs;
    evaluation.totalMs = context.totalMs;
    evaluation.fellBack = context.fellBack;
    if (m_services.recordEvaluation)
        pool().start([record = m_services.recordEvaluation, evaluation] { record(evaluation); });

    if (Prefs::tracingEnabled() && m_services.recordTrace) {
        m_services.recordTrace(traceRecord(id, context, session));
        if (Prefs::tracingAudioEnabled() && m_services.lastCaptureSamples && m_services.recordTraceAudio) {
            const QList<float> samples = m_services.lastCaptureSamples();
            if (!samples.isEmpty()) {
                pool().start([record = m_services.recordTraceAudio, id, samples] {
                    if (const std::optional<QByteArray> wav = WAVEncoder::encode(samples, 16000))
                        record(id, *wav);
                });
            }
        }
    }

    switch (context.plan) {
    case CaptureCompletionPlan::paste:
        if (Prefs::saveToVault() && VaultLocation::root())
            archiveDictation(context.text, context.destination);
        break;
    case CaptureCompletionPlan::archiveToVault:
        VaultFiling::archiveToVault(
            {context.text, std::nullopt, QString(), true},
            [filed = m_services.filed](std::optional<QString> path) {
                if (filed)
                    filed(path);
            },
            m_services.filingProviders);
        break;
    case CaptureCompletionPlan::historyOnlyNoVault:
        break;
    }
    return id;
}

void DictationTelemetry::archiveDictation(const QString& text, const std::optional<DestinationRaw>& destination)
{
    auto filed = m_services.filed;
    if (destination) {
        if (ConversationKey::ownBundleIds().contains(destination->bundleId)) {
            MarrowbeckLog::write(QString::fromUtf8(skipOwnLine));
            if (filed)
                filed(std::nullopt);
            return;
        }
        const auto conversation = m_services.archiveToConversation;
        if (destination->bundleId == QLatin1String("com.tinyspeck.slackmacgap") && conversation) {
            const std::optional<QString> thread = ConversationKey::parseSlack(destination->windowTitle);
            pool().start([conversation, text, thread, filed] {
                conversation(text, QStringLiteral("slack"), thread, {});
                if (filed)
                    filed(std::nullopt);
            });
            return;
        }
        if (destination->bundleId == QLatin1String("com.apple.MobileSMS") && conversation) {
            const ConversationKey::Messages messages = ConversationKey::parseMessages(destination->windowTitle);
            pool().start([conversation, text, messages, filed] {
                conversation(text, QStringLiteral("messages"), messages.thread, messages.people);
                if (filed)
                    filed(std::nullopt);
            });
            return;
        }
    }
    VaultFiling::archiveToVault(
        {text, std::nullopt, QString(), true},
        [filed](std::optional<QString> path) {
            if (filed)
                filed(path);
        },
        m_services.filingProviders);
}

FilingReprimeGate& FilingReprimeGate::shared()
{
    static FilingReprimeGate gate;
    return gate;
}

bool FilingReprimeGate::running() const
{
    std::lock_guard lock(m_lock);
    return m_task.has_value();
}

bool FilingReprimeGate::startIfIdle(Work work)
{
    quint64 number;
    {
        std::lock_guard lock(m_lock);
        if (m_task)
            return false;
        m_cancelledFlag = std::make_shared<std::atomic<bool>>(false);
        number = ++m_next;
        // Recorded before the work can start, so a work that ends at once never leaves a stale task behind.
        m_task = number;
    }
    std::shared_ptr<std::atomic<bool>> flag;
    {
        std::lock_guard lock(m_lock);
        flag = m_cancelledFlag;
    }
    auto isCancelled = [flag] { return flag->load(); };
    auto finished = [this, number] {
        std::lock_guard lock(m_lock);
        if (m_task == number)
            m_task.reset();
    };
    DictationTelemetry::pool().start(
        [work = std::move(work), isCancelled, finished] { work(isCancelled, finished); }, -1);
    return true;
}

void FilingReprimeGate::cancel()
{
    std::lock_guard lock(m_lock);
    m_task.reset();
    if (m_cancelledFlag)
        m_cancelledFlag->store(true);
}

void FilingReprimeGate::scheduleCacheReprimeAfterFiling(const QString& provider, const QStringList& glossary)
{
    if (provider != QLatin1String("ollama") && provider != QLatin1String("builtin"))
        return;
    FilingReprimeGate& gate = shared();
    if (gate.running())
        return;
    const CleanupIntensity intensity = Prefs::cleanupIntensity();
    gate.startIfIdle(
        [provider, glossary, intensity](std::function<bool()> isCancelled, std::function<void()> finished) {
            CleanupWarmPolicy::performWarm(provider, glossary, intensity, CleanupTone::standard, std::move(isCancelled),
                OllamaProvider::shared(), LocalModelRuntime::shared(), std::move(finished));
        });
}

} // namespace tollvane
