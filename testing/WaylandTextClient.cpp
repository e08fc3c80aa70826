#include "testing/WaylandTextClient.h"
#include "testing/BuildTree.h"
#include "testing/TestEnv.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace tollvane::test {

namespace {

QProcessEnvironment clientOf(const HeadlessSway& sway)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    sway.into(env);
    return env;
}

} // namespace

WaylandTextClient::WaylandTextClient(const HeadlessSway& sway)
    : WaylandTextClient(clientOf(sway))
{
}

WaylandTextClient::WaylandTextClient(QProcessEnvironment env, const QStringList& arguments, Toolkit toolkit)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    if (toolkit == Toolkit::gtk4)
        m_process->start(QStringLiteral("/usr/bin/python3"),
            QStringList {sourcePath(QStringLiteral("testing/gnome/gtk4-text-field.py"))} + arguments);
    else
        m_process->start(buildPath(QStringLiteral(TOLLVANE_WAYLAND_TEXT_CLIENT)), arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("the Wayland text client did not start: ") + m_process->errorString();
        return;
    }
    const QDeadlineTimer deadline(15000);
    while (!m_ready && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(100);
        readLines();
    }
    if (!m_ready)
        m_error = QStringLiteral("the Wayland text client never had the focus: ")
            + QString::fromLocal8Bit(m_process->readAllStandardError()).right(800);
}

WaylandTextClient::~WaylandTextClient()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->write("quit\n");
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

void WaylandTextClient::readLines()
{
    m_pending += m_process->readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line == "ready")
            m_ready = true;
        else if (line.startsWith("text:"))
            m_text = QJsonDocument::fromJson("[" + line.mid(5) + "]").array().at(0).toString();
    }
}

QString WaylandTextClient::text()
{
    m_process->waitForReadyRead(0);
    readLines();
    return m_text;
}

} // namespace tollvane::test
