// The recorder's system lane ("Them") and the echo handling between the two lanes. Everything here runs on the
// recorder's queue.
#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/ChunkBoundaryPlan.h"
#include "meetings/recorder/ChunkOverlapStitch.h"
#include "meetings/recorder/EllipsisArtifactStrip.h"
#include "meetings/recorder/MeetingForensics.h"
#include "meetings/recorder/MeetingKlavonTranscribe.h"
#include "meetings/recorder/MeetingPartialLine.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/recorder/ProvisionalMerge.h"
#include "meetings/speakers/MeetingDiarizer.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <utility>

namespace tollvane {

namespace {

constexpr int kSystemSampleRate = 16000;
constexpr size_t kSystemTickSamples = 1600;
constexpr size_t kSystemCarrySamples = 16000;

// Numbers found late go to the lines of those spans still without one; then a line a cut ended takes the number of
// the line it went on in.
void applyLateSpeakers(const FarSpeakerBacklog& backlog, QList<TranscriptSegment>& segments)
{
    if (!backlog.hasLateNumbers())
        return;
    for (TranscriptSegment& segment : segments) {
        if (segment.source != AudioSource::system || segment.speakerIndex)
            continue;
        if (const std::optional<int> number = backlog.lateNumber({segment.start, segment.end})) {
            segment.speakerIndex = *number;
            segment.speakerName.reset();
        }
    }
    // Later lines first: a sentence cut twice hands its number down.
    QHash<std::pair<qint64, qint64>, int> numbered;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->source != AudioSource::system)
            continue;
        if (!it->speakerIndex) {
            if (const std::optional<SpeakerOverlapVote::Span> next = backlog.seamNext({it->start, it->end})) {
                if (const auto found = numbered.constFind(FarSpeakerBacklog::key(*next));
                    found != numbered.constEnd()) {
                    it->speakerIndex = *found;
                    it->speakerName.reset();
                }
            }
        }
        if (it->speakerIndex)
            numbered.insert(FarSpeakerBacklog::key({it->start, it->end}), *it->speakerIndex);
    }
}

// The recorder's diarizer for this session: the options' or the process's.
FarSpeakerBacklog::Diarize farDiarize(const MeetingRecorder::Options& options, const QString& sessionID)
{
    return [&options, sessionID](const std::vector<float>& samples, const QList<SpeakerOverlapVote::Span>& spans,
               std::optional<int> firstGoesOn) {
        return options.diarize ? options.diarize(sessionID, samples, spans)
                               : MeetingDiarizer::shared().annotate(sessionID, samples, spans, firstGoesOn);
    };
}

} // namespace

void MeetingRecorder::startSystemLane(const QString& logSuffix)
{
    m_sysTailCarry.clear();
    m_sysLastFinalText.clear();
    if (!m_options.system.start || !m_options.system.buffer)
        return;
    m_options.system.buffer->drainNew(); // audio from before this start belongs to no chunk
    if (const std::optional<QString> error = m_options.system.start()) {
        log(QStringLiteral("meeting: system audio unavailable — mic only") + logSuffix + QStringLiteral(" (") + *error
            + QLatin1Char(')'));
        return;
    }
    m_systemRunning = true;
    m_systemTapEverPresent = true;
    m_sysLaneOrigin = sinceStart();
    m_sysLaneSamples = 0;
    log(QStringLiteral("meeting: system-audio capture ON (mic + system)") + logSuffix);
}

void MeetingRecorder::stopSystemLane()
{
    if (!m_systemRunning)
        return;
    m_systemRunning = false;
    if (m_options.system.stop)
        m_options.system.stop();
    m_sysTailCarry.clear();
}

std::vector<float> MeetingRecorder::cancelEcho(const std::vector<float>& mic, const std::vector<float>& system)
{
    m_lastAec.reset();
    if (!m_systemRunning)
        return mic;
    // The reference runs on through a drain with no microphone samples, so the next one's still meets its own.
    MeetingAecEngine::AecOutcome outcome = MeetingAecEngine::shared().cleanLanes(mic, system);
    if (mic.empty())
        return mic;
    ++m_aecDrains;
    if (!outcome.applied) {
        m_lastAec = std::move(outcome);
        return mic;
    }
    ++m_aecCleaned;
    m_aecLastLag = outcome.lagSamples;
    std::vector<float> cleaned = std::move(outcome.cleaned);
    m_lastAec = std::move(outcome);
    return cleaned;
}

// The system lane's drain decodes its new samples after the tail it carried from the last one.
std::vector<float> MeetingRecorder::systemWindow(const std::vector<float>& samples) const
{
    std::vector<float> window = m_sysTailCarry;
    window.insert(window.end(), samples.begin(), samples.end());
    return window;
}

std::future<MeetingRecorder::LaneDecode> MeetingRecorder::startSystemDecode(
    const std::vector<float>& samples, bool chunkWasHardCut)
{
    if (samples.empty() || m_sysTailCarry.size() + samples.size() <= kSystemTickSamples)
        return {};
    std::vector<float> window = systemWindow(samples);
    const MeetingDecodeRoute route = decodeRoute();
    auto run = [this, route, window = std::move(window), chunkWasHardCut] {
        QElapsedTimer timer;
        timer.start();
        const QString label = QStringLiteral("chunk-sys");
        LaneDecode out;
        if (m_options.decode)
            out.segments = m_options.decode(window, MeetingAudioPath::systemAudio, chunkWasHardCut, label);
        else if (m_transcriber)
            out.segments = route.segments(window, MeetingAudioPath::systemAudio, chunkWasHardCut, label);
        out.ms = timer.elapsed();
        return out;
    };
    // The in-house engine decodes one buffer at a time: there the system lane waits for the microphone's, as before.
    if (!m_options.decode && m_klavonEngine && m_meetingEngine == TranscriptionEngine::klavon)
        return std::async(std::launch::deferred, std::move(run));
    // The recognizer decodes the two lanes at once, each on a decoder of its own.
    return std::async(std::launch::async, std::move(run));
}

void MeetingRecorder::runSystem(
    const std::vector<float>& samples, double samplesStart, bool chunkWasHardCut, std::future<LaneDecode> pending)
{
    if (samples.empty()) {
        m_sysTailCarry.clear();
        numberKeptSpeakers();
        return;
    }
    const std::vector<float> window = systemWindow(samples);
    if (window.size() <= kSystemTickSamples) {
        numberKeptSpeakers();
        return;
    }
    if (!pending.valid())
        pending = startSystemDecode(samples, chunkWasHardCut);
    LaneDecode result = pending.get();
    m_transcribeMs += result.ms;

    const size_t previousCarry = m_sysTailCarry.size();
    // As on the microphone: a cut where the other side was quiet splits no word, so only the quiet is carried.
    const size_t carryLimit
        = m_systemCutAtPause ? size_t(ChunkBoundaryPlan::quietFrames) * kSystemTickSamples : kSystemCarrySamples;
    const size_t carry = std::min(window.size(), carryLimit);
    m_sysTailCarry.assign(window.end() - qsizetype(carry), window.end());
    const bool carryWasQuiet = std::exchange(m_sysCarryIsQuiet, m_systemCutAtPause);
    const double windowStart = samplesStart - double(previousCarry) / kSystemSampleRate;
    QList<TranscriptSegment> kept;
    if (result.standIn) {
        // The mark is numbered with nobody: its decoded lines are, each on its own, when they come. The chunks kept
        // for want of the speaker model still get their numbers.
        kept = MeetingSegmentAnchoring::anchor(result.segments, AudioSource::system, windowStart);
        numberKeptSpeakers();
    } else {
        std::optional<SystemKept> far = keptSystemSegments(std::move(result.segments),
            {windowStart, previousCarry, carryWasQuiet, m_sysLastFinalText, m_sysLastFinalSpan});
        if (!far || far->kept.isEmpty()) {
            numberKeptSpeakers();
            return;
        }
        kept = std::move(far->kept);
        if (far->goesOn)
            m_farSpeakers.linkSeam(m_sessionID, *m_sysLastFinalSpan, {kept.first().start, kept.first().end});
        numberSpeakers(kept, window, windowStart);
    }
    m_segments.append(kept);
    const vaultcrypto::VaultLockState state = lockState();
    for (const TranscriptSegment& segment : kept) {
        QStringList lines {MeetingPartialLine::encode(segment)};
        // Each far line's voice beside it, in the checkpoint and in the partial, which a torn checkpoint leaves.
        if (!result.standIn)
            if (const std::optional<MeetingFarVoice> voice = MeetingAudioSpill::farVoiceOf(segment, window, windowStart)) {
                m_farVoices.append(*voice);
                lines.append(MeetingPartialLine::encodeVoice(*voice));
            }
        m_partials.appendLines(m_sessionID, lines, state);
        log(MeetingForensics::emittedLine(
            segment.start, QStringLiteral("Them"), QStringLiteral("system"), segment.text));
    }
    m_sysLastFinalText = kept.last().text;
    m_sysLastFinalSpan = SpeakerOverlapVote::Span {kept.last().start, kept.last().end};
    if (result.standIn)
        m_standInSegments.append(kept);
    else
        foldEcho(kept);
    emit segmentsCommitted(int(m_segments.size()));
}

std::optional<MeetingRecorder::SystemKept> MeetingRecorder::keptSystemSegments(
    QList<DecodedSegment> decoded, const Seam& seam)
{
    for (DecodedSegment& segment : decoded)
        segment.text = EllipsisArtifactStrip::strip(segment.text);
    const size_t previousCarry = seam.carrySamples;
    if (seam.carryWasQuiet)
        ChunkOverlapStitch::dropWordsOfQuietCarry(decoded, double(previousCarry) / kSystemSampleRate);
    if (decoded.isEmpty())
        return std::nullopt;
    QList<TranscriptSegment> anchored
        = MeetingSegmentAnchoring::anchor(decoded, AudioSource::system, seam.windowStart);
    QStringList texts;
    for (const TranscriptSegment& segment : anchored)
        texts.append(segment.text);
    QStringList nothingDropped = texts;
    nothingDropped[0] = ProvisionalMerge::stripLeadingEllipsis(texts.at(0));
    if (previousCarry > 0) {
        const ChunkOverlapStitch::SeamSplice splice = ChunkOverlapStitch::spliceDetailed(seam.lastFinalText, texts);
        if (const std::optional<QString> line = ChunkOverlapStitch::seamStitchLogLine(QStringLiteral("sys"), splice))
            log(*line);
        texts = splice.segmentTexts;
        if (!seam.carryWasQuiet && texts == nothingDropped && !splice.fragment)
            texts = ChunkOverlapStitch::dropMisheardCarryHead(seam.lastFinalText, texts);
    } else {
        texts = nothingDropped;
    }
    // The first line that kept words after the seam dropped the ones the last chunk already had: it goes on where
    // the last committed line ended (its start was inside the carried second, before that line's own).
    qsizetype goesOn = -1;
    for (qsizetype i = 0; i < texts.size() && i < nothingDropped.size(); ++i) {
        if (texts[i].isEmpty())
            continue;
        if (texts[i] != nothingDropped[i] && seam.lastFinalSpan)
            goesOn = i;
        break;
    }
    if (goesOn >= 0) {
        TranscriptSegment& next = anchored[goesOn];
        next.start = std::max(next.start, std::min(seam.lastFinalSpan->end, next.end));
    }
    texts.last() = ProvisionalMerge::stripTrailingEllipsis(texts.last());
    SystemKept out;
    for (qsizetype i = 0; i < anchored.size(); ++i) {
        anchored[i].text = texts.value(i);
        if (!anchored[i].text.isEmpty())
            out.kept.append(anchored[i]);
    }
    out.goesOn = goesOn >= 0 && !out.kept.isEmpty();
    return out;
}

// Each remote voice of the chunk gets its number; the name goes, so the label comes from the number. Chunks heard
// before the speaker model was ready are numbered, oldest first, with the first chunk that gets numbers.
void MeetingRecorder::numberSpeakers(
    QList<TranscriptSegment>& segments, const std::vector<float>& window, double windowStart)
{
    QList<SpeakerOverlapVote::Span> spans;
    for (const TranscriptSegment& segment : segments)
        spans.append({segment.start, segment.end});
    const int kept = m_farSpeakers.keptChunks();
    const QList<std::optional<int>> numbers
        = m_farSpeakers.number(m_sessionID, window, windowStart, spans, farDiarize(m_options, m_sessionID));
    for (qsizetype i = 0; i < segments.size() && i < numbers.size(); ++i) {
        if (!numbers[i])
            continue;
        segments[i].speakerIndex = *numbers[i];
        segments[i].speakerName.reset();
    }
    if (kept > 0 && m_farSpeakers.keptChunks() == 0) {
        log(QStringLiteral("meeting(diar): numbered %1 early chunks of the far side").arg(kept));
        applyLateSpeakers(m_farSpeakers, m_segments);
    }
}

// A chunk with no far line to number still numbers the early ones, the meeting's last drain among them: the far
// side may have said everything before the speaker model was ready.
void MeetingRecorder::numberKeptSpeakers()
{
    const int kept = m_farSpeakers.keptChunks();
    if (kept == 0 || !m_farSpeakers.numberKept(m_sessionID, farDiarize(m_options, m_sessionID)))
        return;
    log(QStringLiteral("meeting(diar): numbered %1 early chunks of the far side").arg(kept));
    applyLateSpeakers(m_farSpeakers, m_segments);
}

bool MeetingRecorder::numberKeptOnceReady(bool wait)
{
    if (m_farSpeakers.keptChunks() == 0)
        return false;
    const bool own = bool(m_options.diarize);
    if (wait) {
        if (m_options.awaitSpeakerModel)
            m_options.awaitSpeakerModel();
        else if (!own)
            MeetingDiarizer::shared().waitForLoad();
    }
    // A diarizer of the options' says nothing of its model: it is tried at the Stop alone.
    const bool ready = m_options.speakerModelReady ? m_options.speakerModelReady()
        : own                                      ? wait
                                                   : MeetingDiarizer::shared().isReady();
    if (!ready)
        return false;
    const int kept = m_farSpeakers.keptChunks();
    numberKeptSpeakers();
    if (m_farSpeakers.keptChunks() == kept)
        return false;
    emit segmentsCommitted(int(m_segments.size()));
    return true;
}

// The transcript keeps each sentence of the other side once: the new batch is compared with its recent
// neighbours and the transcript becomes the echo-free list.
void MeetingRecorder::foldEcho(const QList<TranscriptSegment>& batch)
{
    if (batch.isEmpty())
        return;
    for (const TranscriptSegment& segment : batch)
        m_echo.ingest(segment);
    m_echo.rebuildSuppressed();
    for (const auto& pair : m_echo.takeNewForensics()) {
        const MeetingEchoPairDigest digest = MeetingEchoPairDigest::make(
            sinceStart(), pair.micText, pair.sysText, EchoSuppression::similarity(pair.micText, pair.sysText));
        log(QStringLiteral("meeting-forensics: echo pair sim=%1 mic=%2 sys=%3")
                .arg(QString::number(digest.similarity, 'f', 4), digest.micHash, digest.sysHash));
        m_echoPairDigests.append(digest);
    }
    m_segments = m_echo.suppressed() + m_standInSegments;
    applyLateSpeakers(m_farSpeakers, m_segments);
}

void MeetingRecorder::logEchoSummary()
{
    if (m_aecDrains > 0)
        log(MeetingAecObservability::logLine({m_aecDrains, m_aecCleaned, m_aecLastLag}));
    m_lastEchoSummary = EchoSuppressionObservability::summarize(m_echo.segments(), m_echo.suppressed());
    log(EchoSuppressionObservability::logLine(*m_lastEchoSummary));
}

} // namespace tollvane
