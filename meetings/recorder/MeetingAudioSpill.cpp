#include "meetings/recorder/MeetingAudioSpill.h"
#include "meetings/recorder/PreviewStandIn.h"

#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/recorder/MeetingTranscriptLines.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/paths/AppNoteFiles.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace tollvane {

MeetingAudioSpill MeetingAudioSpill::besideCheckpoint(const QString& checkpointURL)
{
    return {QDir(QFileInfo(checkpointURL).absolutePath()).filePath(QLatin1String(AppNoteFiles::meetingAudioFolder))};
}

AudioSpillStore MeetingAudioSpill::lane(AudioSource source) const
{
    return {QDir(dir).filePath(
        QLatin1String(source == AudioSource::mic ? AppNoteFiles::meetingMicLane : AppNoteFiles::meetingSystemLane))};
}

void MeetingAudioSpill::begin(const QString& sessionID) const
{
    lane(AudioSource::mic).begin(sessionID);
    lane(AudioSource::system).begin(sessionID);
}

void MeetingAudioSpill::remove(const QString& sessionID) const
{
    lane(AudioSource::mic).remove(sessionID);
    lane(AudioSource::system).remove(sessionID);
}

bool MeetingAudioSpill::exists(const QString& sessionID) const
{
    return lane(AudioSource::mic).list().contains(sessionID) || lane(AudioSource::system).list().contains(sessionID);
}

QString MeetingAudioSpill::recoveredTranscript(
    const MeetingCheckpoint& checkpoint, const Decode& decode, const vaultcrypto::VaultLockState& state) const
{
    if (!checkpoint.micSamplesCovered && !checkpoint.systemSamplesCovered)
        return checkpoint.transcript;
    QList<TranscriptSegment> tail;
    const auto decodeLane = [&](AudioSource source, qint64 covered) {
        const QList<float> samples = lane(source).loadSamples(checkpoint.sessionID, qsizetype(covered), state);
        const MeetingAudioPath path
            = source == AudioSource::mic ? MeetingAudioPath::microphone : MeetingAudioPath::systemAudio;
        const qsizetype window = qsizetype(windowSeconds) * sampleRate;
        for (qsizetype at = 0; at < samples.size(); at += window) {
            const qsizetype end = std::min(samples.size(), at + window);
            const std::vector<float> piece(samples.begin() + at, samples.begin() + end);
            const double start = double(covered + at) / sampleRate;
            for (const TranscriptSegment& segment :
                MeetingSegmentAnchoring::anchor(decode ? decode(piece, path) : QList<DecodedSegment>(), source, start))
                if (!segment.text.trimmed().isEmpty()) {
                    TranscriptSegment kept = segment;
                    kept.text = segment.text.trimmed();
                    tail.append(kept);
                }
        }
    };
    decodeLane(AudioSource::mic, checkpoint.micSamplesCovered.value_or(0));
    decodeLane(AudioSource::system, checkpoint.systemSamplesCovered.value_or(0));
    const QString heard = MeetingTranscriptLines::render(tail);
    if (heard.isEmpty())
        return checkpoint.transcript;
    return checkpoint.transcript.isEmpty() ? heard : checkpoint.transcript + QLatin1Char('\n') + heard;
}

std::optional<QList<DecodedSegment>> MeetingAudioSpill::standInDecode(const QString& sessionID,
    const MeetingStandIn& standIn, const Decode& decode, const vaultcrypto::VaultLockState& state) const
{
    const AudioSource source = standIn.system ? AudioSource::system : AudioSource::mic;
    QList<float> samples = lane(source).loadSamples(sessionID, qsizetype(standIn.spillFrom), state);
    if (samples.isEmpty() || !decode)
        return std::nullopt;
    samples.resize(std::min(samples.size(), qsizetype(standIn.spillTo - standIn.spillFrom)));
    const std::vector<float> window(samples.begin(), samples.end());
    return decode(window, standIn.system ? MeetingAudioPath::systemAudio : MeetingAudioPath::microphone);
}

QList<MeetingStandInWords> MeetingAudioSpill::decodeStandIns(
    const MeetingCheckpoint& checkpoint, const Decode& decode, const vaultcrypto::VaultLockState& state) const
{
    QList<MeetingStandInWords> found;
    QList<TranscriptSegment> segments = checkpoint.segments;
    for (const MeetingStandIn& standIn : checkpoint.standIns) {
        const std::optional<QList<DecodedSegment>> decoded = standInDecode(checkpoint.sessionID, standIn, decode, state);
        if (!decoded)
            continue;
        MeetingStandInWords words {standIn.number, PreviewStandIn::decodedWords(*decoded, standIn.carrySamples)};
        const auto marked = [&](const TranscriptSegment& s) { return MeetingStandIn::holds(s.text, standIn.number); };
        // The decode's segments take the mark's place at their own times; the far ones stay unnumbered, the voices'
        // prints being gone with the process that heard them.
        if (standIn.windowStart && std::any_of(segments.begin(), segments.end(), marked)) {
            words.before = MeetingTranscriptLines::render(segments);
            segments.removeIf(marked);
            segments += PreviewStandIn::decodedSegments(*decoded, standIn.carrySamples,
                standIn.system ? AudioSource::system : AudioSource::mic, *standIn.windowStart);
            words.after = MeetingTranscriptLines::render(segments);
        }
        found.append(words);
    }
    return found;
}

} // namespace tollvane
