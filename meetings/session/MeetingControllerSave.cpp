// The stop of a meeting and its save pipeline: the recorder drains, an empty capture is discarded with its files,
// a transcript goes on to be written as a meeting note. Writing the note is the finalizer's (see saveTranscript):
// until one is wired here, no note can be written and the transcript stays in the crash checkpoint, with the
// session marker and partial file, for recovery to make the note from.
#include "meetings/session/MeetingController.h"

#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/recorder/MeetingSessionMarker.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"

namespace tollvane {

void MeetingController::stop()
{
    const MeetingContinuation::EndReason reason = m_pendingEndReason;
    m_pendingEndReason = MeetingContinuation::EndReason::userStop;
    const QDateTime stopDate = now();
    if (!advance(MeetingEvent::stop))
        return;
    // A start still waiting for its model belongs to this stop now.
    m_captureGeneration.bump();
    if (onCaptureStopped)
        onCaptureStopped();
    Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::meetingCaptureStopped));
    stopMicHealthPoll();
    updateIndicatorPhase();
    runSaveTask(stopDate, reason);
}

void MeetingController::runSaveTask(const QDateTime& stopDate, MeetingContinuation::EndReason reason)
{
    struct Stopped {
        QString transcript;
        MeetingControllerFigures figures;
    };
    MeetingRecorder* recorder = &m_recorder;
    onRecorderQueue<Stopped>(
        [recorder] {
            Stopped stopped;
            stopped.transcript = recorder->stop();
            stopped.figures = MeetingControllerFigures::read(*recorder);
            return stopped;
        },
        [this, stopDate, reason](Stopped stopped) {
            if (stopped.transcript.isEmpty())
                nothingCaptured(stopped.figures);
            else
                saveTranscript(stopped.transcript, stopped.figures, stopDate, reason);
        });
}

void MeetingController::saveTranscript(const QString& transcript, const MeetingControllerFigures& figures,
    const QDateTime& stopDate, MeetingContinuation::EndReason reason)
{
    Q_UNUSED(stopDate);
    Q_UNUSED(reason);
    advance(MeetingEvent::transcriptReady);
    setLastMeetingTranscript(transcript);
    updateIndicatorPhase();
    evaluateMicHealthAndReport(figures);
    evaluateThemHealthAndReport(figures);

    // The finalizer writes the note here. With none, the save ends as a note write that failed: the transcript
    // is written whole into the checkpoint (the recorder's last one may miss the final words).
    Analytics::shared().capture(AnalyticsEvent::meetingCaptureFailed(QStringLiteral("structuring_failed")));
    MeetingCheckpoint checkpoint;
    checkpoint.transcript = transcript;
    checkpoint.sourceSlug = CallSourceSlug::of(m_activeSource);
    checkpoint.sessionID = figures.sessionID;
    checkpoint.templateID = m_activeTemplateID;
    checkpoint.lastUpdatedISO = now().toString(Qt::ISODate);
    MeetingRecorder* recorder = &m_recorder;
    onRecorderQueue<bool>(
        [recorder, checkpoint]() mutable {
            checkpoint.meetingStartedAtISO = recorder->startedAtISO();
            return recorder->checkpointStore().write(checkpoint, vaultcrypto::VaultCryptoSession::current());
        },
        [this](bool) {
            log(QStringLiteral("meeting: checkpoint retained (note write failed)"));
            finishSave();
        });
}

void MeetingController::finishSave()
{
    advance(MeetingEvent::noteSaved);
    hideIndicator();
    m_activeSource.reset();
    m_activeMode = MeetingCaptureMode::call;
    m_activeAppContext.reset();
    m_activeCalendarEvent.reset();
    setActiveTemplateID(std::nullopt);
    setInputDeviceOverrideField(std::nullopt);
    m_activeContinuation.reset();
    m_activeCarriedPad.reset();
    m_activeCallIdentity.reset();
    m_idlePlan.reset();
    advance(MeetingEvent::reset);
}

void MeetingController::nothingCaptured(const MeetingControllerFigures& figures)
{
    log(QStringLiteral("meeting: nothing captured — nothing saved"));
    Analytics::shared().capture(AnalyticsEvent::meetingCaptureFailed(QStringLiteral("no_audio_captured")));
    reportIfNothingCapturedAtAll(figures);
    MeetingRecorder* recorder = &m_recorder;
    const QString sessionID = figures.sessionID;
    onRecorderQueue<bool>(
        [recorder, sessionID] {
            recorder->partialStore().remove(sessionID);
            MeetingSessionMarker::clear(sessionID, recorder->markerURL());
            recorder->checkpointStore().clear(sessionID);
            return true;
        },
        [this](bool) {
            m_activeContinuation.reset();
            m_activeCarriedPad.reset();
            m_activeCallIdentity.reset();
            m_idlePlan.reset();
            hideIndicator();
            advance(MeetingEvent::discard);
        });
}

} // namespace tollvane
