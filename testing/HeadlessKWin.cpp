#include "testing/HeadlessKWin.h"
#include "testing/PrivateSessionBus.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace tollvane::test {

namespace {

const QString watchConnection = QStringLiteral("headless-kwin-activations");
const QString watchPath = QStringLiteral("/org/tollvane/test/Activations");

// KWin 5 names the active window activeClient, KWin 6 activeWindow. Each report names the window the signal
// activated and the one active by then: another script's handler (the application's own hands the bar's activation
// back) may have activated a window again before this one ran.
const char* const watchScript = R"(var kwin6 = workspace.activeWindow !== undefined;
function describe(w) {
    return w ? String(w.pid) + "\t" + String(w.caption) + "\t" + String(w.resourceClass) : "";
}
function report(w) {
    var now = kwin6 ? workspace.activeWindow : workspace.activeClient;
    if (w)
        callDBus("%1", "%2", "org.tollvane.test.Activations", "activated", describe(w), describe(now));
}
report(kwin6 ? workspace.activeWindow : workspace.activeClient);
(kwin6 ? workspace.windowActivated : workspace.clientActivated).connect(report);
)";

bool matches(const QString& entry, const QString& caption, const QString& resourceClass)
{
    const QStringList parts = entry.split(QLatin1Char('\t'));
    if (parts.size() < 3)
        return false;
    return (!caption.isEmpty() && parts[1].startsWith(caption))
        || (!resourceClass.isEmpty() && parts[2].compare(resourceClass, Qt::CaseInsensitive) == 0);
}

} // namespace

class HeadlessKWin::ActivationLog final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("windows") && message.arguments().size() == 3) {
            windows = message.arguments().at(0).toString();
            workArea = message.arguments().at(1).toString();
            look = message.arguments().at(2).toInt();
        } else if (message.member() == QLatin1String("activated") && !message.arguments().isEmpty()) {
            entries << message.arguments().first().toString();
            active = message.arguments().value(1).toString();
        } else {
            return false;
        }
        if (!message.isReplyRequired())
            return true;
        connection.send(message.createReply());
        return true;
    }
    QStringList entries;
    QString active;
    QString windows;
    QString workArea;
    int look = 0;
};

bool HeadlessKWin::mustRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

HeadlessKWin::HeadlessKWin(const QString& busAddress)
    : m_bus(busAddress)
{
    start();
}

HeadlessKWin::HeadlessKWin()
{
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tollvane-kwin-XXXXXX"));
    if (!m_runtime->isValid()) {
        m_error = QStringLiteral("no runtime folder for KWin");
        return;
    }
    const QString dir = m_runtime->path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), dir + QStringLiteral("/wayland-kwin"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_ownBus = std::make_unique<PrivateSessionBus>(env);
    if (!m_ownBus->isUp()) {
        m_error = QStringLiteral("no session bus for KWin: ") + m_ownBus->error();
        return;
    }
    m_bus = m_ownBus->address();
    start();
}

void HeadlessKWin::start()
{
    const QString kwin = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (kwin.isEmpty()) {
        m_error = QStringLiteral("kwin_wayland is not installed");
        m_absent = true;
        return;
    }
    if (!m_runtime)
        m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tollvane-kwin-XXXXXX"));
    if (!m_runtime->isValid()) {
        m_error = QStringLiteral("no runtime folder for KWin");
        return;
    }
    const QString dir = m_runtime->path();
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString copy = dir + QStringLiteral("/kwin_wayland");
    if (!QFile::copy(kwin, copy)) {
        m_error = QStringLiteral("cannot copy kwin_wayland");
        return;
    }
    // No screen locker: a locked session would take the keyboard from every window.
    QDir().mkpath(dir + QStringLiteral("/config"));
    QFile locker(dir + QStringLiteral("/config/kscreenlockerrc"));
    if (locker.open(QIODevice::WriteOnly))
        locker.write("[Daemon]\nAutolock=false\nLockOnResume=false\n");
    locker.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
    // Software painting, unless the run keeps pictures: KWin takes screenshots only when it composites with OpenGL
    // (Mesa's software renderer here).
    const bool pictures = !qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS");
    env.insert(QStringLiteral("KWIN_COMPOSE"), pictures ? QStringLiteral("O2") : QStringLiteral("Q"));
    if (pictures)
        env.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    m_kwin = std::make_unique<QProcess>();
    m_kwin->setProcessEnvironment(env);
    m_kwin->setProcessChannelMode(QProcess::MergedChannels);
    m_kwin->start(copy,
        {QStringLiteral("--virtual"), QStringLiteral("--xwayland"), QStringLiteral("--socket"),
            QStringLiteral("wayland-kwin"), QStringLiteral("--width"), QStringLiteral("1280"),
            QStringLiteral("--height"), QStringLiteral("800")});
    if (!m_kwin->waitForStarted(5000)) {
        m_error = QStringLiteral("KWin did not start: ") + m_kwin->errorString();
        return;
    }
    // Ready once its socket is there and it answers on the bus.
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus, QStringLiteral("headless-kwin-probe"));
    const QDeadlineTimer deadline(scaledMs(20000));
    while (!deadline.hasExpired() && m_kwin->state() == QProcess::Running) {
        if (QFile::exists(dir + QStringLiteral("/wayland-kwin")) && bus.isConnected()
            && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin"))) {
            m_socket = dir + QStringLiteral("/wayland-kwin");
            break;
        }
        m_kwin->waitForReadyRead(100);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("headless-kwin-probe"));
    if (m_socket.isEmpty())
        m_error = QStringLiteral("KWin did not come up: ") + QString::fromLocal8Bit(m_kwin->readAll()).right(800);
}

bool HeadlessKWin::watchActivations(QString* error)
{
    if (m_activations)
        return true;
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus, watchConnection);
    auto log = std::make_unique<ActivationLog>();
    if (!bus.isConnected() || !bus.registerVirtualObject(watchPath, log.get())) {
        *error = QStringLiteral("no object for KWin to report to: ") + bus.lastError().message();
        return false;
    }
    m_activations = std::move(log);
    m_watchScript = m_runtime->path() + QStringLiteral("/watch-activations.js");
    QFile script(m_watchScript);
    if (!script.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write KWin's script");
        return false;
    }
    script.write(QString::fromLatin1(watchScript).arg(bus.baseService(), watchPath).toUtf8());
    script.close();
    QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
        QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
    load << m_watchScript << QStringLiteral("tollvane-test-activations");
    // KWin takes its name on the bus before its scripting is there.
    QDBusMessage loaded;
    const QDeadlineTimer deadline(scaledMs(20000));
    do {
        loaded = bus.call(load, QDBus::Block, scaledMs(10000));
        if (loaded.type() == QDBusMessage::ReplyMessage || deadline.hasExpired())
            break;
        QThread::msleep(100);
    } while (loaded.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"));
    const QDBusMessage started
        = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                       QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("start")),
            QDBus::Block, scaledMs(10000));
    if (loaded.type() != QDBusMessage::ReplyMessage || started.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("KWin did not run the script: ") + loaded.errorMessage() + started.errorMessage();
        return false;
    }
    return true;
}

bool HeadlessKWin::windows(QList<Window>* windows, QRect* workArea, QString* error)
{
    if (!watchActivations(error))
        return false;
    const int look = ++m_looks;
    const QString path = m_runtime->path() + QStringLiteral("/windows-%1.js").arg(look);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write KWin's script");
        return false;
    }
    const QString service = QDBusConnection::connectToBus(m_bus, watchConnection).baseService();
    script.write(QStringLiteral(R"(var all = workspace.clientList();
var lines = [];
for (var i = 0; i < all.length; ++i) {
    var w = all[i], g = w.frameGeometry, c = w.bufferGeometry;
    lines.push([w.pid, w.caption, w.resourceClass, g.x, g.y, g.width, g.height, c.x, c.y, c.width, c.height]
        .join("\t"));
}
var a = workspace.clientArea(KWin.PlacementArea, workspace.activeScreen, workspace.currentDesktop);
callDBus("%1", "%2", "org.tollvane.test.Activations", "windows", lines.join("\n"),
    [a.x, a.y, a.width, a.height].join("\t"), %3);
)")
                     .arg(service, watchPath, QString::number(look))
                     .toUtf8());
    script.close();
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus, watchConnection);
    QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
        QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
    load << path << QStringLiteral("tollvane-test-windows-%1").arg(look);
    const QDBusMessage loaded = bus.call(load, QDBus::Block, scaledMs(10000));
    const QDBusMessage started
        = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                       QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("start")),
            QDBus::Block, scaledMs(10000));
    if (loaded.type() != QDBusMessage::ReplyMessage || started.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("KWin did not run the script: ") + loaded.errorMessage() + started.errorMessage();
        return false;
    }
    const QDeadlineTimer deadline(scaledMs(10000));
    while (m_activations->look != look && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (m_activations->look != look) {
        *error = QStringLiteral("KWin's script did not report");
        return false;
    }
    windows->clear();
    for (const QString& line : m_activations->windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() < 11)
            continue;
        windows->append({parts[0].toLongLong(), parts[1], parts[2],
            QRect(parts[3].toInt(), parts[4].toInt(), parts[5].toInt(), parts[6].toInt()),
            QRect(parts[7].toInt(), parts[8].toInt(), parts[9].toInt(), parts[10].toInt())});
    }
    const QStringList area = m_activations->workArea.split(QLatin1Char('\t'));
    *workArea = area.size() == 4 ? QRect(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt()) : QRect();
    return true;
}

QStringList HeadlessKWin::activations() const
{
    return m_activations ? m_activations->entries : QStringList();
}

bool HeadlessKWin::activatedSince(qsizetype since, const QString& caption, const QString& resourceClass) const
{
    const QStringList all = activations();
    for (qsizetype i = since; i < all.size(); ++i)
        if (matches(all[i], caption, resourceClass))
            return true;
    return false;
}

bool HeadlessKWin::activeIs(const QString& caption, const QString& resourceClass) const
{
    return m_activations && matches(m_activations->active, caption, resourceClass);
}

bool HeadlessKWin::clipboardManagerInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("plasmawindowed")).isEmpty()
        && QFile::exists(QStringLiteral("/usr/share/plasma/plasmoids/org.kde.plasma.clipboard"));
}

bool HeadlessKWin::startClipboardManager(QString* error)
{
    const QString host = QStandardPaths::findExecutable(QStringLiteral("plasmawindowed"));
    if (host.isEmpty()) {
        *error = QStringLiteral("Plasma's applet host (plasmawindowed) is not installed");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    into(env);
    env.insert(QStringLiteral("HOME"), m_runtime->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_runtime->path() + QStringLiteral("/config"));
    m_clipboardManager = std::make_unique<QProcess>();
    m_clipboardManager->setProcessEnvironment(env);
    m_clipboardManager->setProcessChannelMode(QProcess::MergedChannels);
    m_clipboardManager->start(host, {QStringLiteral("org.kde.plasma.clipboard")});
    // The applet's history registers itself on the bus once it watches the clipboard.
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus, QStringLiteral("headless-kwin-clipboard-probe"));
    const QDeadlineTimer deadline(scaledMs(30000));
    bool up = false;
    while (!deadline.hasExpired() && m_clipboardManager->state() != QProcess::NotRunning
        && !(up = bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.klipper"))))
        m_clipboardManager->waitForReadyRead(100);
    QDBusConnection::disconnectFromBus(QStringLiteral("headless-kwin-clipboard-probe"));
    if (!up)
        *error = QStringLiteral("Plasma's clipboard applet did not come up: ")
            + QString::fromLocal8Bit(m_clipboardManager->readAll()).right(800);
    return up;
}

HeadlessKWin::~HeadlessKWin()
{
    if (m_clipboardManager && m_clipboardManager->state() != QProcess::NotRunning) {
        m_clipboardManager->terminate();
        if (!m_clipboardManager->waitForFinished(5000)) {
            m_clipboardManager->kill();
            m_clipboardManager->waitForFinished(2000);
        }
    }
    if (m_activations) {
        QDBusConnection::connectToBus(m_bus, watchConnection).unregisterObject(watchPath);
        QDBusConnection::disconnectFromBus(watchConnection);
    }
    if (m_kwin && m_kwin->state() != QProcess::NotRunning) {
        m_kwin->terminate();
        if (!m_kwin->waitForFinished(5000)) {
            m_kwin->kill();
            m_kwin->waitForFinished(2000);
        }
    }
    m_ownBus.reset(); // what it started (the portals) ends with it
}

// Xwayland is KWin's child, started with its display as the first argument.
QString HeadlessKWin::xwaylandDisplay() const
{
    if (!m_kwin || m_kwin->state() != QProcess::Running)
        return {};
    const QString task = QStringLiteral("/proc/%1/task").arg(m_kwin->processId());
    for (const QString& thread : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(task + QLatin1Char('/') + thread + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
            if (pid.trimmed().isEmpty() || !cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> arguments = cmdline.readAll().split('\0');
            if (arguments.size() > 1 && arguments.first().endsWith("Xwayland") && arguments.at(1).startsWith(':'))
                return QString::fromLatin1(arguments.at(1));
        }
    }
    return {};
}

bool HeadlessKWin::screenshot(const QString& path) const
{
    QProcess shot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    into(env);
    shot.setProcessEnvironment(env);
    shot.setProcessChannelMode(QProcess::ForwardedChannels);
    shot.start(QStringLiteral("/usr/bin/python3"), {sourcePath(QStringLiteral("testing/kde/screenshot.py")), path});
    return shot.waitForFinished(scaledMs(40000)) && shot.exitStatus() == QProcess::NormalExit && shot.exitCode() == 0;
}

void HeadlessKWin::into(QProcessEnvironment& env) const
{
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
    env.remove(QStringLiteral("DISPLAY"));
}

} // namespace tollvane::test
