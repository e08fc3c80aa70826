#pragma once
#include <QObject>
#include <QHash>
#include <functional>

class QTimer;

namespace tollvane {

// The note page's one-shot timers on the main thread: its debounces (find, autosave) and the notice expiry. A
// cancelled timer never runs; tests drive the same code with a virtual clock.
class NotePageClock {
public:
    using Token = quint64;
    virtual ~NotePageClock() = default;
    virtual Token after(int milliseconds, std::function<void()> work) = 0;
    virtual void cancel(Token token) = 0;
};

// Main-thread timers of the event loop, owned by (and dying with) a context object.
class QtNotePageClock : public NotePageClock {
public:
    explicit QtNotePageClock(QObject* context) : m_context(context) { }
    ~QtNotePageClock() override;
    Token after(int milliseconds, std::function<void()> work) override;
    void cancel(Token token) override;

private:
    QObject* m_context;
    Token m_next = 0;
    QHash<Token, QTimer*> m_timers;
};

// One pending run at a time: each restart cancels the previous one, so only the last change acts.
class Debounce {
public:
    Debounce(NotePageClock& clock, int milliseconds) : m_clock(clock), m_ms(milliseconds) { }
    ~Debounce() { cancel(); }
    void restart(std::function<void()> work);
    void cancel();
    bool pending() const { return m_token != 0; }
    int milliseconds() const { return m_ms; }

private:
    NotePageClock& m_clock;
    int m_ms;
    NotePageClock::Token m_token = 0;
};

} // namespace tollvane
