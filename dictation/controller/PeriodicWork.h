#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tollvane {

// A thread of its own that runs `work` every `periodMs`, whatever the main thread and the worker are doing, and
// once more when stopped. Start and stop on one thread (the main thread); stop() joins.
class PeriodicWork {
public:
    PeriodicWork() = default;
    ~PeriodicWork() { stop(); }
    PeriodicWork(const PeriodicWork&) = delete;
    PeriodicWork& operator=(const PeriodicWork&) = delete;

    void start(int periodMs, std::function<void()> work)
    {
        stop();
        m_thread = std::jthread([this, periodMs = std::max(1, periodMs), work = std::move(work)](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            while (!stop.stop_requested()) {
                m_wake.wait_for(lock, stop, std::chrono::milliseconds(periodMs), [] { return false; });
                work();
            }
        });
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_thread.request_stop();
        m_wake.notify_all();
        m_thread.join();
    }
    bool running() const { return m_thread.joinable(); }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};

} // namespace tollvane
