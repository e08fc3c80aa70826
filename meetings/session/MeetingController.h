#pragma once
#include "diagnostics/ConsentEvidenceLog.h"
#include "dictation/bar/CallSource.h"
#include "foundation/OffMainThread.h"
#include "foundation/SerialQueue.h"
#include "meetings/lane/MeetingThemHealth.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/session/MeetingContinuation.h"
#include "meetings/session/MeetingControllerFigures.h"
#include "meetings/session/MeetingIdlePlan.h"
#include "meetings/session/MeetingNoteWriting.h"
#include "meetings/session/MeetingSession.h"
#include "meetings/templates/MeetingTemplate.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class MeetingRecorder;
struct CalendarEventSnapshot; // the calendar's snapshot; the controller only keeps it for the note

// The front application when a capture was asked for.
struct MeetingAppContext {
    QString appName;
    QString bundleID;
    std::optional<QString> windowTitle;
    bool operator==(const MeetingAppContext&) const = default;
};

// The consent alert's answer: whether to start, and the template row left selected.
struct MeetingStartChoice {
    bool proceed = false;
    std::optional<QString> templateID;
};

struct MeetingConsentRequest {
    ConsentSurface surface = ConsentSurface::menu;
    MeetingCaptureMode mode = MeetingCaptureMode::call;
    QString sessionID; // of this consent decision only
    std::optional<QString> preselectID;
};

// What the pad's after-meeting step learns of a stop. On the save path: whether a note was written, the pad text
// that reached it and the filled template section the note carries. On the other paths (nothing captured): the pad
// carried into the meeting as the merged text, written exactly when there was one.
struct MeetingScratchStop {
    bool savePath = true;
    bool noteWritten = false;
    QString mergedText;
    QString carriedTemplate;
    QString sessionID;
};

// The slug a call source is known by in logs and files; "marrowbeck" for a capture started by hand.
struct CallSourceSlug {
    static QString of(const std::optional<CallSource>& source);
};

// Owns the one meeting capture of the process: the start (conflict, consent, context, calendar event,
// continuation, speech model, recorder), pause and resume, the 5 s health poll with its idle plan, and the live
// controls; stop hands over to the save pipeline. Every state change goes through advance() and the transition
// table. Main thread only: every recorder call that may wait (model load, decode, drain) runs on the global pool
// and comes back queued; what the indicator and the companion show leaves as signals.
class MeetingController : public QObject {
    Q_OBJECT
public:
    struct PendingStart {
        std::optional<CallSource> source;
        ConsentSurface surface = ConsentSurface::menu;
        MeetingCaptureMode mode = MeetingCaptureMode::call;
        std::optional<MeetingAppContext> appContext;
    };
    struct SpeechChoice {
        QString model;
        bool usesKlavon = false;
    };

    // What the controller uses of the rest of the application; each default stands for what the application has.
    struct Hooks {
        // The modal start alerts. Without the consent alert no manual start is confirmed, so none begins.
        std::function<MeetingStartChoice(const MeetingConsentRequest&)> confirmManualStart;
        std::function<bool()> confirmEndCurrentAndStartNew;
        // The evidence of a detected call's start; default: the consent evidence log.
        std::function<void(ConsentSurface, const QString& sessionID, bool proceeded)> recordConsent;
        // The calendar event going on at a call's start, asked on the pool; default: the user's calendar
        // (CalendarProbe::match).
        std::function<std::shared_ptr<const CalendarEventSnapshot>(const QDateTime& callStart, const QDateTime& now)>
            matchCalendarEvent;
        // The front application's context for a call source (none: a start by hand); none when unknown.
        std::function<std::optional<MeetingAppContext>(const std::optional<CallSource>&)> probeAppContext;
        std::function<std::optional<QUrl>(const std::optional<CallSource>&)> callURL;
        QString selfBundleID; // this application's own identifier, to drop a context of our own window
        std::function<SpeechChoice()> chooseSpeech; // default: the meeting model choice and the engine setting
        std::function<void(const SpeechChoice&)> applySpeech; // default: the recorder's engine fields
        std::function<QStringList()> buildGlossary; // blocking, on the pool; default: the dictation glossary
        std::function<void(const QString&)> setGlossaryPrompt; // default: the shared transcriber
        std::function<bool()> dictationInFlight; // default: the dictation controller records or processes
        // Whether the Claude Code tool was last found missing or signed out; words the no-summary notice. Default:
        // false.
        std::function<bool()> claudeLoginExpired;
        // The provider a note is summarized with (empty: cleanup is off; unset: Claude), and whether Claude Code is
        // installed (unset: it is); they choose the words of a note saved without a summary.
        std::function<QString()> summaryProvider;
        std::function<bool()> claudeFound;
        // The scratch pad of a new capture: the session it belongs to, and the carried text of a continuation.
        std::function<void(const QString& sessionID, const std::optional<QString>& carried, bool continuation)>
            beginScratchPad;
        std::function<void()> openScratchPad;
        // The pad a template's headings go into (unset: no pad): its text, whether it carries an earlier
        // session's text, and the seeding and heading append of the pad registry.
        struct ScratchPadSeeding {
            std::function<QString()> text;
            std::function<bool()> carried;
            std::function<void(const QString& skeleton)> seed;
            std::function<void(const QString& text, const QString& skeleton)> appendHeadings;
        };
        ScratchPadSeeding scratchPad;
        // The user's templates in the vault's "Templates" folder, read on each call; default: none.
        std::function<QList<MeetingTemplate>()> loadTemplates;
        // The pad's text for the note, read on the note writer's thread; the skeleton seeded into it (main thread).
        std::function<QString()> scratchNotes;
        std::function<std::optional<QString>()> scratchSkeleton;
        // The pad's after-meeting step (main thread).
        std::function<void(const MeetingScratchStop&)> finishScratchPad;
        std::function<void(std::optional<quint32>)> setInputDeviceOverride;
        // The note writer of a stopped capture, on the pool. None installed: no note can be written, and the
        // transcript stays in the checkpoint for recovery.
        MeetingNoteWriter writeMeetingNote;
        // The note continuer of a capture that continues the earlier one's note; none: every capture gets a note.
        MeetingNoteContinuer continueMeetingNote;
        // The structuring of a note written while words stood in, asked again (on the pool) with its transcript once
        // their decodes replaced every mark; none leaves the note's summary as it is. Unset: it is never asked again.
        std::function<std::optional<MeetingNote>(const MeetingNoteRequest& request, const QString& transcript)>
            restructureMeetingNote;
        std::function<QString()> padText; // the pad's current text, on the main thread; default: none
        std::function<void(const QString&)> log; // default: the application log
        std::function<QDateTime()> now; // default: the current time
        bool healthPollTimer = true; // tests drive healthPollTick() themselves
    };

    static constexpr int healthPollIntervalMs = 5000;
    static constexpr double nothingCapturedSeconds = 60;

    explicit MeetingController(MeetingRecorder& recorder, QObject* parent = nullptr);
    MeetingController(MeetingRecorder& recorder, Hooks hooks, QObject* parent = nullptr);
    ~MeetingController() override;

    // The application's controller while its owner lives; null otherwise.
    static MeetingController* shared();
    static void setShared(MeetingController* controller);

    Hooks& hooks() { return m_hooks; }
    MeetingRecorder& recorder() const { return m_recorder; }

    MeetingState state() const { return m_state; }
    bool idleNudgeShowing() const { return m_idleNudgeShowing; }
    bool idleAutoPaused() const { return m_idleAutoPaused; }
    const QString& lastMeetingTranscript() const { return m_lastMeetingTranscript; }
    const std::optional<QUrl>& lastMeetingNoteURL() const { return m_lastMeetingNoteURL; }
    const std::optional<QString>& activeTemplateID() const { return m_activeTemplateID; }
    const std::optional<quint32>& inputDeviceOverride() const { return m_inputDeviceOverride; }
    const std::optional<CallSource>& activeSource() const { return m_activeSource; }
    MeetingCaptureMode activeMode() const { return m_activeMode; }
    const std::optional<MeetingAppContext>& activeAppContext() const { return m_activeAppContext; }
    const std::shared_ptr<const CalendarEventSnapshot>& activeCalendarEvent() const { return m_activeCalendarEvent; }
    const std::optional<PendingStart>& pendingStartAfterCurrentEnds() const { return m_pendingStart; }
    const std::optional<MeetingIdlePlan>& idlePlan() const { return m_idlePlan; }
    const std::optional<MeetingContinuation::Ended>& activeContinuation() const { return m_activeContinuation; }
    const std::optional<QString>& activeCallIdentity() const { return m_activeCallIdentity; }
    const QStringList& meetingGlossary() const { return m_meetingGlossary; }
    bool healthPollRunning() const { return m_pollRunning; }
    // True while the save's polish of the transcript runs (the companion's summarizing step reads it).
    bool isPolishingTranscript() const { return m_polishingTranscript; }

    // The call monitor's part: why the next stop happens, and the record the next continuation decides from.
    void setPendingEndReason(MeetingContinuation::EndReason reason) { m_pendingEndReason = reason; }
    void setLastContinuationRecord(std::optional<MeetingContinuation::Ended> record)
    {
        m_lastContinuationRecord = std::move(record);
    }
    std::function<void(const std::optional<CallSource>&)> onCaptureStarted;
    std::function<void()> onCaptureStopped;

    // The only state change. False, with nothing changed, when the table refuses the event.
    bool advance(MeetingEvent event);

    // The hot key and the record button: stops a recording capture, otherwise asks for a start.
    void toggle(ConsentSurface surface);
    // Captures the front application's context now, then starts.
    void start(const std::optional<CallSource>& source, ConsentSurface surface, MeetingCaptureMode mode);
    void startWithCapturedAppContext(const std::optional<CallSource>& source, ConsentSurface surface,
        MeetingCaptureMode mode, const std::optional<MeetingAppContext>& capturedContext);
    // Ends the capture and hands it to the save pipeline; returns at once. Refused unless recording or paused.
    void stop();
    // The template for the next meeting (while idle) or the running one; refused while the note is being written.
    // The pad's skeleton follows it.
    void swapTemplate(const std::optional<QString>& id);
    // The built-ins and the user's templates, as a template menu lists them.
    QList<MeetingTemplateCatalog::Entry> swappableTemplates() const;

    void pause();
    void resume();
    void startMicHealthPoll();
    void stopMicHealthPoll();
    // One tick of the health poll (the timer's, or a test's).
    void healthPollTick();

    void idleKeepGoing();
    void idleEnd();
    void splitCapture(const std::optional<CallSource>& newSource);
    void chooseInputDevice(const std::optional<quint32>& id);
    void openScratchPad();

    struct LiveTranscript {
        QString transcript;
        QList<std::optional<double>> lineStartSeconds;
    };
    // One read of the recorder: the lines and their starts correspond one to one. Runs on the pool.
    void liveTranscriptWithStarts(std::function<void(const LiveTranscript&)> done);

signals:
    void stateChanged(tollvane::MeetingState state);
    void idleNudgeShowingChanged(bool showing);
    void idleAutoPausedChanged(bool autoPaused);
    void lastMeetingTranscriptChanged();
    void lastMeetingNoteURLChanged();
    void activeTemplateIDChanged();
    void inputDeviceOverrideChanged();
    void polishingTranscriptChanged(bool polishing);
    // The indicator: its notice, its warning (empty: none), whether it wants to show, paused and resumed looks.
    void indicatorNotice(const QString& text);
    // A work step to show (loading the model at a start, then the saving steps), and the recording face of a
    // capture that began (with its call source).
    void indicatorProcessing(const QString& text);
    void indicatorRecording(const std::optional<tollvane::CallSource>& source);
    void micWarningChanged(const QString& text);
    void indicatorVisibilityChanged(bool wantsVisible);
    // A start that failed, said where it was shown, with its reason (the indicator then stays until closed).
    void indicatorStartFailed(const QString& reason);
    // The companion window: shown while a meeting is in progress or saved, hidden after a failure.
    void companionPresentationChanged(bool shown);
    // A health-poll tick has been carried out (tests wait for it).
    void healthPollTicked();
    // The recorder accepted or refused the start; the capture runs from here (tests and the road wait for it).
    void captureStarted();
    void captureStartFailed(const QString& error);

private:
    void log(const QString& line) const;
    QDateTime now() const;
    double secondsSinceSegmentStart() const;
    void setIdleNudgeShowing(bool showing);
    void setIdleAutoPaused(bool autoPaused);
    void setActiveTemplateID(const std::optional<QString>& id);
    void setInputDeviceOverrideField(const std::optional<quint32>& id);
    void setLastMeetingTranscript(const QString& transcript);
    void setLastMeetingNoteURL(const std::optional<QUrl>& url);
    void setPolishingTranscript(bool polishing);
    void presentCompanionIfEnabled();
    void hideIndicator();
    void updateIndicatorPhase();
    std::optional<QString> decideContinuation(const std::optional<CallSource>& source);
    SpeechChoice defaultSpeechChoice() const;
    void runCaptureTask(
        const std::optional<CallSource>& source, MeetingCaptureMode mode, const std::optional<QString>& carried);
    void captureStartReturned(const std::optional<QString>& error, const QString& sessionID,
        const std::optional<CallSource>& source, MeetingCaptureMode mode, const std::optional<QString>& carried);
    void beginScratchPad(const std::optional<QString>& carried);
    // Asks the calendar off the main thread; the answer becomes the meeting's event when it comes while the
    // meeting still runs or saves.
    void matchCalendarEventLater(const QDateTime& startedAt);
    // The templates (MeetingControllerTemplates.cpp).
    QList<MeetingTemplate> loadedTemplates() const;
    std::optional<MeetingTemplate> resolvedTemplate(const QList<MeetingTemplate>& templates) const;
    void seedTemplateSkeleton(const std::optional<MeetingTemplate>& previous, const QList<MeetingTemplate>& templates,
        bool appendsToUserText);
    void selectPreCallTemplate(const std::optional<QString>& id, const std::optional<MeetingTemplate>& previous,
        const QList<MeetingTemplate>& templates);
    void appendTemplateHeadings(
        const std::optional<MeetingTemplate>& next, const std::optional<MeetingTemplate>& previous, bool allowed);
    // `shownReason`: what the user is told (none: the indicator just goes).
    void failStart(const QString& code, const QString& message, const QString& reason,
        const std::optional<QString>& shownReason = std::nullopt);
    void applyPauseSteps();
    void handleIdleEffect(MeetingIdlePlan::Effect effect, const QString& sessionID);
    void applyTick(const MeetingControllerFigures& figures);
    MeetingThemHealth::Verdict themVerdict(const MeetingControllerFigures& figures) const;
    // Runs `work` on the recorder queue (recorder calls in the order they were asked for) and hands the result
    // back to the main loop while the controller lives. Defined here: the save pipeline's file queues steps too.
    template<typename R> void onRecorderQueue(std::function<R()> work, std::function<void(R)> done)
    {
        SerialQueue* queue = m_recorderQueue.get();
        OffMainThread::run<R>([queue](std::function<void()> job) { queue->async(std::move(job)); }, this,
            std::move(work), std::move(done));
    }

    // The save pipeline (MeetingControllerSave.cpp): the stopped recorder's transcript to a note, or kept.
    void runSaveTask(const QDateTime& stopDate, MeetingContinuation::EndReason reason);
    void saveTranscript(const QString& transcript, const MeetingControllerFigures& figures, const QDateTime& stopDate,
        MeetingContinuation::EndReason reason);
    void noteWriteReturned(const FinalizeResult& result, const QString& writtenSummary,
        const MeetingNoteRequest& request, const QDateTime& stopDate, const QDateTime& finalizeStart,
        MeetingContinuation::EndReason reason);
    void keepTranscript(const QString& transcript, const QString& sessionID, std::function<void()> then);
    void nothingCaptured(const MeetingControllerFigures& figures);
    // A stand-in's decode ended after the Stop: its lines go into the note once written, or into the checkpoint
    // its failed write kept; the session's checkpoint and audio go with the last of them.
    void standInDecoded(const QString& sessionID, const MeetingStandInWords& decoded, int remaining);
    void clearSessionFiles(const QString& sessionID, std::function<void()> then);
    struct StandInNote {
        std::optional<QString> notePath; // once written
        bool failed = false; // the write failed: the checkpoint holds the transcript
        QList<MeetingStandInWords> held; // decoded before the note was written
        bool decoded = false; // every stand-in's decode ended
        // The note was structured from a transcript holding marks: what it was written for, and its summary sections
        // as written, which a summary made again replaces only while the user left them so.
        struct Restructure {
            MeetingNoteRequest request;
            QString writtenSummary;
        };
        std::optional<Restructure> restructure;
        // The summary sections as written while their summary is being made again: the checkpoint keeps them, and
        // the audio stays, until it is in.
        std::optional<QString> remaking;
    };
    // The summary of the session's note made again from its decoded words, when it was made from marks; the
    // session's files go once it is in.
    void restructureNote(const QString& sessionID);
    QHash<QString, StandInNote> m_standInNotes;
    std::optional<AudioSource> m_silentLaneNoticed; // the lane the face last said is silent
    void finishSave();
    void reportIfNothingCapturedAtAll(const MeetingControllerFigures& figures);
    bool evaluateMicHealthAndReport(const MeetingControllerFigures& figures);
    bool evaluateThemHealthAndReport(const MeetingControllerFigures& figures);

    MeetingRecorder& m_recorder;
    Hooks m_hooks;
    std::unique_ptr<SerialQueue> m_recorderQueue;
    QString m_sessionID; // the recorder's session of the running capture

    MeetingState m_state = MeetingState::idle;
    bool m_idleNudgeShowing = false;
    bool m_idleAutoPaused = false;
    bool m_polishingTranscript = false;
    QString m_lastMeetingTranscript;
    std::optional<QUrl> m_lastMeetingNoteURL;
    std::optional<CallSource> m_activeSource;
    MeetingCaptureMode m_activeMode = MeetingCaptureMode::call;
    std::optional<QString> m_activeTemplateID;
    std::optional<MeetingAppContext> m_activeAppContext;
    std::shared_ptr<const CalendarEventSnapshot> m_activeCalendarEvent;
    MeetingContinuation::EndReason m_pendingEndReason = MeetingContinuation::EndReason::userStop;
    std::optional<QString> m_activeCallIdentity;
    std::optional<MeetingContinuation::Ended> m_activeContinuation;
    std::optional<QString> m_activeCarriedPad;
    std::optional<MeetingContinuation::Ended> m_lastContinuationRecord;
    std::optional<MeetingIdlePlan> m_idlePlan;
    std::optional<PendingStart> m_pendingStart;
    QStringList m_meetingGlossary;
    std::optional<QDateTime> m_recordingStartedAt;
    QDateTime m_pipelineStart; // when the running save began, before the recorder's drain
    std::optional<QDateTime> m_captureSegmentStartedAt;
    QTimer m_pollTimer;
    bool m_pollRunning = false;
    MeetingThemHealthSession m_themHealthSession;
    std::optional<quint32> m_inputDeviceOverride;
    // Raised by every start and stop, so a recorder answer that arrives after its capture ended is dropped.
    MeetingGeneration m_captureGeneration;
    // Raised by every start and every end of a save: a calendar answer of an earlier meeting is dropped.
    MeetingGeneration m_calendarGeneration;
};

} // namespace tollvane
