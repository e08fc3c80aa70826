#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tollvane::test {

namespace {

constexpr int kStartTimeoutMs = 15000;

// A child that gets SIGTERM when the thread that started it ends; with the main thread, when the process ends.
struct Child {
    pid_t pid = -1;
    int input = -1;  // its stdin, when asked for
    int output = -1; // its stdout, when asked for
};

Child spawn(const QString& program, const QStringList& arguments, const QMap<QString, QString>& env,
    const QString& logPath, bool pipeInput, bool pipeOutput)
{
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        if (!env.contains(entry.section(QLatin1Char('='), 0, 0)))
            envs.push_back(*e);
    }
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        envs.push_back((it.key() + QLatin1Char('=') + it.value()).toStdString());
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((pipeInput && ::pipe2(in, O_CLOEXEC) != 0) || (pipeOutput && ::pipe2(out, O_CLOEXEC) != 0))
        return {};
    const int log = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(pipeInput ? in[0] : devnull, 0);
        ::dup2(pipeOutput ? out[1] : (log >= 0 ? log : devnull), 1);
        ::dup2(log >= 0 ? log : devnull, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    Child child;
    child.pid = pid;
    if (pipeInput) {
        ::close(in[0]);
        child.input = in[1];
    }
    if (pipeOutput) {
        ::close(out[1]);
        child.output = out[0];
    }
    if (log >= 0)
        ::close(log);
    return child;
}

bool exited(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// The first line a child writes, within the start timeout.
QByteArray readLine(int fd)
{
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    while (!line.contains('\n') && timer.elapsed() < test::scaledMs(kStartTimeoutMs)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, n);
    }
    return line.left(line.indexOf('\n')).trimmed();
}

QString logTail(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll().trimmed();
    return QString::fromLocal8Bit(text.right(400));
}

} // namespace

bool requireServicesInCI()
{
    return qgetenv("CI") == "true";
}

const PrivateSecretService& PrivateSecretService::start(bool withKeyring)
{
    static const PrivateSecretService* const session = new PrivateSecretService(withKeyring, true);
    return *session;
}

std::unique_ptr<PrivateSecretService> PrivateSecretService::forPrograms()
{
    return std::unique_ptr<PrivateSecretService>(new PrivateSecretService(true, false));
}

PrivateSecretService::PrivateSecretService(bool withKeyring, bool forThisProcess)
    : m_forThisProcess(forThisProcess)
{
    const QString dir = makeTempDir(QStringLiteral("secret-service"));
    m_keyringFailure = startBus(dir);
    if (m_keyringFailure.isEmpty())
        m_keyringFailure = withKeyring ? startKeyring(dir) : QStringLiteral("started without a keyring");
}

PrivateSecretService::~PrivateSecretService()
{
    if (m_forThisProcess)
        return;
    // The keyring first, while its bus still carries what it says as it goes.
    for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
        if (::waitpid(*it, nullptr, WNOHANG) != 0)
            continue; // gone and reaped already: the number may be another process's by now
        ::kill(*it, SIGTERM);
        ::waitpid(*it, nullptr, 0);
    }
}

QString PrivateSecretService::startBus(const QString& dir)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    const QString config = dir + QStringLiteral("/bus.conf");
    QFile conf(config);
    if (!conf.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(config);
    conf.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(dir.toHtmlEscaped())
                   .toUtf8());
    conf.close();

    const QString log = dir + QStringLiteral("/bus.log");
    const Child bus = spawn(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                        QStringLiteral("--print-address=1")},
        {}, log, false, true);
    if (bus.pid < 0)
        return QStringLiteral("cannot start dbus-daemon: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    m_daemons.push_back(bus.pid);
    const QByteArray address = readLine(bus.output);
    ::close(bus.output);
    if (address.isEmpty() || exited(bus.pid))
        return QStringLiteral("dbus-daemon gave no address: %1").arg(logTail(log));
    m_address = QString::fromUtf8(address);
    if (m_forThisProcess)
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return {};
}

QString PrivateSecretService::startKeyring(const QString& dir)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("gnome-keyring-daemon is not installed");
    const QString home = dir + QStringLiteral("/home");
    const QString runtime = dir + QStringLiteral("/runtime");
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QMap<QString, QString> env{{QStringLiteral("HOME"), home},
        {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share")},
        {QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config")},
        {QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache")},
        {QStringLiteral("XDG_RUNTIME_DIR"), runtime}, {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address}};
    const QString log = dir + QStringLiteral("/keyring.log");
    // --unlock reads the login keyring's password from stdin and creates that keyring, unlocked.
    const Child keyring = spawn(daemon,
        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")}, env, log,
        true, false);
    if (keyring.pid < 0)
        return QStringLiteral("cannot start gnome-keyring-daemon: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    m_daemons.push_back(keyring.pid);
    const QByteArray password = QUuid::createUuid().toByteArray();
    const bool written = ::write(keyring.input, password.constData(), password.size()) == password.size();
    ::close(keyring.input);
    if (!written)
        return QStringLiteral("gnome-keyring-daemon took no password: %1").arg(logTail(log));

    // Ready once the default collection answers.
    const QString probe = QStringLiteral("tollvane-test-probe");
    QString failure = QStringLiteral("gnome-keyring-daemon did not come up: %1");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, probe);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < test::scaledMs(kStartTimeoutMs) && !exited(keyring.pid)) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                QStringLiteral("ReadAlias"));
            call << QStringLiteral("default");
            const QDBusReply<QDBusObjectPath> alias = bus.call(call, QDBus::Block, 2000);
            if (alias.isValid() && alias.value().path() != QLatin1String("/")) {
                failure.clear();
                break;
            }
            QThread::msleep(50);
        }
    }
    QDBusConnection::disconnectFromBus(probe);
    return failure.isEmpty() ? failure : failure.arg(logTail(log));
}

class SilentSecretService::Object : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++taken;
        return true; // and never replies
    }
    std::atomic<int> taken {0};
};

SilentSecretService::SilentSecretService(const QString& address)
    : m_object(std::make_unique<Object>())
    , m_connection(QStringLiteral("silent-secrets-") + QUuid::createUuid().toString(QUuid::Id128))
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connection);
    m_up = bus.isConnected()
        && bus.registerVirtualObject(
            QStringLiteral("/org/freedesktop/secrets"), m_object.get(), QDBusConnection::SubPath)
        && bus.registerService(QStringLiteral("org.freedesktop.secrets"));
}

SilentSecretService::~SilentSecretService()
{
    QDBusConnection::disconnectFromBus(m_connection);
}

int SilentSecretService::callsTaken() const
{
    return m_object->taken.load();
}

bool PrivateSecretService::lockDefaultCollection() const
{
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage alias = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = QDBusConnection::sessionBus().call(alias);
    if (!collection.isValid())
        return false;
    QDBusMessage lock = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath> {collection.value()});
    return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
}

} // namespace tollvane::test
