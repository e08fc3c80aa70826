#include "platform/windows/KWinWorkArea.h"

#include <QCoreApplication>

namespace tollvane {

namespace {

// KWin 5 names the windows clients and the screens by number; KWin 6 has windows and outputs. A titled window of ours
// (not the dictation bar, which docks where it is put) that grew past the area by its own resize (KWin's placement of
// a window taller than the area, or a page that widened it) is put back inside it, shrunk to it when larger; a move
// or resize the user makes is theirs.
const char* const scriptText = R"(var tollvaneKWin6 = workspace.activeWindow !== undefined;
function tollvaneWindows() { return tollvaneKWin6 ? workspace.windowList() : workspace.clientList(); }
function tollvaneScreens() {
    if (tollvaneKWin6)
        return workspace.screens;
    var all = [];
    for (var i = 0; i < workspace.numScreens; ++i)
        all.push(i);
    return all;
}
function tollvaneReport() {
    var lines = [];
    var screens = tollvaneScreens();
    for (var i = 0; i < screens.length; ++i) {
        var s = workspace.clientArea(KWin.ScreenArea, screens[i], workspace.currentDesktop);
        var a = workspace.clientArea(KWin.PlacementArea, screens[i], workspace.currentDesktop);
        lines.push([s.x, s.y, s.width, s.height, a.x, a.y, a.width, a.height].join(","));
    }
    callDBus("%1", "%2", "com.omberlyn.tollvane.WorkArea", "areas", lines.join(";"));
}
function tollvaneOurs(w) { return w && w.pid == %3 && w.normalWindow && w.caption != "" && !w.fullScreen; }
function tollvaneFrame(w) {
    var f = w.frameGeometry, b = w.bufferGeometry;
    if (w.noBorder || !b)
        return;
    var left = b.x - f.x, top = b.y - f.y, right = f.x + f.width - b.x - b.width, bottom = f.y + f.height - b.y - b.height;
    if (left >= 0 && top >= 0 && right >= 0 && bottom >= 0 && left + top + right + bottom > 0)
        callDBus("%1", "%2", "com.omberlyn.tollvane.WorkArea", "frame", left, top, right, bottom);
}
function tollvaneFit(w) {
    if (!tollvaneOurs(w) || w.move || w.resize)
        return;
    var a = workspace.clientArea(KWin.PlacementArea, w);
    var f = w.frameGeometry;
    var width = Math.min(f.width, a.width), height = Math.min(f.height, a.height);
    var x = Math.max(a.x, Math.min(f.x, a.x + a.width - width));
    var y = Math.max(a.y, Math.min(f.y, a.y + a.height - height));
    if (x != f.x || y != f.y || width != f.width || height != f.height)
        w.frameGeometry = {x: x, y: y, width: width, height: height};
}
function tollvaneFollow(w) {
    tollvaneReport();
    if (!tollvaneOurs(w))
        return;
    tollvaneFrame(w);
    tollvaneFit(w);
    w.frameGeometryChanged.connect(function(window, before) {
        if (!before || before.width != w.frameGeometry.width || before.height != w.frameGeometry.height)
            tollvaneFit(w);
    });
}
tollvaneReport();
var tollvaneAll = tollvaneWindows();
for (var i = 0; i < tollvaneAll.length; ++i)
    tollvaneFollow(tollvaneAll[i]);
(tollvaneKWin6 ? workspace.windowAdded : workspace.clientAdded).connect(tollvaneFollow);
(tollvaneKWin6 ? workspace.windowRemoved : workspace.clientRemoved).connect(tollvaneReport);
(tollvaneKWin6 ? workspace.screensChanged : workspace.numberScreensChanged).connect(tollvaneReport);
if (!tollvaneKWin6)
    workspace.screenResized.connect(tollvaneReport);
)";

QRect rectOf(const QStringList& numbers, int from)
{
    return QRect(numbers.value(from).toInt(), numbers.value(from + 1).toInt(), numbers.value(from + 2).toInt(),
        numbers.value(from + 3).toInt());
}

} // namespace

KWinWorkArea::KWinWorkArea(QDBusConnection bus)
    : m_script(std::move(bus))
{
}

std::shared_ptr<KWinWorkArea> KWinWorkArea::start(QDBusConnection bus, QString* error)
{
    std::shared_ptr<KWinWorkArea> area(new KWinWorkArea(bus));
    const QString path = QString::fromLatin1(objectPath);
    const QByteArray text = QString::fromLatin1(scriptText)
                                .arg(bus.baseService(), path, QString::number(QCoreApplication::applicationPid()))
                                .toUtf8();
    if (!area->m_script.reportTo(area.get(), path, error)
        || !area->m_script.load(QStringLiteral("tollvane-work-area"), text, error))
        return nullptr;
    return area;
}

std::optional<QRect> KWinWorkArea::areaOf(const QRect& screen) const
{
    for (const Screen& each : m_screens)
        if (each.geometry == screen)
            return each.area;
    // One screen and one output, whatever the scale says of their sizes.
    if (m_screens.size() == 1)
        return m_screens.first().area;
    return std::nullopt;
}

void KWinWorkArea::areas(const QString& screens)
{
    QList<Screen> told;
    for (const QString& each : screens.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList numbers = each.split(QLatin1Char(','));
        if (numbers.size() != 8)
            continue;
        const Screen screen {rectOf(numbers, 0), rectOf(numbers, 4)};
        if (screen.area.isValid() && screen.geometry.contains(screen.area))
            told.append(screen);
    }
    m_screens = told;
}

void KWinWorkArea::frame(int left, int top, int right, int bottom)
{
    m_decoration = QMargins(left, top, right, bottom);
}

} // namespace tollvane
