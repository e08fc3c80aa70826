#include "meetings/recorder/MeetingAudioSpill.h"

#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/recorder/MeetingTranscriptLines.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

MeetingAudioSpill MeetingAudioSpill::besideCheckpoint(const QString& checkpointURL)
{
    return {QDir(QFileInfo(checkpointURL).absolutePath()).filePath(QStringLiteral("meeting-audio"))};
}

AudioSpillStore MeetingAudioSpill::lane(AudioSource source) const
{
    return {QDir(dir).filePath(source == AudioSource::mic ? QStringLiteral("mic") : QStringLiteral("system"))};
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

} // namespace tollvane
