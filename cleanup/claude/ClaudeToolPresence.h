#pragma once
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class QThreadPool;

namespace tollvane {

// Whether the user's Claude Code tool is there, as the latest finished path search said, for a caller that must
// not wait on the search: a dictation's metrics, between its transcription and its paste. The searches run on the
// pool, each with its caller's tag, so the search's own report and announcement still happen; the answer read is
// the one from before. Guarded by m_mutex; any thread.
class ClaudeToolPresence {
public:
    using Search = std::function<std::optional<QString>(const QString& caller)>;
    explicit ClaudeToolPresence(Search search, QThreadPool* pool = nullptr); // no pool: the global one
    static ClaudeToolPresence& shared(); // searches with ClaudePathSearch::resolve

    // Searches on the pool; its answer replaces the one held. For the launch, so the first dictation has one.
    void refresh(const QString& caller);
    // The answer held, with a search on the pool for the next read. With none yet (asked before the launch's
    // search ended) it searches on this thread.
    bool found(const QString& caller);
    // Returns once no search this object started is running: at quit, so a late search's report cannot mark a
    // clean exit as a crash.
    void waitForDone();

private:
    void store(bool found);
    Search m_search;
    QThreadPool* m_pool;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
    std::optional<bool> m_found;
};

} // namespace tollvane
