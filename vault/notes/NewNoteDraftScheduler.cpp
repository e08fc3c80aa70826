#include "vault/notes/NewNoteDraftScheduler.h"

#include "foundation/MainThread.h"

namespace tollvane {

NewNoteDraftScheduler::NewNoteDraftScheduler()
    : m_state(std::make_shared<State>())
{
}

void NewNoteDraftScheduler::schedule(const NewNoteDraft& draft, bool saving, Save save, Clear clear)
{
    if (saving)
        return;
    const int token = ++m_state->token; // the previous persist finds its token stale and ends
    std::weak_ptr<State> state = m_state;
    MainThread::after(delaySeconds, [state, token, draft, save = std::move(save), clear = std::move(clear)] {
        const auto alive = state.lock();
        if (!alive || alive->token != token)
            return;
        if (draft.isWorthPersisting()) {
            if (save)
                save(draft);
        } else if (clear) {
            clear();
        }
    });
}

void NewNoteDraftScheduler::cancel()
{
    ++m_state->token;
}

} // namespace tollvane
