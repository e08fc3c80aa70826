#include "testing/PrivatePulseAudio.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace tollvane::test {

PrivatePulseAudio::PrivatePulseAudio() = default;

PrivatePulseAudio::~PrivatePulseAudio()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(3000);
        }
    }
}

bool PrivatePulseAudio::requiredHere()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString PrivatePulseAudio::serverAddress() const
{
    return m_dir ? QStringLiteral("unix:") + m_dir->filePath(QStringLiteral("native")) : QString();
}

QProcessEnvironment PrivatePulseAudio::clientEnvironment() const
{
    // Only what the tools need: no D-Bus, no display, no way to the user's own server.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir->filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir->filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    return env;
}

bool PrivatePulseAudio::start(QString* whyNot)
{
    const auto fail = [&](const QString& why) {
        if (whyNot)
            *whyNot = why;
        return false;
    };
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (binary.isEmpty())
        return fail(QStringLiteral("pulseaudio is not installed (scripts/install-deps.sh installs it)"));
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        return fail(QStringLiteral("pactl is not installed (package pulseaudio-utils)"));

    // Short path under /tmp: a unix socket's path is limited to 107 bytes.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tollvane-pulse-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot create a runtime folder"));
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const char* sub : {"config", "runtime", "state"})
        QDir(m_dir->path()).mkpath(QString::fromLatin1(sub));

    const QString script = m_dir->filePath(QStringLiteral("server.pa"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write the server script"));
    file.write(QStringLiteral(
        "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
        "load-module module-null-sink sink_name=%2 rate=48000 sink_properties=device.description=Speaker\n"
        "load-module module-remap-source source_name=%3 master=%2.monitor "
        "source_properties=device.description=Microphone\n"
        "load-module module-null-sink sink_name=%4 rate=48000 sink_properties=device.description=Clock\n"
        "%5\n"
        "set-default-sink %2\n"
        "set-default-source %3\n")
                   .arg(m_dir->filePath(QStringLiteral("native")), QLatin1String(kSink), QLatin1String(kSource),
                       QLatin1String(kClock), realTimeLoop(QLatin1String(kSink)).join(QLatin1Char(' ')))
                   .toUtf8());
    file.close();

    m_server.setProcessEnvironment(clientEnvironment());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(binary,
        {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--disallow-exit"), QStringLiteral("--disable-shm=yes"),
            QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=warning")});
    if (!m_server.waitForStarted(5000))
        return fail(QStringLiteral("pulseaudio did not start: ") + m_server.errorString());

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < test::scaledMs(10000)) {
        if (m_server.state() == QProcess::NotRunning) {
            m_log += QString::fromLocal8Bit(m_server.readAll());
            return fail(QStringLiteral("pulseaudio exited: ") + m_log.trimmed());
        }
        QString modules;
        if (QFile::exists(m_dir->filePath(QStringLiteral("native")))
            && pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules)) {
            for (const QString& line : modules.split(QLatin1Char('\n'))) {
                if (line.contains(QLatin1String("module-remap-source")))
                    m_sourceModule = line.section(QLatin1Char('\t'), 0, 0).toInt();
            }
            if (m_sourceModule >= 0)
                return true;
        }
        QThread::msleep(50);
    }
    m_log += QString::fromLocal8Bit(m_server.readAll());
    return fail(QStringLiteral("pulseaudio did not answer within 10 s: ") + m_log.trimmed());
}

void PrivatePulseAudio::kill()
{
    m_server.kill();
    m_server.waitForFinished(3000);
}

bool PrivatePulseAudio::isRunning() const
{
    return m_server.state() == QProcess::Running;
}

QStringList PrivatePulseAudio::realTimeLoop(const QString& sink)
{
    return {QStringLiteral("load-module"), QStringLiteral("module-loopback"),
        QStringLiteral("source=%1.monitor").arg(sink), QStringLiteral("sink=") + QLatin1String(kClock),
        QStringLiteral("latency_msec=20"), QStringLiteral("source_dont_move=true"),
        QStringLiteral("sink_dont_move=true")};
}

bool PrivatePulseAudio::pactl(const QStringList& args, QString* output, QString* error)
{
    QProcess p;
    p.setProcessEnvironment(clientEnvironment());
    p.start(QStringLiteral("pactl"), QStringList {QStringLiteral("--server=") + serverAddress()} + args);
    const bool ok = p.waitForFinished(test::scaledMs(10000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    if (!ok && error)
        *error = QStringLiteral("pactl %1: %2")
                     .arg(args.join(QLatin1Char(' ')), QString::fromUtf8(p.readAllStandardError()).trimmed());
    return ok;
}

bool PrivatePulseAudio::play(const QString& path, QString* error)
{
    QProcess p;
    p.setProcessEnvironment(clientEnvironment());
    p.start(QStringLiteral("paplay"),
        {QStringLiteral("--server=") + serverAddress(), QStringLiteral("--device=") + QLatin1String(kSink), path});
    const bool ok = p.waitForFinished(test::scaledMs(60000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("paplay %1: %2").arg(path, QString::fromUtf8(p.readAllStandardError()).trimmed());
    return ok;
}

bool PrivatePulseAudio::unplugMicrophone(QString* error)
{
    if (m_sourceModule < 0) {
        if (error)
            *error = QStringLiteral("the virtual source is not loaded");
        return false;
    }
    const bool ok = pactl({QStringLiteral("unload-module"), QString::number(m_sourceModule)}, nullptr, error);
    if (ok)
        m_sourceModule = -1;
    return ok;
}

bool PrivatePulseAudio::addMicrophone(
    const QString& feed, const QString& source, const QString& description, QString* error)
{
    QString sinkModule;
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + feed,
                   QStringLiteral("rate=48000"), QStringLiteral("channels=2"),
                   QStringLiteral("sink_properties=device.description=") + feed},
            &sinkModule, error))
        return false;
    if (!pactl(realTimeLoop(feed), nullptr, error))
        return false;
    QString sourceModule;
    if (!pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                QStringLiteral("source_name=") + source, QStringLiteral("master=") + feed + QStringLiteral(".monitor"),
                QStringLiteral("source_properties=device.description=") + description},
            &sourceModule, error))
        return false;
    m_addedSourceModules.insert(source, sourceModule.trimmed().toInt());
    return true;
}

bool PrivatePulseAudio::addEchoPath(
    const QString& speakerSink, const QString& micFeed, int delayMs, int volumePercent, QString* error)
{
    QString module;
    if (!pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                QStringLiteral("source=%1.monitor").arg(speakerSink), QStringLiteral("sink=") + micFeed,
                QStringLiteral("latency_msec=%1").arg(delayMs), QStringLiteral("source_dont_move=true"),
                QStringLiteral("sink_dont_move=true"), QStringLiteral("remix=true"), QStringLiteral("adjust_time=0")},
            &module, error))
        return false;
    // The loop's own playback stream carries the attenuation, so the microphone's other voices keep their level.
    QString listing;
    if (!pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &listing, error))
        return false;
    QString current;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("Sink Input #")))
            current = trimmed.mid(12);
        else if (trimmed == QStringLiteral("Owner Module: ") + module.trimmed())
            return pactl({QStringLiteral("set-sink-input-volume"), current, QStringLiteral("%1%").arg(volumePercent)},
                nullptr, error);
    }
    if (error)
        *error = QStringLiteral("the echo loop's stream was not found");
    return false;
}

bool PrivatePulseAudio::unplugMicrophone(const QString& source, QString* error)
{
    const auto it = m_addedSourceModules.find(source);
    if (it == m_addedSourceModules.end()) {
        if (error)
            *error = QStringLiteral("no microphone %1 was added").arg(source);
        return false;
    }
    const bool ok = pactl({QStringLiteral("unload-module"), QString::number(*it)}, nullptr, error);
    if (ok)
        m_addedSourceModules.erase(it);
    return ok;
}

bool PrivatePulseAudio::playInto(const QString& sink, const QString& path, QString* error)
{
    QProcess p;
    p.setProcessEnvironment(clientEnvironment());
    p.start(QStringLiteral("paplay"),
        {QStringLiteral("--server=") + serverAddress(), QStringLiteral("--device=") + sink, path});
    const bool ok = p.waitForFinished(test::scaledMs(60000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("paplay %1: %2").arg(path, QString::fromUtf8(p.readAllStandardError()).trimmed());
    return ok;
}

int PrivatePulseAudio::sourceIndex(const QString& name)
{
    QString sources;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources))
        return -1;
    for (const QString& line : sources.split(QLatin1Char('\n')))
        if (line.section(QLatin1Char('\t'), 1, 1) == name)
            return line.section(QLatin1Char('\t'), 0, 0).toInt();
    return -1;
}

} // namespace tollvane::test
