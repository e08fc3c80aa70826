#include "testing/HeadlessGnome.h"
#include "testing/BuildTree.h"
#include "testing/TestEnv.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace tollvane::test {

namespace {

const QString python = QStringLiteral("/usr/bin/python3");
const QString mutterRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
constexpr unsigned keysymShift = 0xffe1;
constexpr unsigned keysymEscape = 0xff1b;

// Waits, reading `process`'s output into `seen`, until `ready` holds, the process ends or the time is up.
bool waitWhileRunning(QProcess& process, QByteArray& seen, const std::function<bool()>& ready, QDeadlineTimer deadline)
{
    process.waitForStarted(scaledMs(5000));
    while (!deadline.hasExpired()) {
        if (ready())
            return true;
        if (process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(100);
        seen += process.readAll();
    }
    return ready();
}

// What /proc says of a process: its parent, its state, and the CPU time it spent (in clock ticks).
struct ProcessStat {
    qint64 parent = 0;
    char state = 0;
    qint64 ticks = 0;
};

std::optional<ProcessStat> processStat(const QString& pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // After the name in parentheses, which may hold anything: state, parent, and from the 14th field on, the user
    // and the system time.
    const QByteArray line = file.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13 || fields[0].isEmpty())
        return std::nullopt;
    return ProcessStat {fields[1].toLongLong(), fields[0][0], fields[11].toLongLong() + fields[12].toLongLong()};
}

QString programOf(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

} // namespace

StuckChildReaper::StuckChildReaper(qint64 parent, int hungMs)
    : m_parent(parent)
    , m_hungMs(hungMs)
{
    m_thread = std::thread([this] { run(); });
}

StuckChildReaper::~StuckChildReaper()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StuckChildReaper::run()
{
    struct Watched {
        qint64 ticks;
        QDeadlineTimer hungBy;
    };
    std::map<qint64, Watched> watched;
    const QString program = programOf(m_parent);
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(lookMs), [this] { return m_stop; })) {
        std::map<qint64, Watched> still;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& pid : pids) {
            bool number = false;
            const qint64 child = pid.toLongLong(&number);
            if (!number)
                continue;
            const std::optional<ProcessStat> stat = processStat(pid);
            if (!stat || stat->parent != m_parent || programOf(child) != program)
                continue;
            // Asleep with no CPU time spent since it was last seen working: waiting on something.
            const auto seen = watched.find(child);
            if (stat->state != 'S' || seen == watched.end() || seen->second.ticks != stat->ticks) {
                still.emplace(child, Watched {stat->ticks, QDeadlineTimer(m_hungMs)});
                continue;
            }
            if (!seen->second.hungBy.hasExpired()) {
                still.emplace(child, seen->second);
                continue;
            }
            if (::kill(pid_t(child), SIGKILL) == 0) {
                ++m_ended;
                std::fprintf(stderr, "Ended process %lld, a child of %lld that hung before it ran its program\n",
                    static_cast<long long>(child), static_cast<long long>(m_parent));
            }
        }
        watched = std::move(still);
    }
}

// Every process of the desktop in one process group, the first one's: the services the buses start, and what
// those start in turn, outlive their parents, and the group ends them all.
void HeadlessGnome::start(QProcess& process, const QString& program, const QStringList& arguments)
{
    const pid_t group = m_group;
    process.setChildProcessModifier([group] { ::setpgid(0, group); });
    process.start(program, arguments);
    if (m_group == 0 && process.waitForStarted(scaledMs(5000)))
        m_group = pid_t(process.processId());
}

int HeadlessGnome::startMs()
{
    return scaledMs(50000);
}

int HeadlessGnome::leftMs() const
{
    return int(std::max<qint64>(1000, m_startBy.remainingTime()));
}

void HeadlessGnome::failStart(const QString& why)
{
    m_error = QStringLiteral("%1 (%2 s into the start)").arg(why).arg(m_startedAt.elapsed() / 1000);
    if (!m_shellOutput.isEmpty())
        m_error += QStringLiteral("; gnome-shell said: ") + QString::fromLocal8Bit(m_shellOutput.right(1200));
}

bool HeadlessGnome::mustRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

HeadlessGnome::HeadlessGnome()
    : m_startBy(startMs())
{
    m_startedAt.start();
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("gnome-shell"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (shell.isEmpty() || daemon.isEmpty() || !QFile::exists(python)) {
        m_error = QStringLiteral("gnome-shell, dbus-daemon or Debian's python3 is not installed");
        m_absent = true;
        return;
    }
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import dbusmock, pyatspi")}) != 0) {
        m_error = QStringLiteral("python3-dbusmock or python3-pyatspi is not installed");
        m_absent = true;
        return;
    }
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tollvane-gnome-XXXXXX"));
    if (!m_runtime->isValid()) {
        m_error = QStringLiteral("no runtime folder for the desktop");
        return;
    }
    const QString dir = m_runtime->path();
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The system bus: anyone may own and call anything, as only this test is on it.
    const QString systemConfig = dir + QStringLiteral("/system-bus.conf");
    QFile config(systemConfig);
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the system bus's configuration");
        return;
    }
    config.write(QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>system</type><listen>unix:path=%1/system-bus</listen><auth>EXTERNAL</auth>"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n")
                     .arg(dir)
                     .toUtf8());
    config.close();
    // The session bus as the desktop's own, but for how long it lets a service take to start: never less than the
    // start may wait for it, so the start names what it waited for.
    const QString sessionConfig = dir + QStringLiteral("/session-bus.conf");
    QFile session(sessionConfig);
    if (!session.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the session bus's configuration");
        return;
    }
    session.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                                 "<limit name=\"service_start_timeout\">%1</limit></busconfig>\n")
                      .arg(std::max(startMs(), scaledMs(300000)) + 60000)
                      .toUtf8());
    session.close();
    if (!startBus(QStringLiteral("--config-file=") + systemConfig, &m_systemBus)
        || !startBus(QStringLiteral("--config-file=") + sessionConfig, &m_sessionBus))
        return;

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBus);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

    // The login manager the shell asks for its session and seat.
    auto logind = std::make_unique<QProcess>();
    logind->setProcessEnvironment(env);
    logind->setProcessChannelMode(QProcess::MergedChannels);
    start(*logind, python,
        {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"), QStringLiteral("--template"),
            QStringLiteral("logind")});
    QByteArray logindOutput;
    QDBusConnection system = QDBusConnection::connectToBus(m_systemBus, QStringLiteral("tollvane-gnome-system"));
    const bool loggedIn = waitWhileRunning(
        *logind, logindOutput,
        [&] { return system.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")); },
        QDeadlineTimer(leftMs()));
    QDBusConnection::disconnectFromBus(QStringLiteral("tollvane-gnome-system"));
    m_processes.push_back(std::move(logind));
    if (!loggedIn) {
        failStart(QStringLiteral("the mocked login manager did not start: ") + QString::fromLocal8Bit(logindOutput));
        return;
    }

    auto gnomeShell = std::make_unique<QProcess>();
    gnomeShell->setProcessEnvironment(env);
    gnomeShell->setProcessChannelMode(QProcess::MergedChannels);
    start(*gnomeShell, shell,
        {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--unsafe-mode"),
            QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800"),
            QStringLiteral("--wayland-display=tollvane-gnome")});
    QProcess& running = *gnomeShell;
    m_processes.push_back(std::move(gnomeShell));
    // A spawn that hangs stops the shell for good: 3 of 39 starts on a starved core, each after the shell was up.
    if (running.waitForStarted(scaledMs(5000)))
        m_reaper = std::make_unique<StuckChildReaper>(running.processId(), scaledMs(2000));
    m_socket = dir + QStringLiteral("/tollvane-gnome");
    m_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_sessionBus, QStringLiteral("tollvane-gnome-session")));
    QByteArray& output = m_shellOutput;
    static const QRegularExpression xwayland(QStringLiteral("Using public X11 display (:\\d+)"));
    const bool up = waitWhileRunning(
        running, output,
        [&] {
            return QFile::exists(m_socket) && xwayland.match(QString::fromLocal8Bit(output)).hasMatch()
                && m_bus->interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell"))
                && m_bus->interface()->isServiceRegistered(mutterRemoteDesktop);
        },
        QDeadlineTimer(leftMs()));
    if (!up) {
        failStart(running.state() == QProcess::Running ? QStringLiteral("gnome-shell did not come up")
                                                       : QStringLiteral("gnome-shell ended"));
        return;
    }
    m_xDisplay = xwayland.match(QString::fromLocal8Bit(output)).captured(1);
    const QStringList auth = QDir(dir).entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Hidden | QDir::Files);
    if (!auth.isEmpty())
        m_xAuthority = dir + QLatin1Char('/') + auth.first();

    // What the services the bus starts later (the portals, accessibility) need to reach this desktop.
    QDBusMessage update = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QMap<QString, QString> activation {{QStringLiteral("WAYLAND_DISPLAY"), m_socket},
        {QStringLiteral("DISPLAY"), m_xDisplay}, {QStringLiteral("XAUTHORITY"), m_xAuthority},
        {QStringLiteral("XDG_RUNTIME_DIR"), dir}, {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")},
        {QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")}, {QStringLiteral("HOME"), dir}};
    update << QVariant::fromValue(activation);
    m_bus->call(update, QDBus::Block, 5000);

    // The desktop's portals run from the session's start, as a login starts them. The portal answers once each
    // backend it finds has come up: on a loaded machine that takes well over half a minute. A start that takes
    // longer than the whole start may is a desktop that cannot start: the case fails saying so, rather than
    // waiting minutes for a shell that does not answer.
    // The portal's first start on a machine after its packages came rebuilds the caches it reads, which has taken
    // minutes: until a start on this machine has seen it answer, it gets the time that took.
    QDBusMessage portal = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("StartServiceByName"));
    portal << QStringLiteral("org.freedesktop.portal.Desktop") << 0u;
    const QString portalSeen = QDir::tempPath() + QStringLiteral("/tollvane-gnome-portal-answered");
    const int portalMs = QFile::exists(portalSeen) ? leftMs() : std::max(leftMs(), scaledMs(300000));
    const QDBusMessage portalStarted = m_bus->call(portal, QDBus::Block, portalMs);
    if (portalStarted.type() == QDBusMessage::ReplyMessage && !QFile::exists(portalSeen)) {
        QFile seen(portalSeen);
        if (seen.open(QIODevice::WriteOnly))
            seen.close();
        m_startBy = QDeadlineTimer(startMs()); // the rest of the start as long as ever
    }
    const auto shellSaid = [&] {
        running.waitForReadyRead(0);
        output += running.readAll();
    };
    if (portalStarted.type() != QDBusMessage::ReplyMessage) {
        shellSaid();
        failStart(QStringLiteral("the desktop portal did not start: ") + portalStarted.errorMessage());
        return;
    }

    // The hands: a remote-desktop session of mutter's, alive as long as this connection is.
    const QDBusMessage created = m_bus->call(
        QDBusMessage::createMethodCall(mutterRemoteDesktop, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
            mutterRemoteDesktop, QStringLiteral("CreateSession")),
        QDBus::Block, leftMs());
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        shellSaid();
        failStart(QStringLiteral("mutter made no remote-desktop session: ") + created.errorMessage());
        return;
    }
    m_handsSession = qvariant_cast<QDBusObjectPath>(created.arguments().first()).path();
    const QDBusMessage start
        = m_bus->call(QDBusMessage::createMethodCall(mutterRemoteDesktop, m_handsSession,
                          mutterRemoteDesktop + QStringLiteral(".Session"), QStringLiteral("Start")),
            QDBus::Block, leftMs());
    if (start.type() != QDBusMessage::ReplyMessage) {
        shellSaid();
        failStart(QStringLiteral("mutter's remote-desktop session did not start: ") + start.errorMessage());
        return;
    }
    // The seat gets its keyboard with the first key; then Escape leaves the overview, where no window takes the
    // keyboard.
    if (!pressKey(keysymShift)) {
        shellSaid();
        failStart(QStringLiteral("mutter took no key from its remote-desktop session"));
        return;
    }
    QThread::msleep(500);
    pressKey(keysymEscape);
    QThread::msleep(500);
}

bool HeadlessGnome::startBus(const QString& config, QString* address)
{
    auto bus = std::make_unique<QProcess>();
    bus->setProcessChannelMode(QProcess::SeparateChannels);
    start(*bus, QStringLiteral("dbus-daemon"), {config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QByteArray output;
    const bool ready = waitWhileRunning(
        *bus, output, [&] { return output.contains('\n'); }, QDeadlineTimer(leftMs()));
    *address = QString::fromLocal8Bit(output.left(output.indexOf('\n'))).trimmed();
    m_processes.push_back(std::move(bus));
    if (!ready || address->isEmpty()) {
        m_error = QStringLiteral("a private D-Bus did not start");
        return false;
    }
    return true;
}

// The shell's answer to `script`, a JavaScript expression whose value is a string; none when it did not answer.
std::optional<QString> HeadlessGnome::evaluate(const QString& script) const
{
    if (!m_bus)
        return std::nullopt;
    QDBusMessage eval = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
        QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    eval << script;
    const QDBusMessage reply = m_bus->call(eval, QDBus::Block, scaledMs(5000));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2 || !reply.arguments()[0].toBool())
        return std::nullopt;
    // The shell hands back the value as JSON: a quoted string.
    QString value = reply.arguments()[1].toString();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2).replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    return value;
}

std::optional<QString> HeadlessGnome::focusedWindow() const
{
    const std::optional<QString> value = evaluate(
        QStringLiteral("(function() { const w = global.display.focus_window; "
                       "return w ? w.get_pid() + '\\t' + w.get_title() + '\\t' + w.get_wm_class() : ''; })()"));
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

bool HeadlessGnome::windowFrame(qint64 pid, const QString& title, QRect* frame, QRect* workArea) const
{
    const std::optional<QString> value = evaluate(
        QStringLiteral("(function() { for (const a of global.get_window_actors()) { const w = a.meta_window; "
                       "if (w.get_pid() != %1 || !(w.get_title() || '').startsWith(%2)) continue; "
                       "const f = w.get_frame_rect(); const r = w.get_work_area_current_monitor(); "
                       "return [f.x, f.y, f.width, f.height, r.x, r.y, r.width, r.height].join(','); } "
                       "return ''; })()")
            .arg(pid)
            .arg(QStringLiteral("'%1'").arg(title)));
    const QStringList numbers = value.value_or(QString()).split(QLatin1Char(','));
    if (numbers.size() != 8)
        return false;
    *frame = QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
    *workArea = QRect(numbers[4].toInt(), numbers[5].toInt(), numbers[6].toInt(), numbers[7].toInt());
    return true;
}

bool HeadlessGnome::focusIsOf(qint64 pid, const QString& title) const
{
    const std::optional<QString> focused = focusedWindow();
    if (!focused)
        return false;
    const QStringList parts = focused->split(QLatin1Char('\t'));
    return parts.size() >= 2 && (pid <= 0 || parts[0] == QString::number(pid)) && parts[1].startsWith(title);
}

bool HeadlessGnome::sendKeysym(unsigned keysym, bool down)
{
    QDBusMessage key = QDBusMessage::createMethodCall(mutterRemoteDesktop, m_handsSession,
        mutterRemoteDesktop + QStringLiteral(".Session"), QStringLiteral("NotifyKeyboardKeysym"));
    key << keysym << down;
    return m_bus->call(key, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

bool HeadlessGnome::pressKey(unsigned keysym)
{
    return pressChord({keysym});
}

bool HeadlessGnome::pressChord(const std::vector<unsigned>& keysyms)
{
    bool ok = true;
    for (const unsigned keysym : keysyms)
        ok = ok && sendKeysym(keysym, true);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        ok = sendKeysym(*it, false) && ok;
    return ok;
}

HeadlessGnome::~HeadlessGnome()
{
    if (m_answerer && m_answerer->state() != QProcess::NotRunning) {
        m_answerer->kill();
        m_answerer->waitForFinished(2000);
    }
    m_reaper.reset();
    if (m_bus)
        QDBusConnection::disconnectFromBus(QStringLiteral("tollvane-gnome-session"));
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess& process = **it;
        if (process.state() == QProcess::NotRunning)
            continue;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    if (m_group > 0) {
        ::kill(-m_group, SIGTERM);
        QThread::msleep(200);
        ::kill(-m_group, SIGKILL);
    }
}

void HeadlessGnome::into(QProcessEnvironment& env) const
{
    // A client of the session shares its runtime folder, as the session's own applications do.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    if (!m_xAuthority.isEmpty())
        env.insert(QStringLiteral("XAUTHORITY"), m_xAuthority);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
}

void HeadlessGnome::allowRemoteInteractionWhenAsked(int thinkSeconds)
{
    if (m_answerer && m_answerer->state() != QProcess::NotRunning)
        return;
    m_answerer = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    into(env);
    m_answerer->setProcessEnvironment(env);
    m_answerer->setProcessChannelMode(QProcess::ForwardedChannels);
    m_answerCounted = false;
    // Told to answer: the test says when, within the usual wait for the dialog and the longest a test waits after.
    const int waitSeconds = scaledMs(60000 + (thinkSeconds < 0 ? 120000 : thinkSeconds * 1000)) / 1000;
    start(*m_answerer, python,
        {QDir(sourceRoot()).filePath(QStringLiteral("testing/gnome/answer-remote-desktop-dialog.py")),
            QString::number(waitSeconds), QString::number(thinkSeconds)});
}

void HeadlessGnome::answerNow()
{
    if (m_answerer && m_answerer->state() == QProcess::Running) {
        m_answerer->write("answer\n");
        m_answerer->waitForBytesWritten(2000);
    }
}

bool HeadlessGnome::activate(qint64 pid, const QString& title)
{
    return evaluate(
               QStringLiteral("(function() { for (const a of global.get_window_actors()) { const w = a.meta_window; "
                              "if ((%1 > 0 && w.get_pid() != %1) || !(w.get_title() || '').startsWith(%2)) "
                              "continue; w.activate(global.get_current_time()); return 'yes'; } return ''; })()")
                   .arg(pid)
                   .arg(QStringLiteral("'%1'").arg(title)))
        == QStringLiteral("yes");
}

bool HeadlessGnome::screenshot(const QString& path) const
{
    QProcess shot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    into(env);
    shot.setProcessEnvironment(env);
    shot.setProcessChannelMode(QProcess::ForwardedChannels);
    shot.start(python, {QDir(sourceRoot()).filePath(QStringLiteral("testing/gnome/screenshot.py")), path});
    return shot.waitForFinished(scaledMs(40000)) && shot.exitStatus() == QProcess::NormalExit && shot.exitCode() == 0;
}

bool HeadlessGnome::allowedRemoteInteraction() const
{
    if (!m_answerer)
        return false;
    m_answerer->waitForFinished(0);
    const bool answered = m_answerer->state() == QProcess::NotRunning && m_answerer->exitStatus() == QProcess::NormalExit
        && m_answerer->exitCode() == 0;
    if (answered && !m_answerCounted) {
        m_answerCounted = true;
        ++m_answers;
    }
    return answered;
}

} // namespace tollvane::test
