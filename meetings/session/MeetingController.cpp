#include "meetings/session/MeetingController.h"
#include "meetings/session/MeetingTemplateSwapPlan.h"

#include "meetings/session/MeetingControllerFigures.h"
#include "meetings/session/MeetingTranscript.h"

#include "design/L10n.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/controller/DictationController.h"
#include "foundation/OffMainThread.h"
#include "meetings/calendar/CalendarProbe.h"
#include "meetings/recorder/MeetingModelChoice.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "speech/Glossary.h"
#include "speech/KlavonModelController.h"
#include "speech/KlavonRuntime.h"
#include "speech/Transcriber.h"
#include "speech/TranscriptionEngine.h"

#include <QUuid>
#include <charconv>

namespace tollvane {

namespace {

// The user's calendar: the event going on at the call's start, when the calendar connection is on.
std::shared_ptr<const CalendarEventSnapshot> calendarEventAt(const QDateTime& callStart, const QDateTime& now)
{
    const std::optional<CalendarEventSnapshot> event = CalendarProbe::match(callStart, now);
    return event ? std::make_shared<const CalendarEventSnapshot>(*event) : nullptr;
}

MeetingController* g_shared = nullptr;

QString indicatorText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingIndicator"), QString::fromUtf8(english));
}

bool isCapturing(MeetingState state)
{
    return state == MeetingState::recording || state == MeetingState::paused;
}

} // namespace

QString CallSourceSlug::of(const std::optional<CallSource>& source)
{
    if (!source)
        return QStringLiteral("marrowbeck");
    switch (*source) {
    case CallSource::slackHuddle:
        return QStringLiteral("slack-huddle");
    case CallSource::teams:
        return QStringLiteral("microsoft-teams");
    case CallSource::googleMeet:
        return QStringLiteral("google-meet");
    case CallSource::zoom:
        return QStringLiteral("zoom");
    case CallSource::discordCall:
        return QStringLiteral("discord");
    case CallSource::zoomWeb:
        return QStringLiteral("zoom-web");
    case CallSource::slackWeb:
        return QStringLiteral("slack-huddle-web");
    case CallSource::discordWeb:
        return QStringLiteral("discord-web");
    }
    return QStringLiteral("marrowbeck");
}

MeetingController::MeetingController(MeetingRecorder& recorder, QObject* parent)
    : MeetingController(recorder, Hooks {}, parent)
{
}

MeetingController::MeetingController(MeetingRecorder& recorder, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_recorder(recorder)
    , m_hooks(std::move(hooks))
    , m_recorderQueue(std::make_unique<SerialQueue>(QStringLiteral("com.omberlyn.tollvane.meetingController")))
{
    m_pollTimer.setInterval(healthPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &MeetingController::healthPollTick);
    connect(&m_recorder, &MeetingRecorder::standInDecoded, this, &MeetingController::standInDecoded,
        Qt::QueuedConnection);
}

MeetingController::~MeetingController()
{
    if (g_shared == this)
        g_shared = nullptr;
    // Recorder calls in flight finish before the recorder can go; their answers find no controller.
    m_recorderQueue.reset();
}

MeetingController* MeetingController::shared()
{
    return g_shared;
}

void MeetingController::setShared(MeetingController* controller)
{
    g_shared = controller;
}

void MeetingController::log(const QString& line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
    else
        MarrowbeckLog::write(line);
}

QDateTime MeetingController::now() const
{
    return m_hooks.now ? m_hooks.now() : QDateTime::currentDateTimeUtc();
}

// --- Published fields.

void MeetingController::setIdleNudgeShowing(bool showing)
{
    if (m_idleNudgeShowing == showing)
        return;
    m_idleNudgeShowing = showing;
    emit idleNudgeShowingChanged(showing);
}

void MeetingController::setIdleAutoPaused(bool autoPaused)
{
    if (m_idleAutoPaused == autoPaused)
        return;
    m_idleAutoPaused = autoPaused;
    emit idleAutoPausedChanged(autoPaused);
}

void MeetingController::setActiveTemplateID(const std::optional<QString>& id)
{
    if (m_activeTemplateID == id)
        return;
    m_activeTemplateID = id;
    emit activeTemplateIDChanged();
}

void MeetingController::setInputDeviceOverrideField(const std::optional<quint32>& id)
{
    if (m_inputDeviceOverride == id)
        return;
    m_inputDeviceOverride = id;
    emit inputDeviceOverrideChanged();
}

void MeetingController::setLastMeetingTranscript(const QString& transcript)
{
    if (m_lastMeetingTranscript == transcript)
        return;
    m_lastMeetingTranscript = transcript;
    emit lastMeetingTranscriptChanged();
}

void MeetingController::setLastMeetingNoteURL(const std::optional<QUrl>& url)
{
    if (m_lastMeetingNoteURL == url)
        return;
    m_lastMeetingNoteURL = url;
    emit lastMeetingNoteURLChanged();
}

void MeetingController::setPolishingTranscript(bool polishing)
{
    if (m_polishingTranscript == polishing)
        return;
    m_polishingTranscript = polishing;
    emit polishingTranscriptChanged(polishing);
}

// --- State.

bool MeetingController::advance(MeetingEvent event)
{
    const std::optional<MeetingState> next = MeetingSession::transition(m_state, event);
    if (!next)
        return false;
    m_state = *next;
    emit stateChanged(m_state);
    presentCompanionIfEnabled();
    if (*next == MeetingState::idle && m_pendingStart) {
        const PendingStart queued = *m_pendingStart;
        m_pendingStart.reset();
        log(QStringLiteral("meeting: starting the queued meeting now that the previous one ended"));
        startWithCapturedAppContext(queued.source, queued.surface, queued.mode, queued.appContext);
    }
    return true;
}

void MeetingController::presentCompanionIfEnabled()
{
    switch (m_state) {
    case MeetingState::recording:
    case MeetingState::paused:
    case MeetingState::transcribing:
    case MeetingState::structuring:
    case MeetingState::saved:
        emit companionPresentationChanged(true);
        break;
    case MeetingState::failed:
        emit companionPresentationChanged(false);
        break;
    case MeetingState::idle:
        break;
    }
}

void MeetingController::hideIndicator()
{
    emit indicatorVisibilityChanged(false);
}

void MeetingController::updateIndicatorPhase()
{
    if (m_state == MeetingState::transcribing)
        emit indicatorProcessing(indicatorText("meeting_indicator.transcribing", "Finishing transcription…"));
    else if (m_state == MeetingState::structuring)
        emit indicatorProcessing(indicatorText("meeting_indicator.structuring", "Writing your meeting note…"));
}

// --- Start.

void MeetingController::toggle(ConsentSurface surface)
{
    if (m_state == MeetingState::recording)
        stop();
    else
        start(std::nullopt, surface, MeetingCaptureMode::call);
}

void MeetingController::start(const std::optional<CallSource>& source, ConsentSurface surface, MeetingCaptureMode mode)
{
    // The context is taken at the trigger, before any alert puts this application in front.
    const std::optional<MeetingAppContext> context
        = m_hooks.probeAppContext ? m_hooks.probeAppContext(source) : std::nullopt;
    startWithCapturedAppContext(source, surface, mode, context);
}

void MeetingController::startWithCapturedAppContext(const std::optional<CallSource>& source, ConsentSurface surface,
    MeetingCaptureMode mode, const std::optional<MeetingAppContext>& capturedContext)
{
    // 1. One capture at a time: ending the running one is the user's call.
    if (MeetingSession::isActive(m_state)) {
        log(QStringLiteral("meeting: start refused, a capture is already active"));
        const bool confirmed = m_hooks.confirmEndCurrentAndStartNew && m_hooks.confirmEndCurrentAndStartNew();
        if (!confirmed) {
            log(QStringLiteral("meeting: end-and-start-new cancelled — current capture left running"));
            return;
        }
        log(QStringLiteral("meeting: ending the current capture to start a new one"));
        // The alert waited in an event loop of its own: the capture may have ended meanwhile, and a start queued
        // behind an idle controller would never fire.
        if (MeetingSession::isActive(m_state)) {
            m_pendingStart = PendingStart {source, surface, mode, capturedContext};
            log(QStringLiteral("meeting: queued a start to fire once the current capture reaches idle"));
            stop();
            return;
        }
    }

    // 2. and 3. Consent, recorded under an id of this decision only.
    const QString consentSessionID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::optional<QString> chosenTemplate;
    if (!source) {
        const MeetingStartChoice choice = m_hooks.confirmManualStart
            ? m_hooks.confirmManualStart(MeetingConsentRequest {surface, mode, consentSessionID, m_activeTemplateID})
            : MeetingStartChoice {};
        if (!choice.proceed) {
            log(QStringLiteral("meeting: consent cancelled — capture not started"));
            return;
        }
        chosenTemplate = choice.templateID;
    } else {
        UserDefaults::standard().set(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice), true);
        if (m_hooks.recordConsent)
            m_hooks.recordConsent(surface, consentSessionID, true);
        else
            ConsentEvidenceLog().append(ConsentEvidenceRecord::make(consentSessionID, surface, true));
    }

    // 5. and 6. The consent alert ran an event loop of its own, in which a detected call may have started a
    // capture: this start's source, mode, template and device pin are applied only once the start is accepted, so
    // a refused start leaves the running capture as it is.
    if (m_state == MeetingState::saved || m_state == MeetingState::failed)
        advance(MeetingEvent::reset);
    if (!MeetingSession::transition(m_state, MeetingEvent::start))
        return;
    // 4.
    m_activeSource = source;
    m_activeMode = mode;
    setInputDeviceOverrideField(std::nullopt);
    if (!source)
        setActiveTemplateID(chosenTemplate);
    advance(MeetingEvent::start);

    // 7.
    if (onCaptureStarted)
        onCaptureStarted(source);

    // 8. A context of this application's own window says nothing about the meeting.
    const bool ownWindow
        = capturedContext && !m_hooks.selfBundleID.isEmpty() && m_hooks.selfBundleID == capturedContext->bundleID;
    m_activeAppContext = ownWindow ? std::nullopt : capturedContext;
    const bool windowKept = m_activeAppContext && m_activeAppContext->windowTitle;
    log(QStringLiteral("meeting: app context captured (app=%1, window=%2%3")
            .arg(m_activeAppContext ? m_activeAppContext->appName : QStringLiteral("unknown"),
                windowKept ? QStringLiteral("present") : QStringLiteral("absent"),
                ownWindow ? QStringLiteral(", reason=self)") : QStringLiteral(")")));

    // 9. to 11.
    const QDateTime startedAt = now();
    matchCalendarEventLater(startedAt);
    Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::meetingCaptureStarted));
    const std::optional<QString> carried = decideContinuation(source);

    // 12. and 13.
    emit indicatorProcessing(indicatorText("meeting_indicator.loading_model", "Loading speech model…"));
    emit indicatorVisibilityChanged(true);
    runCaptureTask(source, mode, carried);
}

void MeetingController::matchCalendarEventLater(const QDateTime& startedAt)
{
    // A feed is parsed and its rules expanded here, which takes seconds for a large one: never on the main thread,
    // and the capture does not wait for it.
    m_activeCalendarEvent.reset();
    m_calendarGeneration.bump();
    const qint64 token = m_calendarGeneration.current;
    using Match = std::shared_ptr<const CalendarEventSnapshot>;
    std::function<Match(const QDateTime&, const QDateTime&)> match
        = m_hooks.matchCalendarEvent ? m_hooks.matchCalendarEvent : &calendarEventAt;
    OffMainThread::onPool<Match>(
        this, [match, startedAt] { return match(startedAt, startedAt); },
        [this, token](Match event) {
            if (m_calendarGeneration.isCurrent(token))
                m_activeCalendarEvent = std::move(event);
        });
}

std::optional<QString> MeetingController::decideContinuation(const std::optional<CallSource>& source)
{
    const std::optional<QUrl> callURL = source && m_hooks.callURL ? m_hooks.callURL(source) : std::nullopt;
    const std::optional<QString> identity = MeetingContinuation::identity(callURL,
        m_activeAppContext ? std::optional<QString>(m_activeAppContext->bundleID) : std::nullopt,
        m_activeAppContext ? m_activeAppContext->windowTitle : std::nullopt);
    m_activeCallIdentity = identity;
    const QDateTime at = now();
    const bool continues = MeetingContinuation::continues(m_lastContinuationRecord, identity, at);
    m_activeContinuation = continues ? m_lastContinuationRecord : std::nullopt;
    m_activeCarriedPad.reset();
    log(QStringLiteral("meeting: %1 (identity=%2)")
            .arg(continues ? QStringLiteral("continues the first note") : QStringLiteral("new note"),
                identity ? QStringLiteral("present") : QStringLiteral("none")));
    return MeetingContinuation::padToCarry(m_lastContinuationRecord, identity, at);
}

MeetingController::SpeechChoice MeetingController::defaultSpeechChoice() const
{
    const MeetingModelChoice::Choice choice = MeetingModelChoice::resolve(
        Prefs::meetingModel(), Prefs::model(), WhisperModelInstall::current(), MeetingModelChoice::catalogRank());
    log(MeetingModelChoice::logLine(choice));
    const std::optional<QString> stored
        = UserDefaults::standard().string(QLatin1String(TranscriptionEngineToken::preferenceKey));
    const bool usesKlavon = preferredEngine(stored) == TranscriptionEngine::klavon
        && KlavonModelController::shared().state() == KlavonModelState::ready;
    log(MeetingEngineChoice::logLine({usesKlavon, choice.model}));
    return {choice.model, usesKlavon};
}

void MeetingController::runCaptureTask(
    const std::optional<CallSource>& source, MeetingCaptureMode mode, const std::optional<QString>& carried)
{
    m_recordingStartedAt = now();
    m_captureSegmentStartedAt = m_recordingStartedAt;
    setLastMeetingTranscript(QString());
    setLastMeetingNoteURL(std::nullopt);
    // Only a capture started by hand can run on with nobody in it: call detection ends a call's capture.
    if (!source)
        m_idlePlan = MeetingIdlePlan(*m_recordingStartedAt);
    else
        m_idlePlan.reset();
    setIdleNudgeShowing(false);
    setIdleAutoPaused(false);

    const SpeechChoice speech = m_hooks.chooseSpeech ? m_hooks.chooseSpeech() : defaultSpeechChoice();
    const QString slug = CallSourceSlug::of(source);
    MeetingRecorder* recorder = &m_recorder;
    std::function<void(const SpeechChoice&)> applySpeech = m_hooks.applySpeech;
    m_captureGeneration.bump();
    const qint64 token = m_captureGeneration.current;
    struct Started {
        std::optional<QString> error;
        QString sessionID;
    };
    onRecorderQueue<Started>(
        [recorder, slug, source, speech, mode, applySpeech] {
            recorder->setSourceSlug(slug);
            recorder->setCallSource(source);
            if (applySpeech)
                applySpeech(speech);
            else
                recorder->setEngine(speech.usesKlavon ? TranscriptionEngine::klavon : TranscriptionEngine::whisper,
                    speech.usesKlavon ? &KlavonRuntime::shared().engine() : nullptr);
            Started started;
            started.error = recorder->start(speech.model, mode);
            started.sessionID = recorder->sessionID();
            return started;
        },
        [this, token, source, mode, carried](Started started) {
            // A stop that came while the model loaded owns the capture from there.
            if (!m_captureGeneration.isCurrent(token))
                return;
            captureStartReturned(started.error, started.sessionID, source, mode, carried);
        });
}

void MeetingController::captureStartReturned(const std::optional<QString>& error, const QString& sessionID,
    const std::optional<CallSource>& source, MeetingCaptureMode mode, const std::optional<QString>& carried)
{
    if (error && *error == QLatin1String(MeetingRecorder::startAborted)) {
        log(QStringLiteral("meeting: start aborted (stop arrived while the model was loading)"));
        return;
    }
    if (error) {
        failStart(QStringLiteral("start_failed"), QStringLiteral("meeting: start FAILED ") + *error,
            QStringLiteral("start_failed"), *error);
        emit captureStartFailed(*error);
        return;
    }
    m_sessionID = sessionID;
    emit indicatorRecording(source);
    beginScratchPad(carried);
    m_themHealthSession = {};
    startMicHealthPoll();
    if (mode == MeetingCaptureMode::call && !m_recorder.systemLaneRunning())
        log(QStringLiteral("meeting: them-lane unavailable (mic only)"));
    log(QStringLiteral("meeting: recording…"));
    emit captureStarted();

    std::function<QStringList()> build = m_hooks.buildGlossary;
    OffMainThread::onPool<QStringList>(
        this, [build] { return build ? build() : DictationController::standardGlossary(); },
        [this](QStringList glossary) {
            m_meetingGlossary = glossary;
            const QString prompt = Prefs::biasTranscription() ? Glossary::whisperPrompt(glossary, 24) : QString();
            if (m_hooks.setGlossaryPrompt)
                m_hooks.setGlossaryPrompt(prompt);
            else
                Transcriber::shared().setGlossaryPrompt(prompt);
        });
}

void MeetingController::beginScratchPad(const std::optional<QString>& carried)
{
    if (!m_activeContinuation) {
        if (m_hooks.beginScratchPad)
            m_hooks.beginScratchPad(m_sessionID, std::nullopt, false);
        // Text already in the pad is never extended at the start.
        seedTemplateSkeleton(std::nullopt, loadedTemplates(), false);
        return;
    }
    m_activeCarriedPad = carried ? carried : std::optional<QString>(m_activeContinuation->padText);
    if (m_hooks.beginScratchPad)
        m_hooks.beginScratchPad(m_activeContinuation->sessionID, m_activeCarriedPad, true);
}

void MeetingController::failStart(
    const QString& code, const QString& message, const QString& reason, const std::optional<QString>& shownReason)
{
    ErrorReporter::report(ErrorArea::meeting, code, message);
    Analytics::shared().capture(AnalyticsEvent::meetingCaptureFailed(reason));
    advance(MeetingEvent::fail);
    stopMicHealthPoll();
    // The indicator showed the start: it says why the start failed, in place of the loading face.
    if (shownReason)
        emit indicatorStartFailed(*shownReason);
    else
        hideIndicator();
    advance(MeetingEvent::reset);
}

// --- Pause and resume.

void MeetingController::pause()
{
    applyPauseSteps();
}

void MeetingController::applyPauseSteps()
{
    if (!advance(MeetingEvent::pause))
        return;
    // At the click, not once the recorder's queue gets to the pause: a decode may hold it for seconds.
    m_recorder.closeInputs();
    stopMicHealthPoll();
    MeetingRecorder* recorder = &m_recorder;
    onRecorderQueue<bool>(
        [recorder] {
            recorder->pause();
            return true;
        },
        [this](bool) { log(QStringLiteral("meeting: paused")); });
}

void MeetingController::resume()
{
    if (m_state == MeetingState::paused) {
        const bool dictating = m_hooks.dictationInFlight
            ? m_hooks.dictationInFlight()
            : (DictationController::shared().isRecording() || DictationController::shared().processing());
        if (dictating) {
            log(QStringLiteral("meeting: resume refused, a dictation is in flight"));
            emit indicatorNotice(indicatorText(
                "meeting_indicator.resume_blocked_dictation", "Finish dictating first, then resume the meeting."));
            return;
        }
    }
    if (!advance(MeetingEvent::resume))
        return;
    // At the click, as Pause closes them at its click: the pause's decode may hold the recorder's queue for long.
    m_recorder.reopenInputs();
    m_captureSegmentStartedAt = now();
    MeetingRecorder* recorder = &m_recorder;
    const qint64 token = m_captureGeneration.current;
    struct Resumed {
        std::optional<QString> error;
        int meaningful = 0;
    };
    onRecorderQueue<Resumed>(
        [recorder] {
            Resumed resumed;
            resumed.error = recorder->resume();
            if (!resumed.error) {
                QStringList texts;
                for (const TranscriptSegment& segment : recorder->segments())
                    texts.append(segment.text);
                resumed.meaningful = MeetingIdlePlan::meaningfulCount(texts);
            }
            return resumed;
        },
        [this, token](Resumed resumed) {
            if (!m_captureGeneration.isCurrent(token) || m_state != MeetingState::recording)
                return;
            if (resumed.error) {
                ErrorReporter::report(ErrorArea::meeting, QStringLiteral("resume_failed"),
                    QStringLiteral("meeting: resume FAILED ") + *resumed.error);
                Analytics::shared().capture(AnalyticsEvent::meetingCaptureFailed(QStringLiteral("resume_failed")));
                // The indicator goes before the failure puts the companion away, or it would come back for it.
                hideIndicator();
                advance(MeetingEvent::fail);
                advance(MeetingEvent::reset);
                return;
            }
            if (m_idlePlan)
                m_idlePlan->rearm(now(), resumed.meaningful);
            if (m_idleAutoPaused) {
                log(QStringLiteral("meeting: idle auto-pause resumed session=") + m_sessionID);
                setIdleAutoPaused(false);
            }
            startMicHealthPoll();
            log(QStringLiteral("meeting: resumed"));
        });
}

// --- The health poll.

void MeetingController::startMicHealthPoll()
{
    m_pollRunning = true;
    if (m_hooks.healthPollTimer)
        m_pollTimer.start();
}

void MeetingController::stopMicHealthPoll()
{
    m_pollTimer.stop();
    m_pollRunning = false;
    m_silentLaneNoticed.reset();
    emit micWarningChanged(QString());
    setIdleNudgeShowing(false);
}

void MeetingController::healthPollTick()
{
    if (m_state != MeetingState::recording) {
        emit healthPollTicked();
        return;
    }
    MeetingRecorder* recorder = &m_recorder;
    onRecorderQueue<MeetingControllerFigures>([recorder] { return MeetingControllerFigures::read(*recorder); },
        [this](MeetingControllerFigures figures) {
            applyTick(figures);
            emit healthPollTicked();
        });
}

double MeetingController::secondsSinceSegmentStart() const
{
    return m_captureSegmentStartedAt ? double(m_captureSegmentStartedAt->msecsTo(now())) / 1000.0 : 0;
}

MeetingThemHealth::Verdict MeetingController::themVerdict(const MeetingControllerFigures& figures) const
{
    MeetingThemHealth::Inputs inputs;
    inputs.callMode = figures.mode == MeetingCaptureMode::call;
    inputs.systemTapEverPresent = figures.systemTapEverPresent;
    inputs.systemPeakObserved = figures.systemPeak;
    if (m_captureSegmentStartedAt)
        inputs.secondsSinceCaptureActive = secondsSinceSegmentStart();
    inputs.micSegmentCount = figures.micSegments;
    return MeetingThemHealth::verdict(inputs);
}

void MeetingController::applyTick(const MeetingControllerFigures& figures)
{
    // The state may have changed while the figures were read.
    if (m_state != MeetingState::recording)
        return;
    if (!m_activeSource && m_idlePlan) {
        if (const std::optional<MeetingIdlePlan::Effect> effect = m_idlePlan->observe(figures.meaningful, now())) {
            handleIdleEffect(*effect, figures.sessionID);
            if (*effect == MeetingIdlePlan::Effect::autoPause)
                return;
        }
    }
    // A lane gone silent while the other hears speech: logged once each time it goes; the face says it below.
    if (figures.silentLane != m_silentLaneNoticed) {
        m_silentLaneNoticed = figures.silentLane;
        if (figures.silentLane)
            log(QStringLiteral("meeting: %1 lane silent for %2 s while the other lane heard speech")
                    .arg(*figures.silentLane == AudioSource::mic ? QStringLiteral("mic") : QStringLiteral("them"))
                    .arg(int(MeetingRecorder::laneSilentSeconds)));
    }
    if (m_captureSegmentStartedAt && secondsSinceSegmentStart() >= nothingCapturedSeconds && figures.micSegments == 0
        && figures.systemSegments == 0) {
        emit micWarningChanged(indicatorText(
            "meeting_indicator.nothing_captured", "Nothing is being captured. Check your audio devices."));
        return;
    }
    const MeetingMicHealth::Verdict mic = figures.micHealth.health.verdict;
    QString warning;
    if (mic == MeetingMicHealth::Verdict::silent || mic == MeetingMicHealth::Verdict::dead)
        warning = indicatorText("meeting_indicator.mic_warning", "Mic not picking up your voice. Check your microphone.");
    else if (figures.silentLane == AudioSource::mic)
        warning = indicatorText("meeting_indicator.mic_lane_silent",
            "Your mic is silent while others speak. Check your microphone.");
    else if (figures.silentLane == AudioSource::system)
        warning = indicatorText("meeting_indicator.them_lane_silent",
            "No call audio while you speak. Check the call's sound.");
    emit micWarningChanged(warning);
    if (const auto transition = m_themHealthSession.observe(themVerdict(figures))) {
        if (*transition == MeetingThemHealthSession::Transition::recovered)
            log(MeetingThemHealth::recoveredLogLine(figures.systemPeak));
        else
            log(MeetingThemHealth::silentLogLine(secondsSinceSegmentStart(), figures.systemPeak, figures.micSegments));
    }
}

// --- End-of-meeting reports, asked for by the save pipeline once the recorder stopped.

namespace {

QString shortest(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace

void MeetingController::reportIfNothingCapturedAtAll(const MeetingControllerFigures& figures)
{
    if (!m_captureSegmentStartedAt || secondsSinceSegmentStart() < nothingCapturedSeconds || figures.micSegments != 0
        || figures.systemSegments != 0)
        return;
    ErrorReporter::report(ErrorArea::meeting, QStringLiteral("meeting_capture_silent"),
        QStringLiteral("meeting: nothing captured on either side (elapsed=%1s)")
            .arg(qint64(secondsSinceSegmentStart())));
}

bool MeetingController::evaluateMicHealthAndReport(const MeetingControllerFigures& figures)
{
    const MeetingMicHealth::Verdict verdict = figures.micHealth.health.verdict;
    const bool silent = verdict == MeetingMicHealth::Verdict::silent;
    if ((!silent && verdict != MeetingMicHealth::Verdict::dead) || figures.micSegments != 0
        || figures.systemSegments == 0)
        return false;
    const QString name = silent ? QStringLiteral("silent") : QStringLiteral("dead");
    ErrorReporter::report(ErrorArea::meeting, QStringLiteral("mic_") + name,
        QStringLiteral("meeting: mic %1 all session (samples=%2 peak=%3)")
            .arg(name)
            .arg(figures.micHealth.totalSamples)
            .arg(shortest(figures.micHealth.peakSeen)));
    return true;
}

bool MeetingController::evaluateThemHealthAndReport(const MeetingControllerFigures& figures)
{
    const MeetingThemHealth::Verdict verdict = themVerdict(figures);
    QString name;
    if (verdict == MeetingThemHealth::Verdict::silent)
        name = QStringLiteral("silent");
    else if (verdict == MeetingThemHealth::Verdict::unavailable)
        name = QStringLiteral("unavailable");
    else
        return false;
    ErrorReporter::report(ErrorArea::meeting, QStringLiteral("sys_") + name,
        QStringLiteral("meeting: them-lane %1 all session (sysPeak=%2 sysSegments=%3)")
            .arg(name, shortest(figures.systemPeak))
            .arg(figures.systemSegments));
    return true;
}

// --- Live controls.

void MeetingController::handleIdleEffect(MeetingIdlePlan::Effect effect, const QString& sessionID)
{
    switch (effect) {
    case MeetingIdlePlan::Effect::showNudge:
        log(MeetingEndLogLines::idleNudgeShown(MeetingIdlePlan::thresholdLogSeconds, sessionID));
        setIdleNudgeShowing(true);
        break;
    case MeetingIdlePlan::Effect::clearNudge:
        log(QStringLiteral("meeting: idle nudge cleared, speech resumed"));
        setIdleNudgeShowing(false);
        break;
    case MeetingIdlePlan::Effect::autoPause:
        log(MeetingEndLogLines::idleAutoPaused(MeetingIdlePlan::thresholdLogSeconds, sessionID));
        setIdleNudgeShowing(false);
        applyPauseSteps();
        setIdleAutoPaused(m_state == MeetingState::paused);
        break;
    }
}

void MeetingController::idleKeepGoing()
{
    if (m_idlePlan)
        m_idlePlan->snooze(now());
    setIdleNudgeShowing(false);
    log(QStringLiteral("meeting: idle nudge snoozed by Keep going"));
}

void MeetingController::idleEnd()
{
    log(QStringLiteral("meeting: idle nudge ended the meeting via End"));
    stop();
}

void MeetingController::splitCapture(const std::optional<CallSource>& newSource)
{
    if (!isCapturing(m_state))
        return;
    const std::optional<MeetingAppContext> context
        = newSource && m_hooks.probeAppContext ? m_hooks.probeAppContext(newSource) : std::nullopt;
    log(QStringLiteral("meeting: call boundary detected, splitting capture (next=%1)")
            .arg(newSource ? CallSourceSlug::of(newSource) : QStringLiteral("none")));
    if (newSource)
        m_pendingStart = PendingStart {newSource, ConsentSurface::huddleAutoSplit, MeetingCaptureMode::call, context};
    stop();
}

void MeetingController::chooseInputDevice(const std::optional<quint32>& id)
{
    setInputDeviceOverrideField(id);
    // Taken at the next resume, which reopens the microphone.
    MeetingRecorder* recorder = &m_recorder;
    const std::optional<uint32_t> pick = id ? std::optional<uint32_t>(*id) : std::nullopt;
    onRecorderQueue<bool>(
        [recorder, pick] {
            recorder->setInputDeviceOverride(pick);
            return true;
        },
        [](bool) {});
    if (m_hooks.setInputDeviceOverride)
        m_hooks.setInputDeviceOverride(id);
}

void MeetingController::openScratchPad()
{
    if (!isCapturing(m_state)) {
        log(QStringLiteral("meeting: scratch pad refused, nothing is capturing"));
        return;
    }
    if (m_hooks.openScratchPad)
        m_hooks.openScratchPad();
}

void MeetingController::liveTranscriptWithStarts(std::function<void(const LiveTranscript&)> done)
{
    MeetingRecorder* recorder = &m_recorder;
    onRecorderQueue<LiveTranscript>(
        [recorder] {
            const QList<TranscriptSegment> segments = recorder->segments();
            const MeetingCaptureMode mode = recorder->captureMode();
            return LiveTranscript {MeetingTranscript::lines(segments, mode).join(QLatin1Char('\n')),
                MeetingTranscript::lineStarts(segments, mode)};
        },
        std::move(done));
}

} // namespace tollvane
