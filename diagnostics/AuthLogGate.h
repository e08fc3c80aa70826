#pragma once
#include <mutex>
#include <optional>

namespace tollvane {

// Logs a missing credential once after launch and once after each recovery, not on every attempt.
// One owner; share it across threads through SynchronizedAuthLogGate.
struct AuthLogGate {
    enum class State { hasToken, missingToken };

    std::optional<State> lastState;

    bool shouldEmit(State state)
    {
        const std::optional<State> previous = lastState;
        lastState = state;
        return state == State::missingToken && previous != State::missingToken;
    }
};

// The same gate behind a mutex; the answer is given before the caller writes any line.
class SynchronizedAuthLogGate {
public:
    bool shouldEmit(AuthLogGate::State state)
    {
        std::lock_guard lock(m_lock);
        return m_gate.shouldEmit(state);
    }

private:
    std::mutex m_lock;
    AuthLogGate m_gate;
};

} // namespace tollvane
