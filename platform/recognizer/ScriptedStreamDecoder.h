#pragma once
#include "platform/recognizer/SpeechPreviewSession.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tollvane {

// A streaming recognizer in memory for tests of the session and its owners: at scripted counts of samples received
// (at its own rate, counted over the whole session) its hypothesis changes or its utterance ends with a final text. It
// records every sample it was given, can be held or slowed so that audio queues up, and can be told to fail the next
// starts.
class ScriptedStreamDecoder final : public PreviewStreamDecoder {
public:
    struct Step {
        qsizetype atSample = 0; // of all samples received
        QString hypothesis;
        bool endsUtterance = false; // the hypothesis is then the final text
    };

    explicit ScriptedStreamDecoder(int rate = 16000)
        : m_rate(rate)
    {
    }

    void script(std::vector<Step> steps)
    {
        std::lock_guard lock(m_mutex);
        m_steps = std::move(steps);
    }
    void setHeld(bool held)
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
        m_cv.notify_all();
    }
    // Each block then takes this long: a recognizer slower than the audio that still gets through.
    void setDelay(std::chrono::milliseconds delay)
    {
        std::lock_guard lock(m_mutex);
        m_delay = delay;
    }
    void failStarts(int count)
    {
        std::lock_guard lock(m_mutex);
        m_failStarts = count;
    }
    qsizetype receivedSamples() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    int startedUtterances() const
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    int sampleRate() const override { return m_rate; }
    bool startUtterance() override
    {
        std::lock_guard lock(m_mutex);
        if (m_failStarts > 0) {
            --m_failStarts;
            return false;
        }
        ++m_started;
        m_hypothesis.clear();
        m_ended = false;
        return true;
    }
    bool process(std::span<const int16_t> samples) override
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return !m_held; });
        if (m_delay.count() > 0)
            m_cv.wait_for(lock, m_delay, [] { return false; });
        m_received += qsizetype(samples.size());
        while (m_step < m_steps.size() && m_steps[m_step].atSample <= m_received) {
            m_hypothesis = m_steps[m_step].hypothesis;
            m_ended = m_steps[m_step].endsUtterance;
            ++m_step;
            if (m_ended)
                break;
        }
        return true;
    }
    QString hypothesis() override
    {
        std::lock_guard lock(m_mutex);
        return m_hypothesis;
    }
    bool utteranceEnded() override
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }
    QString endUtterance() override
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_hypothesis, {});
    }

private:
    int m_rate;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Step> m_steps;
    size_t m_step = 0;
    qsizetype m_received = 0;
    QString m_hypothesis;
    bool m_ended = false;
    bool m_held = false;
    int m_failStarts = 0;
    std::chrono::milliseconds m_delay {0};
    int m_started = 0;
};

} // namespace tollvane
