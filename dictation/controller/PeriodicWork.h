#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tollvane {

// A thread of its own that runs `work` every `periodMs`, whatever the main thread and the worker are doing, and
// once more when stopped unless told not to. Start and stop on one thread (the main thread); stop() joins.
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
                if (stop.stop_requested())
                    break;
                work();
            }
            // After the stop was asked for, whenever that was: what came in since the last run is not left out.
            if (m_runOnceMore.load())
                work();
        });
    }
    // With `runOnceMore` false, a run in progress finishes and none follows.
    void stop(bool runOnceMore = true)
    {
        if (!m_thread.joinable())
            return;
        m_runOnceMore = runOnceMore;
        m_thread.request_stop();
        m_wake.notify_all();
        m_thread.join();
    }
    bool running() const { return m_thread.joinable(); }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::atomic<bool> m_runOnceMore {true};
    std::jthread m_thread;
};

} // namespace tollvane
