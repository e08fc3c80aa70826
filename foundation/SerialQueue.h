#pragma once
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tollvane {

// A labelled FIFO queue with one worker thread: work items run one at a time, in the order submitted.
// The thread starts with the first item and lives until the queue is destroyed, which drains it first.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    void async(std::function<void()> work);
    // Runs `work` on the queue and waits for it. Inline when called from the queue itself.
    void sync(const std::function<void()>& work);
    // Waits until everything submitted so far has run; whether anything had to.
    bool drain();
    bool isCurrent() const;
    // Waits until every queue of the process has run what it was given, work that one queue hands another
    // included, as their destructors would: for a process that ends without running its static destructors.
    static void drainEvery();

private:
    void run();

    QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_items;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
    int m_pins = 0; // drainEvery() is waiting on this queue; under the registry's lock
};

} // namespace tollvane
