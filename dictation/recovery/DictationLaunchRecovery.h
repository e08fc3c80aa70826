#pragma once
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/Recovery.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

class SpillTranscriber;
struct RecoverySweepRules;

enum class RecoveryDestination { vaultInbox, historyOnly };

// The launch's filing of dictations a crash cut off: into a new note in the vault's "inbox" (with a history record
// beside it) when a vault is set, else into the dictation history alone; and the decode of their spilled audio.
// Runs in the recovery's background task, one dictation after another; the notices hop to the main thread.
struct DictationLaunchRecovery {
    // What the user is told after a filing; the application fills these (the bar's recovered state, the banner).
    struct Notices {
        std::function<void(const QString& title, const QString& body)> warn; // Notifier::warn when empty
        std::function<void(const QString& barText)> showRecoveredOnBar; // on the main thread
        std::function<void()> refreshBanner; // on the main thread
    };

    RecoveryDestination destination = RecoveryDestination::historyOnly;
    std::optional<QString> vaultRoot;
    DictationHistoryLog history {DictationHistoryLog::defaultDir()};
    Notices notices;
    std::function<void(const QString&)> log; // MarrowbeckLog::write when empty
    std::function<QDateTime()> now; // the system clock when empty
    // The sessions on disk before the dictation controller starts; the sweep touches no other (none: all).
    std::optional<QSet<QString>> sessionsBeforeLaunch;

    // The destination and vault root from the preferences, decided once for a launch run, and the sessions on
    // disk at that moment: call it before the dictation controller can start a session.
    static DictationLaunchRecovery fromPreferences();

    // True when the text is safe (history record or inbox note), false when the checkpoint must stay.
    bool finalizeDictation(const QString& text, const QString& source, const QString& sessionID) const;

    // None when the model is not ready (the audio stays on disk); otherwise the decoded text, maybe empty.
    static std::optional<QString> decodeSpilledAudio(SpillTranscriber& transcriber, const QString& model,
        const QList<float>& samples, qsizetype from, const std::function<void(const QString&)>& log = {});

    // The whole sweep over the default checkpoint and spill folders, with these closures. `finalize` saves a
    // recovered meeting (the meeting side's); none keeps meeting checkpoints for later.
    Recovery recovery(SpillTranscriber& transcriber, Recovery::Finalize finalize = {},
        Recovery::AlreadySaved meetingAlreadySaved = {}) const;

    // The rules the vault writer's sweep of misfiled recovered notes runs with, before the recovery.
    static RecoverySweepRules misfiledNoteSweepRules();

    // One paragraph of the text's non-empty lines, an empty line, then the session marker.
    static QString noteBody(const QString& text, const QString& sessionID);
    // The title made safe as a file stem: at most 80 characters, "note" when nothing is left.
    static QString fileStem(const QString& title);

private:
    void say(const QString& line) const;
    void tellUser(const QString& body) const;
    bool writeInboxNote(const QString& text, const QString& sessionID, const QDateTime& at) const;
};

} // namespace tollvane
