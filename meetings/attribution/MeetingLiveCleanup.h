#pragma once
#include "meetings/attribution/TranscriptTurn.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>

namespace tollvane {

// The live cleanup of the companion transcript, as the display resolution reads it. The cleanup itself belongs to
// the meeting finalizer; until it is installed every line shows raw.
struct MeetingLiveCleanupStatus {
    enum class Kind { pending, cleaning, cleaned };
    Kind kind = Kind::pending;
    QString cleanedText; // only for `cleaned`
    bool operator==(const MeetingLiveCleanupStatus&) const = default;
};

struct MeetingLiveCleanupState {
    struct Entry {
        QString rawText; // the turn's lines joined by single spaces when it was sent for cleaning
        MeetingLiveCleanupStatus status;
        bool operator==(const Entry&) const = default;
    };
    QMap<int, Entry> entries; // by the position of a live turn
    bool operator==(const MeetingLiveCleanupState&) const = default;
};

// One display line of the live transcript.
struct MeetingLiveCleanupLine {
    int index = 0; // the position of its turn
    TranscriptSpeaker speaker = TranscriptSpeaker::me;
    QString text;
    bool isCleaning = false;
    bool isTail = false;
    bool operator==(const MeetingLiveCleanupLine&) const = default;
};

struct MeetingLiveCleanupRender {
    using Lines = std::function<QList<MeetingLiveCleanupLine>(
        const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState& state, bool cleanupEnabled)>;
    // One raw line per turn, nothing being cleaned: what shows while no cleanup is installed.
    static QList<MeetingLiveCleanupLine> rawLines(
        const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState& state, bool cleanupEnabled);
};

} // namespace tollvane
