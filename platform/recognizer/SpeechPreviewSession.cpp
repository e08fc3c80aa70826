#include "platform/recognizer/SpeechPreviewSession.h"

#include "platform/audio/StreamResampler.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

std::vector<int16_t> SpeechPreviewSamples::toInt16(std::span<const float> samples)
{
    std::vector<int16_t> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](float x) {
        if (std::isnan(x))
            return int16_t(32767);
        return int16_t(std::lround(double(std::clamp(x, -1.0f, 1.0f)) * 32767.0));
    });
    return out;
}

SpeechPreviewSession::SpeechPreviewSession(
    std::unique_ptr<PreviewStreamDecoder> decoder, std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent)
    , m_decoder(std::move(decoder))
    , m_log(std::move(log))
{
    if (m_decoder->sampleRate() != kInputRate)
        m_resampler = std::make_unique<StreamResampler>(kInputRate, m_decoder->sampleRate());
    m_thread = std::thread([this] { run(); });
}

SpeechPreviewSession::~SpeechPreviewSession()
{
    finish();
}

void SpeechPreviewSession::append(std::vector<float> samples, int epoch)
{
    std::unique_lock lock(m_mutex);
    if (m_finishing || m_overloaded)
        return;
    m_queuedSamples += qsizetype(samples.size());
    m_queue.push_back({std::move(samples), epoch, false});
    if (double(m_queuedSamples) / kInputRate > kBacklogLimitSeconds) {
        const double seconds = double(m_queuedSamples) / kInputRate;
        m_overloaded = true;
        m_queue.clear();
        m_queuedSamples = 0;
        lock.unlock();
        log(QStringLiteral("speech-preview: %1s of audio queued, the session cannot keep up").arg(seconds, 0, 'f', 1));
        emit backlogExceeded(seconds);
        return;
    }
    m_wake.notify_one();
}

void SpeechPreviewSession::reset(int epoch)
{
    std::lock_guard lock(m_mutex);
    if (m_finishing)
        return;
    m_queue.push_back({{}, epoch, true});
    m_wake.notify_one();
}

void SpeechPreviewSession::finish()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing && !m_thread.joinable())
            return;
        m_finishing = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable()) {
        m_thread.join();
        log(QStringLiteral("speech-preview: session finished"));
    }
}

std::vector<PreviewResult> SpeechPreviewSession::takeResults()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

double SpeechPreviewSession::backlogSeconds() const
{
    std::lock_guard lock(m_mutex);
    return double(m_queuedSamples) / kInputRate;
}

bool SpeechPreviewSession::idle() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.empty() && !m_busy;
}

bool SpeechPreviewSession::resetHasFailed() const
{
    std::lock_guard lock(m_mutex);
    return m_resetFailed;
}

bool SpeechPreviewSession::overloaded() const
{
    std::lock_guard lock(m_mutex);
    return m_overloaded;
}

void SpeechPreviewSession::log(const QString& line) const
{
    if (m_log)
        m_log(line);
}

void SpeechPreviewSession::run()
{
    m_live = m_decoder->startUtterance();
    log(m_live ? QStringLiteral("speech-preview: session started")
               : QStringLiteral("speech-preview: the recognizer could not start an utterance"));
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_wake.wait(lock, [&] { return m_finishing || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        if (item.isReset) {
            finalizeUtterance(m_epoch);
            m_epoch = item.epoch;
            m_live = m_decoder->startUtterance();
            if (m_live) {
                log(QStringLiteral("speech-preview: session reset for a new chunk"));
            } else {
                {
                    std::lock_guard lock(m_mutex);
                    m_resetFailed = true;
                }
                log(QStringLiteral("speech-preview: reset failed to start a fresh session"));
                emit resetFailed();
            }
        } else {
            decode(item);
            std::lock_guard lock(m_mutex);
            m_queuedSamples -= qsizetype(item.samples.size());
        }
    }
    finalizeUtterance(m_epoch);
}

void SpeechPreviewSession::decode(const Item& item)
{
    m_epoch = item.epoch;
    if (item.samples.empty() || !m_live)
        return;
    std::vector<float> converted;
    std::span<const float> input(item.samples);
    if (m_resampler) {
        m_resampler->process(input, converted);
        input = converted;
    }
    const std::vector<int16_t> pcm = SpeechPreviewSamples::toInt16(input);
    if (!m_decoder->process(pcm)) {
        log(QStringLiteral("speech-preview: the recognizer could not process the audio"));
        return;
    }
    if (m_decoder->utteranceEnded()) {
        finalizeUtterance(m_epoch);
        m_live = m_decoder->startUtterance();
        return;
    }
    const QString hypothesis = m_decoder->hypothesis();
    if (!hypothesis.isEmpty() && hypothesis != m_lastHypothesis) {
        m_lastHypothesis = hypothesis;
        publish({hypothesis, false, m_epoch});
    }
}

void SpeechPreviewSession::finalizeUtterance(int epoch)
{
    if (!m_live)
        return;
    if (m_resampler) {
        std::vector<float> tail;
        m_resampler->flush(tail);
        if (!tail.empty())
            m_decoder->process(SpeechPreviewSamples::toInt16(tail));
    }
    const QString text = m_decoder->endUtterance();
    m_live = false;
    m_lastHypothesis.clear();
    if (!text.isEmpty())
        publish({text, true, epoch});
}

void SpeechPreviewSession::publish(PreviewResult result)
{
    {
        std::lock_guard lock(m_mutex);
        // A waiting volatile result is superseded by any newer result of its utterance.
        if (!m_results.empty() && !m_results.back().isFinal && m_results.back().epoch == result.epoch)
            m_results.back() = std::move(result);
        else
            m_results.push_back(std::move(result));
    }
    emit resultsReady();
}

} // namespace tollvane
