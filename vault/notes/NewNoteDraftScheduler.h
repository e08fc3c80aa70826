#pragma once
#include "vault/notes/NewNoteDraft.h"

#include <functional>
#include <memory>

namespace tollvane {

// Debounces the composer's draft persists: each change schedules one 0.5 s later, and only the newest scheduled
// persist may run. Main thread only.
class NewNoteDraftScheduler {
public:
    using Save = std::function<void(const NewNoteDraft&)>;
    using Clear = std::function<void()>;
    static constexpr double delaySeconds = 0.5;

    NewNoteDraftScheduler();

    int token() const { return m_state->token; }
    // Nothing while a save of the new note is in flight. The persist saves the draft when it is worth
    // persisting and clears the file when it is not.
    void schedule(const NewNoteDraft& draft, bool saving, Save save, Clear clear);
    // Cancels the pending persist (a save of the new note is starting).
    void cancel();

private:
    struct State {
        int token = 0;
    };
    std::shared_ptr<State> m_state;
};

} // namespace tollvane
