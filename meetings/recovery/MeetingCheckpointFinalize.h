#pragma once
#include "meetings/finalize/MeetingFinalizer.h"
#include "speech/DecodedSegment.h"
#include "speech/SilenceGate.h"

#include <QString>
#include <optional>

namespace tollvane {

// Turns a leftover checkpoint's transcript into a meeting note long after the meeting, without the controller:
// a finalizer configured from the preferences and the vault's templates, marked as a recovery. Blocking; run it
// off the main thread.
struct MeetingCheckpointFinalize {
    // The finalizer a recovery uses over `vaultRoot`.
    static MeetingFinalizer finalizer(const QString& vaultRoot);
    // The template the note follows: the checkpoint's when it still resolves, else the default one, else none.
    static std::optional<QString> chosenTemplate(const QString& vaultRoot, const std::optional<QString>& templateID);
    // The note of a recovered transcript, with the template chosen as above; logs nothing.
    static FinalizeResult finalize(const QString& transcript, const QString& source, const QString& sessionID,
        const QString& vaultRoot, const std::optional<QString>& templateID);
    // The recovery's structuring asked again with a saved note's transcript once its stand-ins decoded; none with
    // cleanup off or while a mark is left.
    static std::optional<MeetingNote> structureAgain(const QString& transcript, const QString& vaultRoot);
    // The segments of a killed meeting's spilled audio, by the shared transcriber on the meeting model (loaded
    // here when it is not yet).
    static QList<DecodedSegment> decodeSpill(const std::vector<float>& window, MeetingAudioPath path);
    // True when a note was written. `quitDuringMeeting`: the checkpoint was left by a meeting that never ended.
    static bool attempt(const QString& transcript, const QString& source, const QString& sessionID,
        const QString& vaultRoot, const std::optional<QString>& templateID, bool quitDuringMeeting = true);
};

} // namespace tollvane
