#pragma once
#include "dictation/recovery/AudioSpillStore.h"
#include "meetings/attribution/AudioSource.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "speech/DecodedSegment.h"
#include "speech/SilenceGate.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The audio of a running meeting, kept on disk against a kill: one spill per lane ("mic/<session>.pcm" and
// "system/<session>.pcm" under AppNoteFiles::meetingAudioFolder beside the checkpoint), owner-only, in the
// dictation spill's form and under its rules (plain 16-bit samples, or sealed frames while an encrypted vault is
// unlocked; nothing while it is locked).
// A lane's spill holds every sample the lane drained, in order; the checkpoint says how many of them its
// transcript already covers, so recovery decodes only the rest. Removed once the meeting's note is written.
struct MeetingAudioSpill {
    static constexpr int sampleRate = 16000;
    QString dir;

    static MeetingAudioSpill besideCheckpoint(const QString& checkpointURL);

    AudioSpillStore lane(AudioSource source) const;
    void begin(const QString& sessionID) const;
    void remove(const QString& sessionID) const;
    // Whether either lane has a spill of the session.
    bool exists(const QString& sessionID) const;

    using Decode = std::function<QList<DecodedSegment>(const std::vector<float>& window, MeetingAudioPath path)>;
    // The checkpoint's transcript with the lanes' audio past what it covers decoded and appended, turn by turn in
    // time order; the transcript as it is when the checkpoint covers everything (no counts) or nothing was
    // spilled. Far lines without a number (the checkpoint's and the decoded ones) are numbered from their voices
    // among those the checkpoint keeps. Decodes in windows of at most `windowSeconds`.
    static constexpr int windowSeconds = 28;
    QString recoveredTranscript(
        const MeetingCheckpoint& checkpoint, const Decode& decode, const vaultcrypto::VaultLockState& state) const;
    // The voice of a far line of `window` (which starts at `windowStart` on the meeting's time line); none where
    // the line holds no voiced stretch.
    static std::optional<MeetingFarVoice> farVoiceOf(
        const TranscriptSegment& segment, const std::vector<float>& window, double windowStart);
    // A stand-in's window decoded from the spill; none when the spill does not hold it.
    std::optional<QList<DecodedSegment>> standInDecode(const QString& sessionID, const MeetingStandIn& standIn,
        const Decode& decode, const vaultcrypto::VaultLockState& state,
        std::vector<float>* decodedWindow = nullptr) const;
    // Each of the checkpoint's stand-ins decoded from the spill, in turn: its words and, where the checkpoint keeps
    // its segments and the stand-in its window's time, the transcript before and after the decode's lines took the
    // mark's place, each at its time on its lane. A stand-in whose audio the spill lacks is left out.
    QList<MeetingStandInWords> decodeStandIns(
        const MeetingCheckpoint& checkpoint, const Decode& decode, const vaultcrypto::VaultLockState& state) const;
};

} // namespace tollvane
