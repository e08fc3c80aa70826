#include "dictation/delivery/StopAndProcess.h"

#include "cleanup/CleanupPlan.h"
#include "cleanup/CleanupPostProcess.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/CleanupProviderStatus.h"
#include "cleanup/CleanupRouting.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "cleanup/claude/ClaudeToolPresence.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "diagnostics/TimingLogLines.h"
#include "dictation/CleanupProviderResolution.h"
#include "dictation/EarlyCleanupSession.h"
#include "dictation/recovery/DictationReplay.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "speech/CustomWordMatcher.h"
#include "vault/VaultLocation.h"

#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

namespace tollvane {

namespace {

// The Claude Code tool's run blocks its caller, so each gets a pool thread.
class ClaudeToolCleaner final : public ClaudeDictationCleaner {
public:
    void callAPIRawDetailed(const QString& system, const QString& user, double timeout,
        std::function<void(std::optional<QString>, std::optional<ClaudeCallTimings>)> done) override
    {
        QThreadPool::globalInstance()->start([system, user, timeout, done = std::move(done)] {
            const ClaudeCleaner::RawResult result = ClaudeCleaner::callAPIRawDetailed(system, user, timeout);
            std::optional<ClaudeCallTimings> timings;
            if (result.timings)
                timings = ClaudeCallTimings {result.timings->durationMs, result.timings->durationApiMs,
                    result.timings->cacheCreationInputTokens, result.timings->cacheReadInputTokens};
            done(result.text, timings);
        });
    }
    std::optional<QString> resolveOrNil(const std::optional<QString>& raw) const override
    {
        return ClaudeCleaner::resolveOrNil(raw);
    }
};

qint64 wordCount(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts).size();
}

// What a cleanup gave, on either road.
struct CleanupRun {
    QString text;
    bool fellBack = false;
    bool unreachable = false;
    qint64 windows = 1;
    std::optional<qint64> earlyWindows;
    QString model;
    QString authMode;
    QString provider; // the provider reported for it
    bool notSent = false; // no provider took it (an id nobody knows): nothing was tried, so nothing failed
};

} // namespace

StopAndProcess::StopAndProcess(Services services)
    : m_services(std::move(services))
{
}

std::unique_ptr<ClaudeDictationCleaner> StopAndProcess::claudeToolCleaner()
{
    return std::make_unique<ClaudeToolCleaner>();
}

std::pair<QString, QString> StopAndProcess::earlyLabels(
    const QString& provider, const QString& speechModel, const QString& authModeFallback)
{
    if (provider == QLatin1String("ollama"))
        return {Prefs::ollamaModel(), QStringLiteral("ollama")};
    if (provider == QLatin1String("builtin"))
        return {CleanupRouting::builtinModel, QStringLiteral("builtin")};
    if (provider == QLatin1String("openrouter"))
        return {Prefs::openRouterModel(), QStringLiteral("openrouter")};
    if (provider == QLatin1String("tollvane"))
        return {QStringLiteral("tollvane-api"), QStringLiteral("tollvane")};
    if (provider == QLatin1String("chatgpt"))
        return {QStringLiteral("gpt-5.5"), QStringLiteral("chatgpt")};
    return {speechModel, authModeFallback};
}

bool StopAndProcess::replayLive() const
{
    return m_services.replayLive ? m_services.replayLive() : DictationReplayState::shared().isLive();
}

void StopAndProcess::capture(const AnalyticsEvent& event) const
{
    if (m_services.analytics)
        m_services.analytics(event);
    else
        Analytics::shared().capture(event);
}

void StopAndProcess::stopAndProcess(StoppedCapture& stopped, bool isRecording)
{
    if (!isRecording)
        return;
    stopped.markKeyRelease(QDateTime::currentDateTime());
    MarrowbeckLog::write(QStringLiteral("dictation stop: key release (trigger)"));
    stopped.setRecording(false);
    stopped.setProcessing(true);
    if (DictationFeedback* feedback = m_services.feedback) {
        feedback->setBar(DictationFeedback::BarState::transcribing, QStringLiteral("Transcribing…"));
        feedback->logHudStage(QStringLiteral("transcribing"));
        feedback->setStatus(QStringLiteral("Transcribing…"));
    }
    QPointer<StopAndProcess> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, &stopped] {
            if (self)
                self->process(stopped, QDateTime::currentDateTime());
        },
        Qt::QueuedConnection);
}

bool StopAndProcess::skipCleanup()
{
    if (!m_skipCleanup)
        return false;
    // Moved out first: delivering clears the member, and with it the function that runs.
    std::function<void()> skip = std::move(m_skipCleanup);
    skip();
    return true;
}

void StopAndProcess::processStopped(StoppedCapture& stopped, const QDateTime& finalizeStartedAt)
{
    process(stopped, finalizeStartedAt.isValid() ? finalizeStartedAt : QDateTime::currentDateTime());
}

void StopAndProcess::process(StoppedCapture& stopped, const QDateTime& t0)
{
    QPointer<StopAndProcess> self(this);
    stopped.finalizeTranscript([self, &stopped, t0](StoppedCapture::Finalized finalized) {
        if (self)
            self->transcribed(stopped, t0, finalized);
    });
}

void StopAndProcess::finishEmptyTranscript(StoppedCapture& stopped)
{
    DictationFeedback* feedback = m_services.feedback;
    if (stopped.sessionFacts().microphoneLost) {
        if (feedback) {
            feedback->setStatus(QStringLiteral("The microphone went away before anything was heard."));
            feedback->setBar(DictationFeedback::BarState::attention,
                QStringLiteral("The microphone went away before anything was heard."));
            feedback->logHudStage(QStringLiteral("attention"));
        }
        return;
    }
    if (stopped.noVoiceDetected()) {
        ErrorReporter::report(ErrorArea::dictation, QStringLiteral("no_voice_detected"),
            QStringLiteral("empty transcript, mic amplitude never cleared speechPeak this session"));
        if (feedback)
            feedback->setStatus(QStringLiteral("No voice detected. Check your microphone."));
    } else if (feedback) {
        feedback->setStatus(QStringLiteral("Heard nothing"));
    }
    if (feedback) {
        feedback->setBar(DictationFeedback::BarState::idle, QString());
        feedback->logHudStage(QStringLiteral("idle"));
    }
}

void StopAndProcess::transcribed(
    StoppedCapture& stopped, const QDateTime& t0, const StoppedCapture::Finalized& finalized)
{
    const QString raw = finalized.text;
    const qint64 transcribeMs = wholeMsBetween(t0, QDateTime::currentDateTime());
    const qint64 rawChars = characterCount(raw);
    const qint64 words = wordCount(raw);
    MarrowbeckLog::write(
        QString::asprintf("⏱ transcribe: %.2fs (%d chars)", double(transcribeMs) / 1000.0, int(rawChars)));
    if (!replayLive())
        capture(AnalyticsEvent::dictationTranscribed(transcribeMs, rawChars, words));

    EarlyCleanupSession* early = stopped.earlyCleanup();
    if (rawChars == 0) {
        stopped.discardOrRetainEmptyCapture();
        if (early)
            early->cancelEarlyResults();
        stopped.cancelLocalWarmTask();
        finishEmptyTranscript(stopped);
        stopped.setProcessing(false);
        return;
    }

    const DictationSessionFacts session = stopped.sessionFacts();
    const QString corrected = CustomWordMatcher::correct(raw, session.glossaryTerms);
    if (words > 0)
        UserDefaults::standard().set(
            QString::fromLatin1(PrefsKey::wordsDictatedTotal), Prefs::wordsDictatedTotal() + words);

    const bool toolFound = m_services.claudeToolFound
        ? m_services.claudeToolFound()
        : ClaudeToolPresence::shared().found(QStringLiteral("dictation-metrics"));
    const QString authModeFallback = toolFound ? QStringLiteral("claude-cli") : QStringLiteral("none");
    const QString speechModel = Prefs::model();

    const CleanupProviderGating::Resolution resolution = CleanupProviderResolution::resolve();
    const CleanupIntensity intensity = early && early->intensity() ? *early->intensity() : Prefs::cleanupIntensity();
    CleanupTone tone = CleanupTone::standard;
    if (early && early->tone())
        tone = *early->tone();
    else if (session.captureStartBundleID)
        tone = PerAppCleanupProfile::tone(Prefs::appToneProfiles(), *session.captureStartBundleID);
    const CleanupPlan plan = CleanupPlan::decide(intensity, resolution);
    stopped.cancelLocalWarmTask();

    const bool cleans = plan.shouldClean() && Prefs::useClaude();
    // One rule for the badge and the data: a dictation that is not cleaned sends nothing anywhere, and one that
    // is keeps the badge only when its provider stays on this machine.
    if (DictationFeedback* feedback = m_services.feedback)
        feedback->setLocalBadge(
            feedback->localBadge() && (!cleans || CleanupProviderResolution::actualLocalBadgeShows(resolution)));

    DictationCompletionContext context;
    context.t0 = t0;
    context.transcribeMs = transcribeMs;
    context.rawChars = rawChars;
    context.rawTranscript = raw;
    context.chunkCount = finalized.chunkCount;
    context.intensity = intensity;
    context.tone = tone;
    const CaptureCompletionPlan deliveryPlan
        = CaptureCompletionPlans::decide(session.captureDestination, VaultLocation::root());
    context.plan = deliveryPlan;

    QPointer<StopAndProcess> self(this);
    auto deliver = [self, &stopped, session, deliveryPlan, t0, raw](DictationCompletionContext context) {
        if (!self)
            return;
        const CaptureCompletion::Result result = self->m_services.completion
            ? self->m_services.completion->completeCapture(session, deliveryPlan, context.text, t0, raw,
                context.providerRan, context.fellBack, context.reportedProvider)
            : CaptureCompletion::Result {};
        context.destination = result.destination;
        context.totalMs = result.totalMs;
        if (self->m_services.telemetry)
            self->m_services.telemetry->recordTelemetryAndArchive(context, session);
        stopped.setProcessing(false);
        if (self->m_services.completed)
            self->m_services.completed(context);
    };

    if (!cleans) {
        if (!plan.shouldClean()) {
            context.cleanupSkipReason = QStringLiteral("verbatim");
            context.reportedProvider = Prefs::cleanupProvider();
        } else {
            context.reportedProvider = plan.provider;
        }
        context.text = corrected;
        context.authMode = authModeFallback;
        context.cleanupModel = speechModel;
        deliver(context);
        return;
    }

    if (DictationFeedback* feedback = m_services.feedback) {
        feedback->setBar(DictationFeedback::BarState::cleaning, QStringLiteral("Cleaning up…"));
        feedback->logHudStage(QStringLiteral("cleaning"));
        feedback->setStatus(QStringLiteral("Cleaning up…"));
    }
    const QDateTime cleanupStart = QDateTime::currentDateTime();
    auto boxes = std::make_shared<DictationCleanupAdapters::Boxes>();
    const CleanupCompletions completions = DictationCleanupAdapters::make(m_services.cleanup, intensity, tone, boxes);
    const QDateTime callStart = QDateTime::currentDateTime();

    // The cleanup's end, back on the main thread: timing, post-processing, the log line, delivery.
    // Whichever comes first, the cleanup's answer or the user's Cancel, delivers; the other is dropped.
    auto settled = std::make_shared<bool>(false);
    auto cleaned = [self, boxes, cleanupStart, callStart, context, deliver, settled](CleanupRun run) mutable {
        if (!self || *settled)
            return;
        *settled = true;
        self->m_skipCleanup = nullptr;
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 callMs = wholeMsBetween(callStart, now);
        if (!run.fellBack)
            run.text = CleanupPostProcess::apply(run.text);
        const qint64 cleanMs = wholeMsBetween(cleanupStart, QDateTime::currentDateTime());
        const qint64 preMs = wholeMsBetween(cleanupStart, callStart);
        const qint64 postMs = cleanMs - preMs - callMs;
        const std::optional<TollvaneCleanupTelemetry> cloud = boxes->tollvane.representative();
        MarrowbeckLog::write(
            CleanupSpanTiming::line(preMs, callMs, postMs, cloud ? cloud->totalMs : std::optional<qint64>()));
        if (const std::optional<StageTimings> local = boxes->ollama.representative()) {
            context.cleanLoadMs = local->loadMs;
            context.cleanPromptEvalMs = local->promptEvalMs;
            context.cleanEvalMs = local->evalMs;
        }
        const QString label = CleanupBackendLogLabel::label(run.provider, std::nullopt);
        if (run.notSent) {
            // Not a failure of tidying: none was attempted. The words go in as spoken, with nothing to report.
            MarrowbeckLog::write(
                QStringLiteral("⏱ cleanup (%1): not sent, no provider of that name; raw text delivered").arg(label));
            context.text = run.text;
            context.cleanupSkipReason = QStringLiteral("unknown provider");
            context.reportedProvider = run.provider;
            context.authMode = run.authMode;
            context.cleanupModel = run.model;
            deliver(context);
            return;
        }
        QString outcome
            = run.fellBack ? QStringLiteral("FELL BACK to raw — cleanup call failed") : QStringLiteral("cleaned OK");
        if (run.earlyWindows)
            outcome += QStringLiteral(", %1 window(s) early-cleaned").arg(*run.earlyWindows);
        const QString claudeSuffix = ClaudeCleanupTimingLogLine::enrichmentSuffix(
            boxes->claude.representative().value_or(ClaudeCallTimings {}));
        const QString cloudSuffix = cloud ? cloud->enrichmentSuffix() : QString();
        MarrowbeckLog::write(QStringLiteral("⏱ cleanup (%1): %2s (auth=%3, %4%5%6)")
                                 .arg(label, QString::number(double(cleanMs) / 1000.0, 'f', 2), run.authMode, outcome,
                                     claudeSuffix, cloudSuffix));
        CleanupProviderStatus::shared().report(run.provider, run.unreachable);
        if (!self->replayLive())
            self->capture(AnalyticsEvent::cleanupCompleted(run.provider, cleanMs, run.fellBack));

        context.text = run.text;
        context.cleanMs = cleanMs;
        context.cleanedChars = characterCount(run.text);
        context.cleanWindows = run.windows;
        context.earlyWindows = run.earlyWindows;
        context.fellBack = run.fellBack;
        context.authMode = run.authMode;
        context.cleanupModel = run.model;
        context.providerUnreachable = run.unreachable;
        context.providerRan = true;
        context.reportedProvider = run.provider;
        deliver(context);
    };
    m_skipCleanup = [self, context, deliver, settled, corrected, provider = plan.provider, authModeFallback,
                        speechModel, cleanupStart]() mutable {
        if (!self || *settled)
            return;
        *settled = true;
        self->m_skipCleanup = nullptr;
        MarrowbeckLog::write(QStringLiteral("⏱ cleanup (%1): canceled by the user after %2s, raw text delivered")
                                 .arg(CleanupBackendLogLabel::label(provider, std::nullopt),
                                     QString::number(
                                         double(wholeMsBetween(cleanupStart, QDateTime::currentDateTime())) / 1000.0,
                                         'f', 2)));
        context.text = corrected;
        context.cleanupSkipReason = QStringLiteral("canceled");
        context.reportedProvider = provider;
        context.authMode = authModeFallback;
        context.cleanupModel = speechModel;
        deliver(context);
    };
    auto onMain = [self, cleaned](CleanupRun run) {
        if (self)
            QMetaObject::invokeMethod(
                self, [cleaned, run]() mutable { cleaned(run); }, Qt::QueuedConnection);
    };

    const QString fallbackModel = speechModel;
    auto wholeText = [=] {
        if (early)
            early->cancelEarlyResults();
        CleanupRouting::Request request {
            corrected, session.glossaryTerms, plan.provider, fallbackModel, authModeFallback, intensity, tone};
        CleanupRouting::cleaned(request, completions, [onMain, provider = plan.provider](CleanupRouting::Outcome o) {
            onMain({o.text, o.fellBack, o.unreachable, o.windowCount, std::nullopt, o.model, o.authMode, provider,
                o.notSent});
        });
    };

    if (early && !early->earlyCleanup().frozenWindows.isEmpty()
        && corrected.startsWith(early->earlyCleanup().frozenWindows.join(QString()))) {
        const qint64 frozen = early->earlyCleanup().frozenWindows.size();
        QString provider = plan.provider;
        if (Prefs::localOnlyAI())
            provider = QStringLiteral("builtin");
        else if (const std::optional<CleanupProviderGating::Resolution> fixed = early->resolution())
            if (const auto* run = std::get_if<CleanupProviderGating::Run>(&*fixed))
                provider = run->provider;
        const std::pair<QString, QString> labels = earlyLabels(provider, speechModel, authModeFallback);
        const QString model = labels.first;
        const QString authMode = labels.second;
        early->release(corrected, plan, session.glossaryTerms,
            [onMain, wholeText, frozen, provider, model, authMode](EarlyCleanupSession::Released released) {
                if (!released.usedEarlyResults) {
                    wholeText();
                    return;
                }
                CleanupRun run;
                run.text = released.joined.text;
                run.fellBack = released.joined.fellBack;
                for (const CleanupWindowing::WindowResult& result : released.results)
                    run.unreachable = run.unreachable || std::holds_alternative<CleanupWindowing::Unreachable>(result);
                run.windows = released.windows.size();
                run.earlyWindows = frozen;
                run.model = model;
                run.authMode = authMode;
                run.provider = provider;
                onMain(run);
            });
        return;
    }
    wholeText();
}

} // namespace tollvane
