#pragma once
#include "window/notepage/NotePageClock.h"

#include <map>

namespace tollvane::test {

// A clock the test moves by hand: due work runs in time order as the clock passes it.
class VirtualClock : public NotePageClock {
public:
    Token after(int milliseconds, std::function<void()> work) override
    {
        const Token token = ++m_next;
        m_due.emplace(token, Entry {m_now + milliseconds, std::move(work)});
        return token;
    }
    void cancel(Token token) override { m_due.erase(token); }
    void advance(int milliseconds)
    {
        const qint64 until = m_now + milliseconds;
        for (;;) {
            auto next = m_due.end();
            for (auto it = m_due.begin(); it != m_due.end(); ++it)
                if (it->second.at <= until && (next == m_due.end() || it->second.at < next->second.at))
                    next = it;
            if (next == m_due.end())
                break;
            m_now = next->second.at;
            auto work = std::move(next->second.work);
            m_due.erase(next);
            work();
        }
        m_now = until;
    }
    size_t pending() const { return m_due.size(); }

private:
    struct Entry {
        qint64 at;
        std::function<void()> work;
    };
    qint64 m_now = 0;
    Token m_next = 0;
    std::map<Token, Entry> m_due;
};

} // namespace tollvane::test
