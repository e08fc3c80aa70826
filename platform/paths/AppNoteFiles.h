#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// Where the application folder's files that keep the user's own words live, for the writers that sit above the
// vault's encryption or in libraries it does not link: each writer builds its path from here and the encryption's
// turn-on and turn-off list the same paths, so a file that moves cannot fall out of the conversion. The other such
// files are named by their own stores, which the conversion reads: the draft's file name (NewNoteDraftStore), the
// traces (TraceLog), the evaluation captures (EvalCaptureLog), the meeting checkpoints (MeetingCheckpointStore)
// and the agents' door log (SecondBrainAccessLogFile). Relative to the application-support folder unless said.
struct AppNoteFiles {
    // The note page's refused drafts and its unsaved-text recovery record, in one folder.
    static constexpr const char* liveDraftFolder = "live-draft";
    static constexpr const char* unsavedDrafts = "unsaved-drafts.json";
    static constexpr const char* liveDraftRecovery = "live-draft-recovery.json";
    // Each vault's copilot chats: "agent-sessions/<vault key>.json" (`copilotSessionsFile`).
    static constexpr const char* copilotSessionsFolder = "agent-sessions";
    // The one chats file every vault shared before each kept its own: read only to take its chats in.
    static constexpr const char* copilotSessions = "agent-sessions.json";
    static constexpr const char* dictationHistory = "dictation-history.jsonl";
    // One JSON file per meeting pad.
    static constexpr const char* meetingScratchFolder = "meeting-scratch";
    // The running sessions' checkpoints ("<session id>.md") and the dictations' audio spills ("<session id>.pcm").
    static constexpr const char* partialsFolder = "partials";
    // A running meeting's audio spills beside the meeting's checkpoint, one folder per lane inside:
    // "mic/<session id>.pcm" and "system/<session id>.pcm".
    static constexpr const char* meetingAudioFolder = "meeting-audio";
    static constexpr const char* meetingMicLane = "mic";
    static constexpr const char* meetingSystemLane = "system";
    static constexpr const char* newNoteDraftsFolder = "new-note-drafts";

    // The absolute path of one of the names above (or a folder's file).
    static QString path(const char* relative);
    static QString path(const QString& relative);
    // A vault's name among the per-vault files: the first 16 hex digits of the SHA-256 of the vault's real path, so
    // a link to it or another spelling of it names the same files.
    static QString vaultKey(const QString& vaultRoot);
    // A vault's name among the files kept for it outside it: from the identity it keeps (".tollvane/vault-id"), so
    // they follow the vault when it is renamed or moved; from its real path (vaultKey) while it keeps none.
    static QString vaultStoreKey(const QString& vaultRoot);
    // A vault's copilot chats file, relative to the application-support folder.
    static QString copilotSessionsFile(const QString& vaultRoot);
    // The folder of a vault's new-note draft: one per vault, named by vaultStoreKey, so that a note begun for one
    // vault is never filed into another and follows its vault when it moves; without a vault, the
    // application-support folder itself.
    static QString newNoteDraftDir(const std::optional<QString>& vaultRoot);
};

} // namespace tollvane
