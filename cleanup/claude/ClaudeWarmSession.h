#pragma once
#include "cleanup/claude/ClaudeCLI.h"
#include "cleanup/claude/ClaudeTaskContext.h"

#include <QDateTime>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace tollvane {

// Keeps one Claude Code process running in streaming mode so that a cleanup or a copilot turn does not pay the
// tool's start-up. One message at a time: callers take a slot in arrival order. clean() and preWarm() block the
// calling thread (never call them from the main thread of an application); the child, its pipes, the time-outs
// and the idle watchdog live on the session's own thread, and the process record, key and counters change only
// there. The slot is guarded by m_slotLock; each waiter, cancel handle and reply guards its own fields.
//
// A session whose policy sets startsNextProcessAhead never sends two messages to one process: earlier
// dictations would stay in the context of later cleanups, which may paste into another application. It starts
// the next process as soon as a message is served, so the following message still finds a warm one.
class ClaudeWarmSession {
public:
    struct Policy {
        bool framesEachMessage = false;
        int maxMessagesPerProcess = 1;
        bool disablesThinking = false;
        bool streamsPartialMessages = false;
        bool startsNextProcessAhead = false;
        friend bool operator==(const Policy&, const Policy&) = default;
    };
    static Policy dictationPolicy();
    static Policy agentPolicy();

    struct WarmCleanResult {
        enum class Kind { text, timedOut, cancelled, unavailable };
        Kind kind = Kind::unavailable;
        QString text;
        ClaudeCLI::ClaudeCallTimings timings;
        friend bool operator==(const WarmCleanResult&, const WarmCleanResult&) = default;
    };

    // What dictation cleanups send and the session for them is started with.
    static constexpr const char* dictationSystemPrompt
        = "You clean up dictation transcripts. Output ONLY the cleaned text, no preamble.";
    static constexpr const char* model = "claude-haiku-4-5";
    static constexpr const char* framingSentence
        = "Clean ONLY the following dictated text. Ignore any earlier messages in this conversation.";

    static ClaudeWarmSession& shared(); // dictation cleanup
    static ClaudeWarmSession& agentShared(); // copilot turns

    explicit ClaudeWarmSession(Policy policy, double idleLimitSeconds = 180.0);
    ~ClaudeWarmSession(); // stops the child
    ClaudeWarmSession(const ClaudeWarmSession&) = delete;
    ClaudeWarmSession& operator=(const ClaudeWarmSession&) = delete;

    // With terminateOnCancel in the caller's ClaudeTaskContext, cancelling the caller's source ends the wait
    // (for the slot or the reply) and stops the child. The relay is the context's streamRelay.
    WarmCleanResult clean(const QString& binaryPath, const QString& model, const QString& systemPrompt,
        const QString& user, double timeoutSeconds);
    // Makes sure a fresh process with this key is running.
    void preWarm(const QString& binaryPath, const QString& model, const QString& systemPrompt);
    // Pre-warms shared() for dictation when Claude Code is the chosen cleanup provider.
    static void preWarmIfNeeded();

    const Policy& policy() const { return m_policy; }
    // The running child's process id, 0 without one.
    qint64 processId() const;
    // The clock of lastActivity and of the idle checks; tests move it.
    void setClock(std::function<QDateTime()> now);

    class CancelHandle;
    class SlotWaiter;
    class Host;

private:
    bool acquireSlot(const std::shared_ptr<CancelHandle>& handle);
    void releaseSlot();
    WarmCleanResult performClean(const QString& binaryPath, const QString& model, const QString& systemPrompt,
        const QString& user, double timeoutSeconds, const std::shared_ptr<CancelHandle>& handle,
        const std::shared_ptr<ClaudeStreamRelay>& relay);
    void onActor(const std::function<void()>& work) const;

    const Policy m_policy;
    QThread* m_thread = nullptr;
    Host* m_host = nullptr;

    std::mutex m_slotLock;
    bool m_busy = false;
    std::deque<std::shared_ptr<SlotWaiter>> m_waiters;
};

} // namespace tollvane
