#pragma once
#include <QString>
#include <deque>
#include <functional>
#include <mutex>

namespace tollvane {

// Bounds how many cleanup calls run at once, across routing, early cleanup and the dictation controller.
// Waiters are served strictly in arrival order; a released slot passes straight to the first waiter. The
// mutex guards the counts and the queue and is never held while a continuation runs. Any thread.
class DictationCleanupPool {
public:
    explicit DictationCleanupPool(int cap);
    DictationCleanupPool(const DictationCleanupPool&) = delete;
    DictationCleanupPool& operator=(const DictationCleanupPool&) = delete;

    // Three at a time: cloud and command-line providers.
    static DictationCleanupPool& shared();
    // One at a time: the local providers "ollama" and "builtin", which share one machine's model.
    static DictationCleanupPool& sharedOllama();
    static DictationCleanupPool& forProvider(const QString& provider);

    // `granted` runs once the slot is held: inside this call when one is free, else inside the release() that
    // hands it over. Every grant must be paired with exactly one release().
    void acquire(std::function<void()> granted);
    void release();

    int cap() const { return m_cap; }
    int activeCount() const;
    int waitingCount() const;

private:
    const int m_cap;
    mutable std::mutex m_mutex;
    int m_active = 0;
    std::deque<std::function<void()>> m_waiters;
};

} // namespace tollvane
