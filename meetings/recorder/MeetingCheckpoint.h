#pragma once
#include "meetings/attribution/TranscriptSegment.h"

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// A chunk a Stop could not wait for: its live preview's words stand in, marked, until its decode ends; then the
// decoded words replace the mark. Its window lies in its lane's spill, so a kill before that decodes it again.
struct MeetingStandIn {
    int number = 0; // one per stand-in of a meeting, from 1
    bool system = false; // the other side's lane; the microphone's otherwise
    qint64 spillFrom = 0; // the window in the lane's spill: the carried audio, then the chunk
    qint64 spillTo = 0;
    qint64 carrySamples = 0; // the window's first samples, which the chunk before already decoded
    // Where the window starts on the meeting's time line (seconds from its start); none in files of the versions
    // before it was kept, whose stand-ins get their words on the mark's line.
    std::optional<double> windowStart;

    bool operator==(const MeetingStandIn&) const = default;

    // "[still decoding #2: we ship on friday]", or "[still decoding #2]" without words.
    static QString marked(int number, const QString& words);
    // `text` with stand-in `number`'s mark replaced by `words`; a line left with only its speaker goes.
    static QString resolved(const QString& text, int number, const QString& words);
    static bool holds(const QString& text, int number);
    // Whether any stand-in's mark is still in `text`.
    static bool anyIn(const QString& text);
};

// A stand-in's decode that ended: its words, and the whole transcript before and after its lines took the mark's
// place, each on its own lane and time among the other lane's lines of its window.
struct MeetingStandInWords {
    int number = 0;
    QString words;
    // Empty when only the words are known (a file of an earlier version): the words then go on the mark's line.
    QString before;
    QString after;

    bool operator==(const MeetingStandInWords&) const = default;

    // `text` (a transcript, or a note holding one or two) with the lines `after` changed in `before` rewritten as
    // `after` has them, wherever `text` holds them as whole lines; a copy that does not (a polished transcript)
    // gets the words in place of the mark.
    QString appliedTo(const QString& text) const;
};

// A far line's voice print (VoicePrintToolkit::linePrint), by the line's span: what numbers the far lines recovery
// finds waiting, or decodes from the spill, after the process that heard the voices has gone.
struct MeetingFarVoice {
    double start = 0;
    double end = 0;
    QList<float> print;

    bool operator==(const MeetingFarVoice&) const = default;
};

// The transcript of a running meeting and what is needed to make it a note later, kept on disk against a crash.
struct MeetingCheckpoint {
    QString meetingStartedAtISO;
    QString lastUpdatedISO;
    QString transcript; // one line per transcript line
    QString sourceSlug;
    QString sessionID;
    std::optional<QString> templateID;
    // How many samples of each lane's audio spill the transcript covers; none: it covers the whole meeting.
    std::optional<qint64> micSamplesCovered;
    std::optional<qint64> systemSamplesCovered;
    // The stand-ins of the transcript still waiting for their decodes.
    QList<MeetingStandIn> standIns;
    // While stand-ins wait, or the other side has lines: the transcript's segments, lanes, times and speakers, so
    // the lines of a stand-in's window can be made again with its decoded words at their times, and far lines get
    // their numbers. Sealed as the transcript is.
    QList<TranscriptSegment> segments;
    // The far segments' voice prints, each kept beside its segment; none in the files of earlier versions.
    QList<MeetingFarVoice> farVoices;
    // Written after the meeting ended (its note could not be written), not while it ran.
    bool ended = false;
    // The summary sections of the note as written from a transcript holding marks; none when it was not. Recovery
    // makes the summary again from the decoded words while the note still holds these. Sealed as the transcript is.
    std::optional<QString> writtenSummary;

    bool operator==(const MeetingCheckpoint&) const = default;

    // Compact JSON, "templateID", the covered counts, the segments and the written summary left out when absent. The
    // transcript, the segments and the summary are sealed (Base64 of one envelope each) while an encrypted vault is
    // unlocked; nothing while it is locked.
    static std::optional<QByteArray> encode(
        const MeetingCheckpoint& checkpoint, const vaultcrypto::VaultLockState& state);
    // Nothing when a required key is missing or not text, or a sealed transcript cannot be opened.
    static std::optional<MeetingCheckpoint> decode(const QByteArray& bytes, const vaultcrypto::VaultLockState& state);
    // The session a checkpoint file belongs to, readable without the vault's key; empty when it does not decode.
    static QString sessionOf(const QByteArray& bytes);
};

// The one checkpoint file of the application. A checkpoint of another session that recovery has not taken yet is
// never overwritten or deleted by this session: it is moved aside ("meeting-checkpoint-<session>.json") for
// recovery to find.
struct MeetingCheckpointStore {
    QString url;

    static QString defaultURL();

    // Atomic replace of the file, owner-only; a failure is logged and the earlier file stays. False when nothing was
    // written (failure, or a locked vault).
    bool write(const MeetingCheckpoint& checkpoint, const vaultcrypto::VaultLockState& state) const;
    // Deletes the file when it belongs to `sessionID`; another session's checkpoint stays for recovery.
    void clear(const QString& sessionID) const;
    // Deletes the file whatever it holds (recovery, once it made the note).
    void forceClear() const;
    // Checkpoints of other sessions moved aside, for recovery.
    QStringList asideFiles() const;
    // Every file recovery has to look at: the current checkpoint when there is one, then those kept aside.
    QStringList recoverableFiles() const;
    // The checkpoint file of `sessionID`, the current one or one kept aside; nothing when no file holds it.
    std::optional<QString> fileFor(const QString& sessionID) const;
    // Deletes one of `recoverableFiles()` once recovery made its note; any other path is left alone.
    void remove(const QString& path) const;
    // The session a checkpoint file belongs to, readable while the vault is locked; empty when it does not decode.
    static QString sessionOfFile(const QString& path);
    static std::optional<MeetingCheckpoint> read(const QString& path, const vaultcrypto::VaultLockState& state);
    // The session's checkpoint, wherever it is kept, changed by `change` and written back in place; false when there
    // is none, it cannot be read, or the write failed.
    bool rewrite(const QString& sessionID, const vaultcrypto::VaultLockState& state,
        const std::function<void(MeetingCheckpoint&)>& change) const;
};

} // namespace tollvane
