#pragma once
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "testing/VirtualClock.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tollvane::test {

// A recorder's clock over a tape of audio: every loop sleep plays the next 100 ms into the microphone buffer and
// moves the virtual clock on, so a long meeting runs as fast as the decodes allow. When the tape ends the loop waits
// until the stop closes the clock.
class RecorderTape {
public:
    RecorderTape(std::vector<float> tape, SampleBuffer& buffer)
        : m_tape(std::move(tape))
        , m_buffer(buffer)
    {
    }

    MeetingRecorder::Clock clock()
    {
        MeetingRecorder::Clock c;
        c.now = [clock = m_clock] { return clock->now(); };
        c.sleep = [this](double seconds) { play(seconds); };
        c.wake = [clock = m_clock] { clock->close(); };
        return c;
    }

    void waitForEnd()
    {
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [&] { return m_tapeEnded; });
    }

    double seconds() const { return double(m_tape.size()) / 16000.0; }
    // The rest of the tape is never played: a meeting after this one hears only what a test appends itself.
    void runOut()
    {
        std::lock_guard lock(m_mutex);
        m_played = m_tape.size();
    }

    // The next `samples` of the tape pass unheard, a capture restarting that late: the plays that would take them
    // deliver so many fewer, the tape and the clock moving on as ever.
    void drop(size_t samples)
    {
        std::lock_guard lock(m_mutex);
        m_dropping += samples;
    }

private:
    void play(double seconds)
    {
        std::unique_lock lock(m_mutex);
        if (m_played < m_tape.size()) {
            const size_t n = std::min<size_t>(1600, m_tape.size() - m_played);
            const size_t dropped = std::min(n, m_dropping);
            m_dropping -= dropped;
            m_buffer.append(std::span<const float>(m_tape.data() + m_played + dropped, n - dropped));
            m_played += n;
            lock.unlock();
            m_clock->advance(seconds);
            return;
        }
        m_tapeEnded = true;
        m_ended.notify_all();
        lock.unlock();
        m_clock->sleep(1e9);
    }

    std::vector<float> m_tape;
    SampleBuffer& m_buffer;
    std::shared_ptr<VirtualClock> m_clock = std::make_shared<VirtualClock>();
    std::mutex m_mutex;
    std::condition_variable m_ended;
    size_t m_played = 0;
    size_t m_dropping = 0;
    bool m_tapeEnded = false;
};

} // namespace tollvane::test
