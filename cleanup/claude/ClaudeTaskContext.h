#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tollvane {

// A caller's "stop this work" switch, handed to work running on other threads. Any thread. Callbacks run once,
// on the cancelling thread, outside the lock; one added after cancel() runs at once on the adding thread.
class CancelSource {
public:
    using Callback = std::function<void()>;
    using Token = quint64;

    void cancel();
    bool isCancelled() const;
    // 0 when the source was already cancelled (the callback has then run).
    Token subscribe(Callback callback);
    void unsubscribe(Token token);

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
    Token m_next = 1;
    std::vector<std::pair<Token, Callback>> m_callbacks;
};

// Receives a copilot reply while it is written; called on the warm session's own thread.
struct ClaudeStreamRelay {
    std::function<void(const QString& delta)> publish;
    std::function<void()> clear; // the turn failed: drop what was shown
};

// The per-call options a caller sets around a Claude Code call, scoped to the calling thread: the thinking
// budget, whether cancelling the caller stops the child, the copilot's warm-session opt-in prompt, the
// caller's cancel switch and the copilot's reply relay. Bind them with a ClaudeTaskScope.
struct ClaudeTaskContext {
    std::optional<int> thinkingBudgetTokens;
    bool terminateOnCancel = false;
    std::optional<QString> warmOptInSystemPrompt;
    std::shared_ptr<CancelSource> cancellation;
    std::shared_ptr<ClaudeStreamRelay> streamRelay; // absent outside the copilot

    static const ClaudeTaskContext& current();
};

// Binds a context to the calling thread until the scope ends.
class ClaudeTaskScope {
public:
    explicit ClaudeTaskScope(ClaudeTaskContext context);
    ~ClaudeTaskScope();
    ClaudeTaskScope(const ClaudeTaskScope&) = delete;
    ClaudeTaskScope& operator=(const ClaudeTaskScope&) = delete;

private:
    ClaudeTaskContext m_saved;
};

// Subscribes for the lifetime of the object; nothing when there is no source.
class CancelSubscription {
public:
    CancelSubscription(std::shared_ptr<CancelSource> source, CancelSource::Callback callback);
    ~CancelSubscription();
    CancelSubscription(const CancelSubscription&) = delete;
    CancelSubscription& operator=(const CancelSubscription&) = delete;

private:
    std::shared_ptr<CancelSource> m_source;
    CancelSource::Token m_token = 0;
};

} // namespace tollvane
