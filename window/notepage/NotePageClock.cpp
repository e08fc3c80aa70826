#include "window/notepage/NotePageClock.h"

#include <QTimer>

namespace tollvane {

QtNotePageClock::~QtNotePageClock()
{
    for (QTimer* timer : std::as_const(m_timers))
        delete timer;
}

NotePageClock::Token QtNotePageClock::after(int milliseconds, std::function<void()> work)
{
    const Token token = ++m_next;
    auto* timer = new QTimer(m_context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, m_context, [this, token, timer, work = std::move(work)] {
        m_timers.remove(token);
        timer->deleteLater();
        work();
    });
    m_timers.insert(token, timer);
    timer->start(milliseconds);
    return token;
}

void QtNotePageClock::cancel(Token token)
{
    if (QTimer* timer = m_timers.take(token)) {
        timer->stop();
        timer->deleteLater();
    }
}

void Debounce::restart(std::function<void()> work)
{
    cancel();
    m_token = m_clock.after(m_ms, [this, work = std::move(work)] {
        m_token = 0;
        work();
    });
}

void Debounce::cancel()
{
    if (m_token)
        m_clock.cancel(m_token);
    m_token = 0;
}

} // namespace tollvane
