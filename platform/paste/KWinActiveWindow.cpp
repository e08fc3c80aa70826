#include "platform/paste/KWinActiveWindow.h"

#include <QCoreApplication>
#include <QDateTime>

namespace tollvane {

namespace {

// KWin 5 names the active window activeClient and its signal clientActivated; KWin 6 activeWindow and
// windowActivated. The class goes out as a plain string, empty when no window is active. A window of ours that takes
// no keyboard (the dictation bar, which KWin activates when it is clicked) hands the activation straight back to the
// window before it, so the paste still goes where the user was typing. The desktop and the panels go out as
// desktopShell: keys there would reach the desktop, which offers to save the clipboard as a file. Each window goes out
// with a number of its own, so a paste can tell the window a dictation began in from another of the same program.
const char* const scriptText = R"(var tollvaneKWin6 = workspace.activeWindow !== undefined;
var tollvaneBefore = null;
var tollvaneWindows = [];
function tollvaneNumber(w) {
    var i = tollvaneWindows.indexOf(w);
    if (i < 0) {
        tollvaneWindows.push(w);
        i = tollvaneWindows.length - 1;
    }
    return String(i + 1);
}
function tollvaneActive() { return tollvaneKWin6 ? workspace.activeWindow : workspace.activeClient; }
function tollvaneReport() {
    var w = tollvaneActive();
    if (w && w.pid == %3 && !w.wantsInput && tollvaneBefore) {
        if (tollvaneKWin6)
            workspace.activeWindow = tollvaneBefore;
        else
            workspace.activeClient = tollvaneBefore;
        return;
    }
    // KWin reports no window between two activations: the one before is kept through it.
    if (w)
        tollvaneBefore = w;
    var shown = !w ? "" : (w.desktopWindow || w.dock) ? "%4" : String(w.resourceClass);
    callDBus("%1", "%2", "com.omberlyn.tollvane.ActiveWindow", "activated", shown, w ? tollvaneNumber(w) : "");
}
tollvaneReport();
(tollvaneKWin6 ? workspace.windowActivated : workspace.clientActivated).connect(tollvaneReport);
(tollvaneKWin6 ? workspace.windowRemoved : workspace.clientRemoved).connect(function(w) {
    if (w == tollvaneBefore)
        tollvaneBefore = null;
    var i = tollvaneWindows.indexOf(w);
    if (i >= 0)
        tollvaneWindows[i] = null;
});
)";

} // namespace

KWinActiveWindow::KWinActiveWindow(QDBusConnection bus)
    : m_bus(std::move(bus))
    , m_script(m_bus)
{
}

std::shared_ptr<KWinActiveWindow> KWinActiveWindow::start(QDBusConnection bus, QString* error)
{
    if (!KWinScript::kwinOn(bus)) {
        *error = QStringLiteral("no KWin on the session bus");
        return nullptr;
    }
    std::shared_ptr<KWinActiveWindow> window(new KWinActiveWindow(bus));
    if (!bus.registerObject(QString::fromLatin1(objectPath), window.get(), QDBusConnection::ExportScriptableSlots)) {
        *error = QStringLiteral("the object KWin reports to could not be registered");
        return nullptr;
    }
    const QByteArray text = QString::fromLatin1(scriptText)
                                .arg(bus.baseService(), QString::fromLatin1(objectPath), QString::number(QCoreApplication::applicationPid()),
                                    QString::fromLatin1(desktopShell))
                                .toUtf8();
    if (!window->m_script.load(QStringLiteral("tollvane-active-window"), text, error))
        return nullptr;
    return window;
}

KWinActiveWindow::~KWinActiveWindow()
{
    m_bus.unregisterObject(QString::fromLatin1(objectPath));
}

std::optional<QString> KWinActiveWindow::resourceClass() const
{
    return m_class && !m_class->isEmpty() ? m_class : std::nullopt;
}

std::optional<QString> KWinActiveWindow::windowAt(qint64 atMs) const
{
    for (auto it = m_history.crbegin(); it != m_history.crend(); ++it) {
        if (it->atMs <= atMs)
            return it->window.isEmpty() ? std::nullopt : std::optional<QString>(it->window);
    }
    return std::nullopt;
}

void KWinActiveWindow::activated(const QString& resourceClass, const QString& window)
{
    m_class = resourceClass;
    ++m_activations;
    m_history.push_back({QDateTime::currentMSecsSinceEpoch(), window});
    while (m_history.size() > historyLength)
        m_history.pop_front();
}

} // namespace tollvane
