#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tollvane::test {

// Time that moves only when a test says so. Code under test sleeps through sleep(); advance() wakes every
// sleeper whose time has come. sleepers() tells the test how many are waiting, so it can advance once a
// timer is armed instead of guessing with real time. Destroying the clock wakes everyone. Thread-safe.
class VirtualClock {
public:
    ~VirtualClock() { close(); }

    // Wakes every sleeper and makes later sleeps return at once (the end of a test, so no timer thread is left
    // waiting for time that will never come).
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_cv.notify_all();
    }

    void sleep(double seconds)
    {
        std::unique_lock lock(m_mutex);
        const double wake = m_now + (seconds > 0 ? seconds : 0);
        ++m_sleepers;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_now >= wake || m_closed; });
        --m_sleepers;
        m_cv.notify_all();
    }

    void advance(double seconds)
    {
        std::lock_guard lock(m_mutex);
        m_now += seconds;
        m_cv.notify_all();
    }

    double now() const
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    int sleepers() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleepers;
    }

    // Waits (in real time, at most `timeoutMs`) until at least `count` sleepers wait.
    bool waitForSleepers(int count, int timeoutMs = 5000)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_sleepers >= count; });
    }

    // A sleep function that keeps the clock alive for as long as the code under test holds it.
    static std::function<void(double)> sleeper(const std::shared_ptr<VirtualClock>& clock)
    {
        return [clock](double seconds) { clock->sleep(seconds); };
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    double m_now = 0;
    int m_sleepers = 0;
    bool m_closed = false;
};

} // namespace tollvane::test
