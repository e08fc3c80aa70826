#include "window/notepage/views/EditorKeyHold.h"

#include <QApplication>
#include <QKeyEvent>

namespace tollvane {

EditorKeyHold::EditorKeyHold(QObject* parent)
    : QObject(parent)
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(waitMs);
    connect(&m_wait, &QTimer::timeout, this, [this] { release(nullptr); });
}

EditorKeyHold::~EditorKeyHold()
{
    if (m_holding)
        qApp->removeEventFilter(this);
}

void EditorKeyHold::hold(QWidget* window)
{
    if (!window)
        return;
    if (m_window != window)
        release(nullptr);
    m_window = window;
    if (!m_holding) {
        m_holding = true;
        qApp->installEventFilter(this);
    }
    m_wait.start();
}

void EditorKeyHold::release(QWidget* target)
{
    if (!m_holding)
        return;
    m_holding = false;
    m_wait.stop();
    qApp->removeEventFilter(this);
    auto held = std::exchange(m_held, {});
    for (const auto& key : held) {
        QWidget* to = target ? target : QApplication::focusWidget();
        if (!to)
            to = m_window;
        if (!to)
            return;
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
            key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
        QApplication::sendEvent(to, &copy);
    }
}

bool EditorKeyHold::inWindow(QObject* watched) const
{
    if (!m_window || !watched->isWidgetType())
        return false;
    QWidget* w = static_cast<QWidget*>(watched);
    return w == m_window || m_window->isAncestorOf(w);
}

bool EditorKeyHold::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && inWindow(watched)) {
        // The user went elsewhere: what was typed goes where the keyboard is now, before the click.
        release(nullptr);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Taken where it is first delivered (the focused widget, or the window), so it never travels on.
    if (!inWindow(watched))
        return false;
    m_held.push_back(std::make_unique<QKeyEvent>(type, key->key(), key->modifiers(), key->nativeScanCode(),
        key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count())));
    return true;
}

} // namespace tollvane
