#include "meetings/recorder/MeetingAudioSpill.h"
#include "meetings/recorder/FarVoiceNumbers.h"
#include "meetings/recorder/PreviewStandIn.h"
#include "meetings/speakers/VoicePrintToolkit.h"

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
    // The checkpoint's far lines still waiting for numbers get them from the voices kept beside them.
    QList<TranscriptSegment> known = checkpoint.segments;
    QList<MeetingFarVoice> voices = checkpoint.farVoices;
    QString transcript = checkpoint.transcript;
    const QString before = MeetingTranscriptLines::render(known);
    if (FarVoiceNumbers::number(known, voices))
        transcript = MeetingStandInWords {0, {}, before, MeetingTranscriptLines::render(known)}.appliedTo(transcript);
    if (!checkpoint.micSamplesCovered && !checkpoint.systemSamplesCovered)
        return transcript;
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
                    if (source == AudioSource::system)
                        if (const std::optional<MeetingFarVoice> voice = farVoiceOf(kept, piece, start))
                            voices.append(*voice);
                }
        }
    };
    decodeLane(AudioSource::mic, checkpoint.micSamplesCovered.value_or(0));
    decodeLane(AudioSource::system, checkpoint.systemSamplesCovered.value_or(0));
    // The decoded far lines are numbered among the voices the checkpoint's lines already have.
    QList<TranscriptSegment> all = known + tail;
    FarVoiceNumbers::number(all, voices);
    tail = all.mid(known.size());
    const QString heard = MeetingTranscriptLines::render(tail);
    if (heard.isEmpty())
        return transcript;
    return transcript.isEmpty() ? heard : transcript + QLatin1Char('\n') + heard;
}

std::optional<MeetingFarVoice> MeetingAudioSpill::farVoiceOf(
    const TranscriptSegment& segment, const std::vector<float>& window, double windowStart)
{
    const auto at = [&](double seconds) {
        return std::clamp<qsizetype>(qsizetype((seconds - windowStart) * sampleRate), 0, qsizetype(window.size()));
    };
    const qsizetype from = at(segment.start);
    const qsizetype to = at(segment.end);
    if (to <= from)
        return std::nullopt;
    const std::optional<std::vector<float>> print
        = VoicePrintToolkit::linePrint(std::span<const float>(window.data() + from, size_t(to - from)));
    if (!print)
        return std::nullopt;
    return MeetingFarVoice {segment.start, segment.end, QList<float>(print->begin(), print->end())};
}

std::optional<QList<DecodedSegment>> MeetingAudioSpill::standInDecode(const QString& sessionID,
    const MeetingStandIn& standIn, const Decode& decode, const vaultcrypto::VaultLockState& state,
    std::vector<float>* decodedWindow) const
{
    const AudioSource source = standIn.system ? AudioSource::system : AudioSource::mic;
    QList<float> samples = lane(source).loadSamples(sessionID, qsizetype(standIn.spillFrom), state);
    if (samples.isEmpty() || !decode)
        return std::nullopt;
    samples.resize(std::min(samples.size(), qsizetype(standIn.spillTo - standIn.spillFrom)));
    const std::vector<float> window(samples.begin(), samples.end());
    if (decodedWindow)
        *decodedWindow = window;
    return decode(window, standIn.system ? MeetingAudioPath::systemAudio : MeetingAudioPath::microphone);
}

QList<MeetingStandInWords> MeetingAudioSpill::decodeStandIns(
    const MeetingCheckpoint& checkpoint, const Decode& decode, const vaultcrypto::VaultLockState& state) const
{
    QList<MeetingStandInWords> found;
    QList<TranscriptSegment> segments = checkpoint.segments;
    QList<MeetingFarVoice> voices = checkpoint.farVoices;
    for (const MeetingStandIn& standIn : checkpoint.standIns) {
        std::vector<float> window;
        const std::optional<QList<DecodedSegment>> decoded
            = standInDecode(checkpoint.sessionID, standIn, decode, state, &window);
        if (!decoded)
            continue;
        MeetingStandInWords words {standIn.number, PreviewStandIn::decodedWords(*decoded, standIn.carrySamples)};
        const auto marked = [&](const TranscriptSegment& s) { return MeetingStandIn::holds(s.text, standIn.number); };
        // The decode's segments take the mark's place at their own times; the far ones are numbered from their
        // voices among those the checkpoint keeps.
        if (standIn.windowStart && std::any_of(segments.begin(), segments.end(), marked)) {
            words.before = MeetingTranscriptLines::render(segments);
            segments.removeIf(marked);
            const QList<TranscriptSegment> placed = PreviewStandIn::decodedSegments(*decoded, standIn.carrySamples,
                standIn.system ? AudioSource::system : AudioSource::mic, *standIn.windowStart);
            if (standIn.system)
                for (const TranscriptSegment& segment : placed)
                    if (const std::optional<MeetingFarVoice> voice = farVoiceOf(segment, window, *standIn.windowStart))
                        voices.append(*voice);
            segments += placed;
            FarVoiceNumbers::number(segments, voices);
            words.after = MeetingTranscriptLines::render(segments);
        }
        found.append(words);
    }
    return found;
}

} // namespace tollvane
