#include "window/chrome/views/MainWindowResizeWatcher.h"

#include <QEvent>

namespace tollvane {

namespace {
constexpr const char* kMainMark = "tollvaneMainBrowserWindow";
}

MainWindowResizeWatcher::MainWindowResizeWatcher(QWidget* mainWindow, Current current, Apply apply, QObject* parent)
    : QObject(parent)
    , m_main(mainWindow)
    , m_current(std::move(current))
    , m_apply(std::move(apply))
{
    if (mainWindow)
        mainWindow->installEventFilter(this);
}

WindowFacts MainWindowResizeWatcher::facts(const QWidget& window)
{
    // The content's width: the desktop's frame around it is not ours to lay out.
    return WindowFacts::desktopDecorated(window.width(), window.isFullScreen());
}

void MainWindowResizeWatcher::markMainBrowserWindow(QWidget* window)
{
    window->setProperty(kMainMark, true);
}

QWidget* MainWindowResizeWatcher::mainBrowserWindow(const QList<QWidget*>& windows)
{
    for (QWidget* w : windows) {
        if (w && w->property(kMainMark).toBool())
            return w;
    }
    return nullptr;
}

bool MainWindowResizeWatcher::eventFilter(QObject* watched, QEvent* event)
{
    const bool relevant = event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange;
    if (relevant && m_main && watched == m_main.data()) {
        if (const auto m = m_memo.next(m_current(), facts(*m_main)))
            m_apply(*m);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tollvane
