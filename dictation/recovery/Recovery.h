#pragma once
#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/PartialStore.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// The launch's sweep of checkpoints that never finished. It holds no policy about where text goes: the launch
// hands in the stores and the closures, and every decision comes from the files on disk. Sessions are handled
// one after another; each closure returns before the next step. Run it off the main thread (the closures hop to
// it themselves where they must). Whatever cannot be saved now stays on disk for the next launch.
struct Recovery {
    using Finalize = std::function<bool(const QString& transcript, const QString& source, const QString& sessionID,
        const std::optional<QString>& templateID)>;
    using FinalizeDictation = std::function<bool(const QString& text, const QString& source, const QString& sessionID)>;
    using AlreadySaved = std::function<bool(const QString& sessionID)>;
    // None: the audio cannot be transcribed now (keep everything); the empty text: nothing to add.
    using DecodeSpill = std::function<std::optional<QString>(const QList<float>& samples, qsizetype from)>;
    using Log = std::function<void(const QString& line)>;
    // The meeting side's cleanup of a recovered meeting transcript before it is finalized.
    using SuppressMeetingTranscript = std::function<QString(const QString& rawBody)>;

    // More than this many uncovered samples (a tenth of a second) are worth decoding.
    static constexpr qsizetype minimumUncoveredSamples = 1600;

    PartialStore store;
    std::optional<QString> activeSessionID;
    // The sessions whose checkpoint or spill was on disk before this process could start one; none: every
    // session. The launch's sweep runs beside the first dictations, so a session that began after it (its
    // spill may stand alone while the vault is locked, as the checkpoint is not written then) is left alone.
    std::optional<QSet<QString>> sessionsBeforeLaunch;
    Finalize finalize;
    FinalizeDictation finalizeDictation;
    AlreadySaved alreadySaved;
    std::optional<AudioSpillStore> spill;
    DecodeSpill decodeSpill;
    Log log;
    SuppressMeetingTranscript suppressMeetingTranscript;

    void run() const;

private:
    void finalizeDictationOrphan(const PartialTranscript& checkpoint, qsizetype spilledSamples) const;
    void sweepOrphanedSpills() const;
    void removeSession(const QString& sessionID) const;
    bool predatesLaunch(const QString& sessionID) const;
};

struct RecoveryScan {
    static QStringList orphans(const QStringList& sessionIDs, const std::optional<QString>& activeSessionID);
    // The session ids of every checkpoint and spill file in the folder now.
    static QSet<QString> sessionsOnDisk(const PartialStore& store, const std::optional<AudioSpillStore>& spill);
};

// The note an earlier recovery wrote for a session: a note directly in the vault's "inbox" folder, plain or sealed
// (read under the current lock state), whose text holds the line "<!-- session: <id> -->".
struct DictationRecoveryNote {
    static QString marker(const QString& sessionID);
    static std::optional<QString> savedNoteURL(const std::optional<QString>& vaultRoot, const QString& sessionID);
    static bool alreadySaved(const std::optional<QString>& vaultRoot, const QString& sessionID);
};

} // namespace tollvane
