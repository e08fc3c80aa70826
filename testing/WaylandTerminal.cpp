#include "testing/WaylandTerminal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

namespace tollvane::test {

bool WaylandTerminal::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty();
}

WaylandTerminal::WaylandTerminal(const HeadlessSway& sway, const QString& appId)
    : m_process(std::make_unique<QProcess>())
    , m_file(
          QDir::temp().filePath(QStringLiteral("tollvane-terminal-%1").arg(QUuid::createUuid().toString(QUuid::Id128))))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    sway.into(env);
    start(env, [&] { return sway.windowCount(appId) > 0; }, appId);
    if (!started())
        return;
    // The new window takes the focus; the command makes sure of it.
    sway.command(QStringLiteral("[app_id=\"%1\"] focus").arg(appId));
}

WaylandTerminal::WaylandTerminal(const QProcessEnvironment& session, const std::function<bool()>& shown)
    : m_process(std::make_unique<QProcess>())
    , m_file(
          QDir::temp().filePath(QStringLiteral("tollvane-terminal-%1").arg(QUuid::createUuid().toString(QUuid::Id128))))
{
    start(session, shown, QStringLiteral("foot"));
}

void WaylandTerminal::start(const QProcessEnvironment& env, const std::function<bool()>& shown, const QString& appId)
{
    if (!installed()) {
        m_error = QStringLiteral("foot is not installed");
        return;
    }
    m_process->setProcessEnvironment(env);
    // The marker file says the program runs, its terminal in raw mode, so no key waits for a line's end.
    const QString ready = m_file + QStringLiteral(".ready");
    m_process->start(QStringLiteral("foot"),
        {QStringLiteral("--app-id=") + appId, QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty raw -echo; : > '%1.ready'; exec cat > '%1'").arg(m_file)});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("foot did not start: ") + m_process->errorString();
        return;
    }
    const QDeadlineTimer deadline(20000);
    while (!(QFile::exists(ready) && shown())) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("foot never showed its window: ")
                + QString::fromLocal8Bit(m_process->readAllStandardError()).right(800);
            return;
        }
        m_process->waitForFinished(50);
    }
}

WaylandTerminal::~WaylandTerminal()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    QFile::remove(m_file);
    QFile::remove(m_file + QStringLiteral(".ready"));
}

QByteArray WaylandTerminal::received() const
{
    QFile file(m_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tollvane::test
