// The stop of a meeting and its save pipeline: the recorder drains, an empty capture is discarded with its files,
// a transcript goes to the note writer on the pool. A written note clears this session's checkpoint, marker,
// partial file and audio spill; a note that could not be written keeps them, with the whole transcript in the
// checkpoint (the audio goes once that is on disk), for recovery to make the note from, and the user is told so.
#include "meetings/session/MeetingController.h"

#include "design/L10n.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/MetricsLog.h"
#include "diagnostics/RunRecord.h"
#include "foundation/OffMainThread.h"
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "meetings/hooks/MeetingHookRunner.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/recorder/MeetingSessionMarker.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "platform/notify/DesktopNotifications.h"
#include "meetings/session/MeetingNoteRewrite.h"
#include "meetings/session/MeetingSummaryNotice.h"
#include "platform/settings/UserDefaults.h"
#include "vault/VaultLocation.h"

#include <QUuid>
#include <cmath>

namespace tollvane {

namespace {

void notify(const QString& title, const QString& body)
{
    DesktopNotifications::shared().post({QUuid::createUuid().toString(QUuid::WithoutBraces), title, body, true});
}

} // namespace

void MeetingController::stop()
{
    const MeetingContinuation::EndReason reason = m_pendingEndReason;
    m_pendingEndReason = MeetingContinuation::EndReason::userStop;
    const QDateTime stopDate = now();
    if (!advance(MeetingEvent::stop))
        return;
    // Nothing said after the click goes into the note, however long the queue takes to reach the stop.
    m_recorder.closeInputs();
    m_recorder.beginStop();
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
    m_pipelineStart = now();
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
    advance(MeetingEvent::transcriptReady);
    setLastMeetingTranscript(transcript);
    updateIndicatorPhase();
    const bool micWarning = evaluateMicHealthAndReport(figures);
    const bool systemAudioWarning = evaluateThemHealthAndReport(figures);

    const QDateTime finalizeStart = now();
    MeetingNoteRequest request;
    request.transcript = transcript;
    request.source = CallSourceSlug::of(m_activeSource);
    request.sessionID = figures.sessionID;
    request.micWarning = micWarning;
    request.systemAudioWarning = systemAudioWarning;
    request.mode = m_activeMode;
    if (m_activeAppContext) {
        request.appName = m_activeAppContext->appName;
        request.windowTitle = m_activeAppContext->windowTitle;
    }
    if (m_activeCalendarEvent) {
        request.calendarEventID = m_activeCalendarEvent->id;
        request.calendarTitle = m_activeCalendarEvent->title;
        request.calendarAttendees = m_activeCalendarEvent->attendees;
    }
    request.templateID = m_activeTemplateID;
    request.scratchNotes = m_hooks.scratchNotes;
    request.scratchSkeleton = m_hooks.scratchSkeleton ? m_hooks.scratchSkeleton() : std::nullopt;
    // The writer runs on the pool: the flag changes on the main thread, in the order the writer told it.
    request.polishing = [this](bool polishing) {
        QMetaObject::invokeMethod(
            this, [this, polishing] { setPolishingTranscript(polishing); }, Qt::QueuedConnection);
    };
    request.glossary = m_meetingGlossary;
    request.runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.pipelineStart = m_pipelineStart;
    request.recordMs = m_recordingStartedAt ? m_recordingStartedAt->msecsTo(m_pipelineStart) : 0;
    request.transcribeMs = m_recorder.transcribeMs();
    // A resumed call goes into the note it continues; when that note cannot be continued, a note of its own.
    std::optional<MeetingContinuationRequest> continuation;
    if (m_activeContinuation && m_hooks.continueMeetingNote) {
        continuation = MeetingContinuationRequest {m_activeContinuation->noteURL.toLocalFile(), transcript,
            m_captureSegmentStartedAt.value_or(stopDate), m_activeCarriedPad.value_or(QString()),
            m_hooks.padText ? m_hooks.padText() : QString()};
    }
    // Without a note writer the save ends as a write that failed: the transcript stays for recovery.
    const MeetingNoteWriter writer = m_hooks.writeMeetingNote;
    const MeetingNoteContinuer continuer = m_hooks.continueMeetingNote;
    struct Written {
        FinalizeResult result;
        QString summary; // the note's summary sections as written, when they were made from marks
    };
    OffMainThread::onPool<Written>(
        this,
        [writer, continuer, continuation, request] {
            Written written;
            std::optional<FinalizeResult> continued;
            if (continuation)
                continued = continuer(*continuation, request);
            written.result = continued ? *continued : writer ? writer(request) : FinalizeResult {};
            if (written.result.url && written.result.structured && MeetingStandIn::anyIn(request.transcript))
                written.summary = MeetingContinuation::summarySections(
                    vaultcrypto::VaultFileIO::readNoteString(*written.result.url,
                        vaultcrypto::VaultCryptoSession::current())
                        .value_or(QString()));
            return written;
        },
        [this, request, stopDate, finalizeStart, reason](Written written) {
            noteWriteReturned(written.result, written.summary, request, stopDate, finalizeStart, reason);
        });
}

void MeetingController::noteWriteReturned(const FinalizeResult& result, const QString& writtenSummary,
    const MeetingNoteRequest& request, const QDateTime& stopDate, const QDateTime& finalizeStart,
    MeetingContinuation::EndReason reason)
{
    // A writer that ended without saying the polish returned leaves no step showing.
    setPolishingTranscript(false);
    const QString& transcript = request.transcript;
    const QString& sessionID = request.sessionID;
    const QDateTime pipelineStart = request.pipelineStart;
    const double structureSeconds = finalizeStart.msecsTo(now()) / 1000.0;
    const auto finish = [this, result, transcript, sessionID, structureSeconds, pipelineStart, runID = request.runID] {
        if (result.url)
            log(QStringLiteral("meeting: structured + saved in %1s (%2 chars) → %3")
                    .arg(std::floor(structureSeconds * 1000) / 1000, 0, 'f', 1)
                    .arg(transcript.size())
                    .arg(*result.url));
        else
            log(QStringLiteral("meeting: couldn't write this meeting's note (%1 chars kept in the checkpoint)")
                    .arg(transcript.size()));
        RunRecord record;
        record.id = runID;
        record.startedAt = MarrowbeckDateFormat::isoString(pipelineStart);
        record.kind = QStringLiteral("meeting");
        record.model = UserDefaults::standard().string(QStringLiteral("model")).value_or(QStringLiteral("small.en"));
        record.promptVersions = {QStringLiteral("meeting-structuring@v5"), QStringLiteral("meeting-map@v5"),
            QStringLiteral("meeting-reduce@v5"), QStringLiteral("action-items@v4")};
        record.transcribeMs = m_recorder.transcribeMs();
        record.structureMs = static_cast<qint64>(structureSeconds * 1000);
        record.totalMs = pipelineStart.msecsTo(now());
        record.rawChars = transcript.size();
        record.fellBack = !result.structured;
        record.authMode = QStringLiteral("none");
        MetricsRecorder::record(record, VaultLocation::root());
        // One attribution digest a meeting, whether or not its note was written.
        MeetingAttributionDigestLog().append(m_recorder.attributionDigest(
            now().toUTC().toString(Qt::ISODate), result.url ? QStringLiteral("success") : QStringLiteral("failure")));
        // After a failed save too, then without a note.
        MeetingHookRunner::fireAndForget(sessionID, now(), transcript, result.url, result.structured);
        finishSave();
    };

    if (!result.url) {
        // No note: the pad's draft stays for recovery.
        if (m_hooks.finishScratchPad)
            m_hooks.finishScratchPad({true, false, result.scratchMerged, result.carriedTemplate, sessionID});
        Analytics::shared().capture(AnalyticsEvent::meetingCaptureFailed(QStringLiteral("structuring_failed")));
        keepTranscript(transcript, sessionID, [this, finish] {
            log(QStringLiteral("meeting: checkpoint retained (note write failed)"));
            // Whatever stopped the write, the user learns that no note was written and that nothing is lost.
            if (vaultcrypto::VaultCryptoSession::current().kind() == vaultcrypto::VaultLockState::Case::locked)
                notify(L10n::string(QStringLiteral("disclosures.locked_vault_stop_notice_title"),
                           QStringLiteral("Disclosures"), QStringLiteral("Meeting kept, vault locked")),
                    L10n::string(QStringLiteral("disclosures.locked_vault_stop_notice_body"),
                        QStringLiteral("Disclosures"),
                        QStringLiteral("Your transcript is kept safe. It will be saved as a note once you unlock your "
                                       "vault.")));
            else
                notify(L10n::string(QStringLiteral("meeting.note_not_written_title"), QStringLiteral("Library"),
                           QStringLiteral("Meeting note not written")),
                    L10n::string(QStringLiteral("meeting.note_not_written_body"), QStringLiteral("Library"),
                        QStringLiteral("Tollvane couldn't write this meeting's note into your vault. The transcript is "
                                       "kept and will be saved as a note the next time Tollvane starts.")));
            finish();
        });
        return;
    }

    setLastMeetingNoteURL(QUrl::fromLocalFile(*result.url));
    MeetingContinuation::Ended ended;
    ended.identity = m_activeCallIdentity;
    ended.reason = reason;
    ended.endedAt = stopDate;
    ended.noteURL = QUrl::fromLocalFile(*result.url);
    ended.sessionID = m_activeContinuation ? m_activeContinuation->sessionID : sessionID;
    ended.padText = result.scratchMerged;
    m_lastContinuationRecord = ended;
    if (m_hooks.finishScratchPad)
        m_hooks.finishScratchPad({true, true, result.scratchMerged, result.carriedTemplate, ended.sessionID});
    Analytics::shared().capture(AnalyticsEvent::meetingCaptured(result.structured));
    if (!result.structured) {
        // The provider that was to summarize names itself; only Claude Code has a login that can expire.
        const QString provider = m_hooks.summaryProvider ? m_hooks.summaryProvider() : QStringLiteral("claude");
        const bool claude = provider == u"claude";
        const bool found = !claude || !m_hooks.claudeFound || m_hooks.claudeFound();
        const bool expired = claude && found && m_hooks.claudeLoginExpired && m_hooks.claudeLoginExpired();
        notify(QStringLiteral("Meeting saved without a summary"), MeetingSummaryNotice::body(provider, expired, found));
        log(QStringLiteral("meeting: saved RAW (no summary) — auth expired=") + (expired ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(" provider=") + (provider.isEmpty() ? QStringLiteral("none (cleanup off)") : provider));
    }
    // Words that decoded while the note was written go into it now; those still decoding follow as they end.
    StandInNote& standIns = m_standInNotes[sessionID];
    standIns.notePath = *result.url;
    if (result.structured && MeetingStandIn::anyIn(transcript) && m_hooks.restructureMeetingNote)
        standIns.restructure = StandInNote::Restructure {request, writtenSummary};
    if (!standIns.held.isEmpty()) {
        const QList<MeetingStandInWords> held = std::exchange(standIns.held, {});
        MeetingNoteRewrite::apply(*result.url,
            [held](const QString& note) { return MeetingNoteRewrite::withStandIns(note, held); });
    }
    if (standIns.decoded)
        restructureNote(sessionID);
    clearSessionFiles(sessionID, finish);
}

void MeetingController::restructureNote(const QString& sessionID)
{
    const StandInNote entry = m_standInNotes.value(sessionID);
    const auto structure = m_hooks.restructureMeetingNote;
    if (!entry.notePath || !entry.restructure || !structure)
        return;
    m_standInNotes[sessionID].restructure.reset();
    m_standInNotes[sessionID].remaking = entry.restructure->writtenSummary;
    const QString path = *entry.notePath;
    OffMainThread::onPool<bool>(
        this,
        [structure, path, restructure = *entry.restructure] {
            return MeetingNoteRewrite::withSummaryMadeAgain(path, restructure.writtenSummary,
                [&](const QString& transcript) { return structure(restructure.request, transcript); });
        },
        [this, sessionID](bool remade) {
            log(remade ? QStringLiteral("meeting: the note's summary made again from the decoded words")
                       : QStringLiteral("meeting: the note's summary kept as it was"));
            if (const auto entry = m_standInNotes.find(sessionID); entry != m_standInNotes.end())
                entry->remaking.reset();
            clearSessionFiles(sessionID, {});
        });
}

void MeetingController::clearSessionFiles(const QString& sessionID, std::function<void()> then)
{
    // Only this session's files go: a checkpoint another capture wrote meanwhile stays. While words still stand in,
    // the checkpoint and the audio stay for them: a kill before their decodes end decodes them again at the start.
    // The summary made from their marks stays beside them, so that such a start makes it again once they decode; and
    // so do the files while it is being made again.
    const StandInNote entry = m_standInNotes.value(sessionID);
    const bool remaking = entry.remaking || entry.restructure;
    std::optional<QString> writtenSummary = entry.remaking;
    if (!writtenSummary && entry.restructure)
        writtenSummary = entry.restructure->writtenSummary;
    MeetingRecorder* recorder = &m_recorder;
    onRecorderQueue<bool>(
        [recorder, sessionID, writtenSummary, remaking] {
            recorder->partialStore().remove(sessionID);
            MeetingSessionMarker::clear(sessionID, recorder->markerURL());
            const bool standing = !recorder->pendingStandIns(sessionID).isEmpty() || remaking;
            if (standing && writtenSummary)
                recorder->checkpointStore().rewrite(sessionID, vaultcrypto::VaultCryptoSession::current(),
                    [&](MeetingCheckpoint& checkpoint) { checkpoint.writtenSummary = writtenSummary; });
            if (!standing) {
                recorder->checkpointStore().clear(sessionID);
                if (const std::optional<QString> aside = recorder->checkpointStore().fileFor(sessionID))
                    recorder->checkpointStore().remove(*aside);
                recorder->audioSpill().remove(sessionID);
            }
            return standing;
        },
        [this, sessionID, then = std::move(then)](bool standing) {
            if (!standing)
                m_standInNotes.remove(sessionID);
            if (then)
                then();
        });
}

void MeetingController::standInDecoded(const QString& sessionID, const MeetingStandInWords& decoded, int remaining)
{
    const int number = decoded.number;
    StandInNote& entry = m_standInNotes[sessionID];
    if (entry.notePath) {
        if (!MeetingNoteRewrite::apply(*entry.notePath,
                [decoded](const QString& note) { return MeetingNoteRewrite::withStandIns(note, {decoded}); }))
            log(QStringLiteral("meeting: stand-in #%1's words could not go into the note").arg(number));
        else
            log(QStringLiteral("meeting: stand-in #%1's decoded words are in the note").arg(number));
        if (remaining == 0) {
            restructureNote(sessionID);
            clearSessionFiles(sessionID, {});
        }
        return;
    }
    if (!entry.failed) {
        entry.held.append(decoded); // the note is being written
        entry.decoded = remaining == 0;
        return;
    }
    // The note's write failed: the kept checkpoint gets the words; with the last of them it holds every word, and
    // the audio goes.
    MeetingRecorder* recorder = &m_recorder;
    onRecorderQueue<bool>(
        [recorder, sessionID, decoded, number, remaining] {
            const bool kept = recorder->checkpointStore().rewrite(
                sessionID, vaultcrypto::VaultCryptoSession::current(), [&](MeetingCheckpoint& checkpoint) {
                    checkpoint.transcript = decoded.appliedTo(checkpoint.transcript);
                    checkpoint.standIns.removeIf([&](const MeetingStandIn& s) { return s.number == number; });
                });
            if (kept && remaining == 0)
                recorder->audioSpill().remove(sessionID);
            return true;
        },
        [this, sessionID, remaining](bool) {
            if (remaining == 0)
                m_standInNotes.remove(sessionID);
        });
}

void MeetingController::keepTranscript(const QString& transcript, const QString& sessionID, std::function<void()> then)
{
    // The transcript is written whole into the checkpoint (the recorder's last one may miss the final words), with
    // the words that decoded since the Stop in place of their stand-ins.
    StandInNote& standIns = m_standInNotes[sessionID];
    standIns.failed = true;
    QString whole = transcript;
    for (const MeetingStandInWords& decoded : std::exchange(standIns.held, {}))
        whole = decoded.appliedTo(whole);
    MeetingCheckpoint checkpoint;
    checkpoint.transcript = whole;
    // The meeting ended: the next start files it without saying Tollvane quit during it.
    checkpoint.ended = true;
    checkpoint.sourceSlug = CallSourceSlug::of(m_activeSource);
    checkpoint.sessionID = sessionID;
    checkpoint.templateID = m_activeTemplateID;
    checkpoint.lastUpdatedISO = now().toString(Qt::ISODate);
    MeetingRecorder* recorder = &m_recorder;
    onRecorderQueue<bool>(
        [recorder, checkpoint, sessionID]() mutable {
            checkpoint.meetingStartedAtISO = recorder->startedAtISO();
            checkpoint.standIns = recorder->pendingStandIns(sessionID);
            // The lines of the stand-ins' windows are made again from the segments at the next start.
            if (!checkpoint.standIns.isEmpty() && recorder->sessionID() == sessionID)
                checkpoint.segments = recorder->segments();
            // The checkpoint now holds every word: the audio goes once it is on disk, and stays when it is not, or
            // while words still stand in.
            const bool kept = recorder->checkpointStore().write(checkpoint, vaultcrypto::VaultCryptoSession::current());
            if (kept && checkpoint.standIns.isEmpty())
                recorder->audioSpill().remove(sessionID);
            return !checkpoint.standIns.isEmpty();
        },
        [this, sessionID, then = std::move(then)](bool standing) {
            if (!standing)
                m_standInNotes.remove(sessionID);
            then();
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
    m_calendarGeneration.bump();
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
    // A lane that heard someone speak gave no words: a gate may have taken the speech for silence. The audio is kept
    // with a checkpoint that covers none of it, so the next start decodes it whole; silence goes.
    constexpr float speech = 0.02f;
    const bool heard = figures.micHealth.peakSeen >= speech || figures.systemPeak >= speech;
    if (m_hooks.finishScratchPad)
        m_hooks.finishScratchPad({false, m_activeCarriedPad.has_value(), m_activeCarriedPad.value_or(QString()), {},
            m_activeContinuation ? m_activeContinuation->sessionID : sessionID});
    MeetingCheckpoint kept;
    kept.sessionID = sessionID;
    kept.sourceSlug = CallSourceSlug::of(m_activeSource);
    kept.templateID = m_activeTemplateID;
    kept.lastUpdatedISO = now().toString(Qt::ISODate);
    kept.micSamplesCovered = 0;
    kept.systemSamplesCovered = 0;
    kept.ended = true;
    onRecorderQueue<bool>(
        [recorder, sessionID, heard, kept]() mutable {
            recorder->partialStore().remove(sessionID);
            MeetingSessionMarker::clear(sessionID, recorder->markerURL());
            if (heard && recorder->audioSpill().exists(sessionID)) {
                kept.meetingStartedAtISO = recorder->startedAtISO();
                if (recorder->checkpointStore().write(kept, vaultcrypto::VaultCryptoSession::current()))
                    return true;
            }
            recorder->checkpointStore().clear(sessionID);
            recorder->audioSpill().remove(sessionID);
            return false;
        },
        [this](bool keptAudio) {
            if (keptAudio)
                log(QStringLiteral("meeting: no words, but the lanes heard speech; the audio stays for the next start"));
            m_activeContinuation.reset();
            m_activeCarriedPad.reset();
            m_activeCallIdentity.reset();
            m_idlePlan.reset();
            hideIndicator();
            advance(MeetingEvent::discard);
        });
}

} // namespace tollvane
