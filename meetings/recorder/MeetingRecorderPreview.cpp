// The recorder's decoder preview: while a chunk grows, each lane's recent audio is decoded every few seconds and
// shown with the preview marker until the chunk's drain replaces it. Decisions and state run on the recorder's
// queue; the decode itself runs on m_previewQueue and hands its result back to the recorder's queue.
#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/EllipsisArtifactStrip.h"
#include "meetings/recorder/MeetingForensics.h"
#include "meetings/recorder/MeetingKlavonTranscribe.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/recorder/ProvisionalMerge.h"

#include "speech/SilenceGate.h"

#include <cmath>

namespace tollvane {

namespace {

constexpr int kPreviewRate = 16000;
constexpr double kSpacingSeconds = 5.0;
constexpr double kCadenceFloorSeconds = 5.0;
constexpr qsizetype kLongestWindow = 240000;
constexpr qsizetype kShortestWindow = 1600;
constexpr qsizetype kEnergyLookBack = 48000;
// Chunk time is a sum of 100 ms ticks: the fiftieth tick must count as the 5 s it stands for.
constexpr double kTickRounding = 1e-6;
const QString kMarker = QStringLiteral(" \u2026");

QString previewLogPrefix(AudioSource lane)
{
    return lane == AudioSource::system ? QStringLiteral("meeting(sys): ") : QString();
}

} // namespace

bool MeetingRecorder::previewDecodeInFlight() const
{
    bool out = false;
    m_queue.sync([&] { out = m_provisionalInFlight; });
    return out;
}

void MeetingRecorder::considerPreviewDecodes(LoopState& state)
{
    if (m_speechPreview && m_speechPreview->lane() != SpeechPreviewLaneKind::whisper)
        return;
    // Alternate which lane goes first, so the one shared in-flight flag does not always favour the same lane.
    if (m_chunkEpoch % 2 == 0) {
        considerPreviewDecode(AudioSource::mic, state.buffered, state.lastMicPreviewAt);
        considerPreviewDecode(AudioSource::system, state.buffered, state.lastSysPreviewAt);
    } else {
        considerPreviewDecode(AudioSource::system, state.buffered, state.lastSysPreviewAt);
        considerPreviewDecode(AudioSource::mic, state.buffered, state.lastMicPreviewAt);
    }
}

void MeetingRecorder::considerPreviewDecode(
    AudioSource lane, double bufferedSeconds, std::optional<double>& lastDecodeBufferedSeconds)
{
    const bool mic = lane == AudioSource::mic;
    SampleBuffer* buffer = mic ? m_mic.buffer : (m_systemRunning ? m_options.system.buffer : nullptr);
    if (!buffer)
        return;
    const double spacing = bufferedSeconds - lastDecodeBufferedSeconds.value_or(0);
    if (!(spacing >= kSpacingSeconds - kTickRounding) || m_provisionalInFlight)
        return;
    const double laneSeconds = double(buffer->count()) / kPreviewRate;

    if (mic && !m_sawSpeechSinceLastPreview)
        return notePreviewSkip(lane, QStringLiteral("silent"), laneSeconds);
    // A slow decoder previews less often instead of queueing work: it needs twice its last decode's time in new audio.
    const double lastDuration = mic ? m_lastPreviewDecodeDuration : m_lastSysPreviewDecodeDuration;
    const std::optional<double> lastReal = mic ? m_lastPreviewDecodeRealSeconds : m_lastSysPreviewDecodeRealSeconds;
    const double budget = std::max(kCadenceFloorSeconds, 2 * lastDuration);
    const double fresh = laneSeconds - lastReal.value_or(0);
    if (!(fresh >= budget - kTickRounding))
        return notePreviewSkip(lane, QStringLiteral("cadence"), laneSeconds);

    // The attempt is committed before the window checks, so a silent or tiny window still waits a full spacing.
    flushPreviewSkipStreak(lane, laneSeconds);
    lastDecodeBufferedSeconds = bufferedSeconds;
    (mic ? m_lastPreviewDecodeRealSeconds : m_lastSysPreviewDecodeRealSeconds) = laneSeconds;

    std::vector<float> window;
    if (buffer->count() > kLongestWindow) {
        window = buffer->peekTail(kLongestWindow);
        log(QStringLiteral("meeting: %1preview tail window %2s of %3s")
                .arg(mic ? QString() : QStringLiteral("system "), QString::number(15.0, 'f', 1),
                    QString::number(laneSeconds, 'f', 1)));
    } else {
        window = buffer->peekTail(buffer->count());
    }
    if (qsizetype(window.size()) <= kShortestWindow || !SilenceGate::plan(window).hasSpeech)
        return;

    m_provisionalInFlight = true;
    if (mic)
        m_sawSpeechSinceLastPreview = false;
    const int epoch = m_chunkEpoch;
    const int serial = m_previewSerial;
    const double windowStart = sinceStart() - double(window.size()) / kPreviewRate;
    const double dispatchedAt = m_clock.now();
    // The engine settings of this moment; the decode must not read the queue's state.
    std::function<QList<DecodedSegment>(const std::vector<float>&)> decodeWindow;
    const MeetingAudioPath path = mic ? MeetingAudioPath::microphone : MeetingAudioPath::systemAudio;
    const QString label = mic ? QStringLiteral("preview") : QStringLiteral("preview-sys");
    if (m_options.decode) {
        decodeWindow = [decode = m_options.decode, path, label](
                           const std::vector<float>& samples) { return decode(samples, path, false, label); };
    } else if (m_transcriber) {
        MeetingDecodeRoute route = decodeRoute();
        route.provisional = true;
        decodeWindow = [route, path, label](
                           const std::vector<float>& samples) { return route.segments(samples, path, false, label); };
    }
    m_previewQueue.async(
        [this, decodeWindow, window = std::move(window), lane, windowStart, epoch, serial, dispatchedAt] {
            QList<DecodedSegment> segments = decodeWindow ? decodeWindow(window) : QList<DecodedSegment>();
            for (DecodedSegment& segment : segments)
                segment.text = EllipsisArtifactStrip::strip(segment.text);
            const double duration = m_clock.now() - dispatchedAt;
            m_queue.async([this, lane, segments, windowStart, epoch, serial, duration] {
                applyProvisionalResult(lane, segments, windowStart, epoch, serial, duration);
            });
        });
}

void MeetingRecorder::notePreviewSkip(AudioSource lane, const QString& reason, double laneSeconds)
{
    std::optional<PreviewSkipStreak>& streak = lane == AudioSource::mic ? m_skipStreak : m_sysSkipStreak;
    if (streak && streak->reason == reason) {
        ++streak->count;
        return;
    }
    flushPreviewSkipStreak(lane, laneSeconds);
    streak = PreviewSkipStreak {reason, 1};
}

void MeetingRecorder::flushPreviewSkipStreak(AudioSource lane, double laneSeconds)
{
    std::optional<PreviewSkipStreak>& streak = lane == AudioSource::mic ? m_skipStreak : m_sysSkipStreak;
    if (streak)
        log(previewLogPrefix(lane) + streak->logLine(laneSeconds));
    streak.reset();
}

void MeetingRecorder::applyProvisionalResult(AudioSource lane, const QList<DecodedSegment>& segments,
    double windowStart, int dispatchEpoch, int dispatchSerial, double decodeDuration)
{
    // A decode of a capture that has since paused or stopped belongs to nothing on screen.
    if (dispatchSerial != m_previewSerial)
        return;
    m_provisionalInFlight = false;
    // A cut while the decode ran: the chunk it previewed is being drained, its preview is gone.
    if (dispatchEpoch != m_chunkEpoch)
        return;
    const bool mic = lane == AudioSource::mic;
    (mic ? m_lastPreviewDecodeDuration : m_lastSysPreviewDecodeDuration) = decodeDuration;
    QList<TranscriptSegment> kept;
    for (TranscriptSegment segment : MeetingSegmentAnchoring::anchor(segments, lane, windowStart)) {
        const QString text = ProvisionalMerge::stripTrailingEllipsis(segment.text);
        if (!ProvisionalMerge::isDisplayablePreview(text))
            continue;
        segment.text = text + kMarker;
        kept.append(segment);
    }
    if (kept.isEmpty())
        return;
    if (!mic) {
        m_sysProvisional = kept;
        return;
    }
    if (m_callMuted)
        return;
    QStringList texts;
    for (const TranscriptSegment& segment : kept)
        texts.append(segment.text);
    if (allowsMicPreview(texts.join(QLatin1Char(' '))))
        m_provisional = kept;
}

bool MeetingRecorder::allowsMicPreview(const QString& micPreview)
{
    const std::vector<float> micTail = m_mic.buffer ? m_mic.buffer->peekTail(kEnergyLookBack) : std::vector<float>();
    const double micRMS = MeetingForensics::rms(micTail);
    // The far side is loud and the microphone carries only a fraction of it: what it heard is the loudspeakers.
    if (m_systemRunning && m_options.system.buffer) {
        const double sysRMS = MeetingForensics::rms(m_options.system.buffer->peekTail(kEnergyLookBack));
        if (sysRMS >= 0.02 && micRMS < std::max(0.15 * sysRMS, 0.006)) {
            if (!m_previewEnergyHeld) {
                m_previewEnergyHeld = true;
                log(MeetingPreviewEchoGate::energyHoldLogLine(micRMS, sysRMS));
            }
            m_provisional.clear();
            return false;
        }
    }
    m_previewEnergyHeld = false;
    const MeetingPreviewEchoGate::Decision decision = MeetingPreviewEchoGate::decide(micPreview,
        MeetingPreviewEchoGate::systemComparisonText(
            m_sysHeldProvisional + m_sysProvisional, m_echo.segments(), sinceStart()));
    if (!decision.hide) {
        m_previewEchoGateHiding = false;
        return true;
    }
    if (!m_previewEchoGateHiding) {
        m_previewEchoGateHiding = true;
        ++m_previewEchoGateHidden;
        log(MeetingPreviewEchoGate::hideLogLine(decision.similarity, decision.containment));
    }
    m_provisional.clear();
    return false;
}

void MeetingRecorder::handOverPreviewAtCut()
{
    // The chunk's preview stays on screen as held text while its final decode runs.
    m_heldProvisional = m_provisional;
    m_provisional.clear();
    m_sysHeldProvisional = m_sysProvisional;
    m_sysProvisional.clear();
    m_lastPreviewDecodeDuration = 0;
    m_lastSysPreviewDecodeDuration = 0;
    m_sawSpeechSinceLastPreview = false;
    m_lastPreviewDecodeRealSeconds.reset();
    m_lastSysPreviewDecodeRealSeconds.reset();
    flushPreviewSkipStreak(AudioSource::mic, m_mic.buffer ? double(m_mic.buffer->count()) / kPreviewRate : 0);
    SampleBuffer* system = m_systemRunning ? m_options.system.buffer : nullptr;
    flushPreviewSkipStreak(AudioSource::system, system ? double(system->count()) / kPreviewRate : 0);
}

void MeetingRecorder::clearPreviews()
{
    m_provisional.clear();
    m_heldProvisional.clear();
    m_sysProvisional.clear();
    m_sysHeldProvisional.clear();
    // A decode still running belongs to the capture before: its result is dropped and no longer blocks the lanes.
    ++m_previewSerial;
    m_provisionalInFlight = false;
}

} // namespace tollvane
