#include "speech/LiveDecode.h"

#include "speech/SilenceGate.h"
#include "speech/Transcriber.h"
#include "speech/TranscriptSanitizer.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

LiveDecode::LiveDecode(
    Transcriber& transcriber, std::shared_ptr<RecognizerPipeline> pipeline, qsizetype from, qsizetype feedAhead)
    : m_transcriber(transcriber)
    , m_pipeline(std::move(pipeline))
    , m_feedAhead(std::max<qsizetype>(0, feedAhead))
    , m_start(from)
{
    std::lock_guard lock(m_mutex);
    openLocked();
    m_over = !m_stream;
}

LiveDecode::~LiveDecode() = default;

void LiveDecode::openLocked()
{
    m_stream = m_pipeline ? m_pipeline->beginStream() : nullptr;
    m_scanned = 0;
    m_fedTo = -1;
}

void LiveDecode::abandon()
{
    std::lock_guard lock(m_mutex);
    m_stream.reset();
    m_over = true;
}

qsizetype LiveDecode::start() const
{
    std::lock_guard lock(m_mutex);
    return m_start;
}

qsizetype LiveDecode::fed() const
{
    std::lock_guard lock(m_mutex);
    return m_stream ? m_stream->fedSamples() : 0;
}

bool LiveDecode::isOver() const
{
    std::lock_guard lock(m_mutex);
    return m_over;
}

void LiveDecode::feed()
{
    std::lock_guard lock(m_mutex);
    if (m_over || m_failed)
        return;
    feedLocked(std::min<qsizetype>(m_transcriber.sampleCount(), m_start + m_feedAhead));
}

void LiveDecode::feedLocked(qsizetype to)
{
    if (m_fedTo < 0) {
        // The gate's windows, counted from the utterance's start as the gate counts them from a buffer's.
        const qsizetype from = m_start + m_scanned;
        if (from >= to)
            return;
        const std::vector<float> samples = m_transcriber.sampleSlice(from, to);
        for (qsizetype at = 0; at < qsizetype(samples.size()); at += SilenceGate::windowSamples) {
            const qsizetype stop = std::min<qsizetype>(qsizetype(samples.size()), at + SilenceGate::windowSamples);
            // A partial window is looked at again once it is whole.
            const bool whole = stop - at == SilenceGate::windowSamples;
            float peak = 0;
            for (qsizetype i = at; i < stop; ++i)
                peak = std::max(peak, std::fabs(samples[size_t(i)]));
            if (peak >= SilenceGate::peakThreshold) {
                m_fedTo = std::max(m_start, from + at - SilenceGate::leadSamples);
                break;
            }
            if (!whole)
                break;
            m_scanned += SilenceGate::windowSamples;
        }
        if (m_fedTo < 0)
            return;
    }
    if (m_fedTo >= to || !m_stream)
        return;
    const std::vector<float> samples = m_transcriber.sampleSlice(m_fedTo, to);
    if (samples.empty())
        return;
    if (const auto fed = m_stream->feed(samples); !fed) {
        m_failed = true;
        m_transcriber.report(QStringLiteral("transcribe_failed"),
            QStringLiteral("transcribe(live): FAILED — %1").arg(fed.error().message));
        return;
    }
    m_fedTo += qsizetype(samples.size());
}

std::optional<QString> LiveDecode::finish(qsizetype end, const QString& label, bool last)
{
    std::lock_guard lock(m_mutex);
    if (m_over)
        return std::nullopt;
    if (!m_failed)
        feedLocked(end);
    const qsizetype start = m_start;
    const qsizetype count = end - start;
    const auto next = [&] {
        m_stream.reset(); // ends an utterance left open and lets the recognizer go
        if (last || m_failed) {
            m_over = true;
            return;
        }
        m_start = end;
        openLocked();
        m_over = !m_stream;
    };

    std::optional<QString> text;
    if (m_failed) {
        text = std::nullopt;
    } else if (count <= Transcriber::kMinimumDecodeSamples) {
        text = QString();
    } else if (m_fedTo < 0) {
        m_transcriber.log(
            QStringLiteral("transcribe(%1): no speech in %2 samples — skipping decode").arg(label).arg(count));
        text = QString();
    } else {
        const qsizetype lead = m_stream ? end - m_stream->fedSamples() - start : 0;
        if (lead > 0)
            m_transcriber.log(
                QStringLiteral("transcribe(%1): trimmed %2 samples of leading dead air").arg(label).arg(lead));
        const auto decoded = m_stream ? m_stream->finish(DecodingOptions {})
                                      : Result<std::vector<TranscriptionResult>, RecognizerError>::failure(
                                          {RecognizerError::Kind::decodeFailed, QStringLiteral("no utterance")});
        if (!decoded) {
            m_failed = true;
            m_transcriber.report(QStringLiteral("transcribe_failed"),
                QStringLiteral("transcribe(%1): FAILED — %2").arg(label, decoded.error().message));
        } else {
            const auto timings = m_transcriber.logWhisperTimings(label, decoded.value());
            {
                std::lock_guard transcriberLock(m_transcriber.m_mutex);
                m_transcriber.m_lastWhisperTimings = timings;
            }
            const QString joined = Transcriber::join(decoded.value());
            text = TranscriptSanitizer::clean(joined).isEmpty() ? QString() : joined;
        }
    }
    next();
    return text;
}

} // namespace tollvane
