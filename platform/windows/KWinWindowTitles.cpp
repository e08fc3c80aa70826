#include "platform/windows/KWinWindowTitles.h"

#include <algorithm>

namespace tollvane {

namespace {

// KWin 5 names its window list clientList and its signals client…, KWin 6 windowList and window…. Numbers and ids
// go out as strings, which every KWin hands to the bus alike. Only normal windows: no panel, menu or notification.
const char* const scriptText = R"(var tollvaneKWin6 = workspace.activeWindow !== undefined;
function tollvaneCall(method, a, b, c) {
    if (c !== undefined)
        callDBus("%1", "%2", "com.omberlyn.tollvane.WindowTitles", method, a, b, c);
    else
        callDBus("%1", "%2", "com.omberlyn.tollvane.WindowTitles", method, a);
}
function tollvaneTell(w) {
    tollvaneCall("caption", String(w.internalId), String(w.pid), String(w.caption));
}
function tollvaneWatch(w) {
    if (!w || !w.normalWindow)
        return;
    w.captionChanged.connect(function() { tollvaneTell(w); });
    tollvaneTell(w);
}
var tollvaneAll = tollvaneKWin6 ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < tollvaneAll.length; ++i)
    tollvaneWatch(tollvaneAll[i]);
var tollvaneActive = tollvaneKWin6 ? workspace.activeWindow : workspace.activeClient;
if (tollvaneActive && tollvaneActive.normalWindow)
    tollvaneCall("activated", String(tollvaneActive.internalId));
(tollvaneKWin6 ? workspace.windowAdded : workspace.clientAdded).connect(tollvaneWatch);
(tollvaneKWin6 ? workspace.windowRemoved : workspace.clientRemoved).connect(function(w) {
    tollvaneCall("removed", String(w.internalId));
});
(tollvaneKWin6 ? workspace.windowActivated : workspace.clientActivated).connect(function(w) {
    if (w && w.normalWindow)
        tollvaneCall("activated", String(w.internalId));
});
)";

} // namespace

KWinWindowTitles::KWinWindowTitles(QDBusConnection bus)
    : m_script(std::move(bus))
{
}

std::shared_ptr<KWinWindowTitles> KWinWindowTitles::start(QDBusConnection bus, QString* error)
{
    std::shared_ptr<KWinWindowTitles> titles(new KWinWindowTitles(bus));
    const QString path = QString::fromLatin1(objectPath);
    const QByteArray text = QString::fromLatin1(scriptText).arg(bus.baseService(), path).toUtf8();
    if (!titles->m_script.reportTo(titles.get(), path, error)
        || !titles->m_script.load(QStringLiteral("tollvane-window-titles"), text, error))
        return nullptr;
    return titles;
}

QStringList KWinWindowTitles::titles(qint64 pid) const
{
    QStringList out;
    for (const Window& w : m_windows)
        if (pid > 0 && w.pid == pid && !w.caption.isEmpty())
            out << w.caption;
    return out;
}

void KWinWindowTitles::caption(const QString& window, const QString& pid, const QString& caption)
{
    const auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](const Window& w) { return w.id == window; });
    if (it != m_windows.end()) {
        it->caption = caption;
        return;
    }
    const Window added {window, pid.toLongLong(), caption};
    if (window == m_activated)
        m_windows.prepend(added);
    else
        m_windows.append(added);
}

void KWinWindowTitles::removed(const QString& window)
{
    m_windows.removeIf([&](const Window& w) { return w.id == window; });
}

void KWinWindowTitles::activated(const QString& window)
{
    m_activated = window;
    const auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](const Window& w) { return w.id == window; });
    if (it != m_windows.end())
        std::rotate(m_windows.begin(), it, it + 1);
}

} // namespace tollvane
