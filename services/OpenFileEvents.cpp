#include "services/OpenFileEvents.h"

namespace tollvane {

namespace {
OpenFileEvents::Handler g_handle;
QList<QUrl> g_pending;
} // namespace

void OpenFileEvents::received(const QUrl& fileURL)
{
    if (g_handle)
        g_handle(fileURL);
    else
        g_pending.append(fileURL);
}

void OpenFileEvents::setHandle(Handler handler)
{
    g_handle = std::move(handler);
    if (!g_handle)
        return;
    const QList<QUrl> held = std::exchange(g_pending, {});
    for (const QUrl& url : held)
        g_handle(url);
}

bool OpenFileEvents::hasHandle()
{
    return bool(g_handle);
}

QList<QUrl> OpenFileEvents::pending()
{
    return g_pending;
}

} // namespace tollvane
