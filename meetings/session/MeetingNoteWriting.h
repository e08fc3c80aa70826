#pragma once
#include "meetings/recorder/MeetingTranscriptLines.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// What one finalization wrote: the note's file (absent when nothing was written, and the caller keeps the
// checkpoint that holds the transcript), and what went into it.
struct FinalizeResult {
    std::optional<QString> url;
    bool structured = false; // the language model's structuring gave a note
    QString scratchMerged;
    bool templateApplied = false;
    QString carriedTemplate;
    bool operator==(const FinalizeResult&) const = default;
};

// What the save pipeline hands the note writer of a stopped capture.
struct MeetingNoteRequest {
    QString transcript;
    QString source; // the call source's slug; "marrowbeck" for a start by hand
    QString sessionID;
    bool micWarning = false;
    bool systemAudioWarning = false;
    MeetingCaptureMode mode = MeetingCaptureMode::call;
    // The front application of the call.
    std::optional<QString> appName;
    std::optional<QString> windowTitle;
    // The calendar event the meeting matched.
    std::optional<QString> calendarEventID;
    QString calendarTitle;
    QStringList calendarAttendees;
    std::optional<QString> templateID;
    // The meeting pad's text when the note is assembled (any thread), and the template skeleton seeded into it.
    std::function<QString()> scratchNotes;
    std::optional<QString> scratchSkeleton;
    // Told when the transcript's polish begins (true) and when it returns (false), whatever its outcome; any thread.
    std::function<void(bool)> polishing;
    QStringList glossary;
    // The run, for the trace the writer keeps beside the controller's metrics.
    QString runID;
    QDateTime pipelineStart;
    qint64 recordMs = 0;
    qint64 transcribeMs = 0;
};

// What the save pipeline hands the note continuer of a resumed call's capture: the earlier note and this segment.
struct MeetingContinuationRequest {
    QString notePath; // the first capture's note
    QString segment; // this capture's transcript
    QDateTime resumedAt;
    QString carriedPad; // the pad text carried over from the earlier capture
    QString padText; // the pad's text at the stop
};

// Writes the meeting note of a stopped capture and answers what it wrote. Blocking: the save pipeline calls it on
// the thread pool, never on the main thread.
using MeetingNoteWriter = std::function<FinalizeResult(const MeetingNoteRequest&)>;
// Writes a resumed call's capture into the note it continues; none when that note cannot be continued (the capture
// then gets a note of its own). Blocking, on the pool.
using MeetingNoteContinuer
    = std::function<std::optional<FinalizeResult>(const MeetingContinuationRequest&, const MeetingNoteRequest&)>;

} // namespace tollvane
