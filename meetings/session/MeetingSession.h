#pragma once
#include "meetings/recorder/MeetingTranscriptLines.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// The session states of one meeting capture, in table order.
enum class MeetingState { idle, recording, paused, transcribing, structuring, saved, failed };
// The inputs of the transition table.
enum class MeetingEvent { start, stop, transcriptReady, noteSaved, discard, fail, reset, pause, resume };

QString toRaw(MeetingState state);
QString toRaw(MeetingEvent event);

// The one transition table of a meeting capture. Pure: no answer is a refusal, and the caller keeps its state.
struct MeetingSession {
    static std::optional<MeetingState> transition(MeetingState from, MeetingEvent event);
    // Recording, paused, transcribing or structuring: a capture exists and a new start meets the conflict path.
    static bool isActive(MeetingState state);
};

// Raw values "call" and "in-person"; exactly these two decode.
struct MeetingCaptureModeRaw {
    static QString toRaw(MeetingCaptureMode mode);
    static std::optional<MeetingCaptureMode> fromRaw(const QString& raw);
};

// Running time of a capture that pauses do not count in.
struct MeetingClock {
    double accumulated = 0; // seconds of spans already closed by a pause
    std::optional<QDateTime> runningSince; // none while paused

    void start(const QDateTime& now);
    void pause(const QDateTime& now);
    void resume(const QDateTime& now);
    double elapsed(const QDateTime& now) const;
};

// A start remembers the generation before it waits; a stop bumps it, so the start sees it is stale.
struct MeetingGeneration {
    qint64 current = 0;
    void bump() { ++current; }
    bool isCurrent(qint64 token) const { return token == current; }
};

} // namespace tollvane
