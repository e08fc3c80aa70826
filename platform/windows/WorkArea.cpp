#include "platform/windows/WorkArea.h"
#include "platform/windows/KWinWorkArea.h"
#include "platform/x11/X11Connection.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tollvane {

namespace {

std::shared_ptr<KWinWorkArea>& kwin() // main thread only
{
    static std::shared_ptr<KWinWorkArea> shared;
    return shared;
}

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

void WorkArea::watch()
{
    static bool watched = false;
    if (watched || onX11() || !X11Connection::waylandSession())
        return;
    watched = true;
    QString error;
    kwin() = KWinWorkArea::start(QDBusConnection::sessionBus(), &error);
    // KWin keeps a script until it is unloaded: it goes while the bus is still there.
    if (kwin())
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { kwin().reset(); });
}

QRect WorkArea::of(const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    if (kwin())
        if (const std::optional<QRect> area = kwin()->areaOf(screen->geometry()))
            return *area;
    return screen->availableGeometry();
}

QMargins WorkArea::frameMargins(const QWidget* window)
{
    const QMargins qt = window && window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (!qt.isNull() || !kwin())
        return qt;
    return kwin()->decoration().value_or(QMargins());
}

void WorkArea::keepInside(QWidget* window)
{
    if (!window || !window->isVisible() || !onX11() || window->isMaximized() || window->isFullScreen())
        return;
    const QRect area = of(window->screen());
    const QRect frame = window->frameGeometry();
    if (area.isEmpty() || area.contains(frame))
        return;
    const QMargins margins = frameMargins(window);
    QSize size = window->size();
    size = size.boundedTo(
        QSize(area.width() - margins.left() - margins.right(), area.height() - margins.top() - margins.bottom()));
    if (size != window->size())
        window->resize(size);
    const int width = size.width() + margins.left() + margins.right();
    const int height = size.height() + margins.top() + margins.bottom();
    const int x = std::max(area.x(), std::min(frame.x(), area.x() + area.width() - width));
    const int y = std::max(area.y(), std::min(frame.y(), area.y() + area.height() - height));
    window->move(x, y);
}

} // namespace tollvane
