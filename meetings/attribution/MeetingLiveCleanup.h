#pragma once
#include "meetings/attribution/TranscriptTurn.h"

#include <QList>
#include <QMap>
#include <QObject>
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
    // One line per turn: a turn's cleaned text when the state holds one made for its current raw text (never for
    // the growing tail), else its raw text, marked as cleaning while cleanup is on.
    static QList<MeetingLiveCleanupLine> lines(
        const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState& state, bool cleanupEnabled);
};

// The live transcript's record of cleaned turns, one per process, on the main thread. A new capture starts it
// empty; nothing fills it while no live cleanup is installed, so every line shows raw.
class MeetingLiveCleanupController : public QObject {
    Q_OBJECT
public:
    static MeetingLiveCleanupController& shared();
    const MeetingLiveCleanupState& state() const { return m_state; }
    void reset();

signals:
    void stateChanged();

private:
    MeetingLiveCleanupState m_state;
};

// The labelled transcript text a recap question sends: one line per transcript line, "Me", "Speaker N" or "Them"
// before it; speaker names are not used.
struct MeetingWhatDidIMiss {
    static QString recentTranscriptText(const QList<TranscriptTurn>& turns);
};

} // namespace tollvane
