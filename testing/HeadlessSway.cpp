#include "testing/HeadlessSway.h"
#include "testing/TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace tollvane::test {

namespace {

constexpr uid_t nobody = 65534;

} // namespace

bool HeadlessSway::mustRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

HeadlessSway::HeadlessSway()
{
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty()) {
        m_error = QStringLiteral("sway is not installed");
        m_absent = true;
        return;
    }
    const bool root = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (root && setpriv.isEmpty()) {
        m_error = QStringLiteral("setpriv is missing (sway will not run as root)");
        m_absent = true;
        return;
    }
    // In /tmp, not under the test home: nobody must be able to reach it.
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tollvane-sway-XXXXXX"));
    if (!m_runtime->isValid()) {
        m_error = QStringLiteral("no runtime folder for sway");
        return;
    }
    const QString dir = m_runtime->path();
    QFile config(dir + QStringLiteral("/config"));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write sway's config");
        return;
    }
    // One output of a laptop's size, a plain background, windows without title bars; otherwise sway's defaults
    // (a window asking for activation is marked urgent, it does not take the focus).
    config.write("output HEADLESS-1 resolution 1280x800 bg #3b4252 solid_color\n"
                 "default_border none\n");
    config.close();
    if (root && ::chown(dir.toLocal8Bit().constData(), nobody, nobody) != 0) {
        m_error = QStringLiteral("cannot hand the runtime folder to nobody");
        return;
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    m_sway = std::make_unique<QProcess>();
    m_sway->setProcessEnvironment(env);
    m_sway->setProcessChannelMode(QProcess::MergedChannels);
    const QStringList swayArguments {QStringLiteral("-c"), config.fileName()};
    if (root)
        m_sway->start(setpriv,
            QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"), sway}
                + swayArguments);
    else
        m_sway->start(sway, swayArguments);
    if (!m_sway->waitForStarted(5000)) {
        m_error = QStringLiteral("sway did not start: ") + m_sway->errorString();
        return;
    }
    // Ready once both its sockets are there.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_sway->state() == QProcess::Running) {
        const QStringList sockets = QDir(dir).entryList({QStringLiteral("wayland-*")}, QDir::System);
        const QStringList ipc = QDir(dir).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        for (const QString& name : sockets)
            if (!name.endsWith(QLatin1String(".lock")))
                m_socket = dir + QLatin1Char('/') + name;
        if (!ipc.isEmpty())
            m_ipc = dir + QLatin1Char('/') + ipc.first();
        if (!m_socket.isEmpty() && !m_ipc.isEmpty())
            return;
        m_sway->waitForReadyRead(100);
    }
    m_error = QStringLiteral("sway did not open its socket: ") + QString::fromLocal8Bit(m_sway->readAll()).right(800);
}

HeadlessSway::~HeadlessSway()
{
    if (m_sway && m_sway->state() != QProcess::NotRunning) {
        m_sway->terminate();
        if (!m_sway->waitForFinished(5000)) {
            m_sway->kill();
            m_sway->waitForFinished(2000);
        }
    }
}

void HeadlessSway::into(QProcessEnvironment& env) const
{
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("DISPLAY"));
}

bool HeadlessSway::runTool(const QString& program, const QStringList& arguments, const QString& variable,
    const QString& value, QString* output) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    const bool done = tool.waitForFinished(test::scaledMs(10000)) && tool.exitStatus() == QProcess::NormalExit;
    if (output)
        *output = QString::fromUtf8(tool.readAll()) + (done ? QString() : tool.errorString());
    return done && tool.exitCode() == 0;
}

bool HeadlessSway::command(const QString& command, QString* output) const
{
    return runTool(QStringLiteral("swaymsg"), {command}, QStringLiteral("SWAYSOCK"), m_ipc, output);
}

int HeadlessSway::windowCount(const QString& appId) const
{
    QString tree;
    if (!runTool(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")},
            QStringLiteral("SWAYSOCK"), m_ipc, &tree))
        return 0;
    return int(tree.count(QStringLiteral("\"app_id\": \"%1\"").arg(appId)));
}

bool HeadlessSway::screenshot(const QString& path, QString* error) const
{
    return runTool(QStringLiteral("grim"), {path}, QStringLiteral("WAYLAND_DISPLAY"), m_socket, error);
}

namespace {

void restoreVariable(const char* name, const QByteArray& value)
{
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

HeadlessSway::InSession::InSession(const HeadlessSway& sway)
    : m_display(qgetenv("WAYLAND_DISPLAY"))
    , m_type(qgetenv("XDG_SESSION_TYPE"))
{
    qputenv("WAYLAND_DISPLAY", sway.socket().toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
}

HeadlessSway::InSession::~InSession()
{
    restoreVariable("WAYLAND_DISPLAY", m_display);
    restoreVariable("XDG_SESSION_TYPE", m_type);
}

} // namespace tollvane::test
