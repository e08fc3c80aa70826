#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>

namespace tollvane::test {

namespace {

bool answers(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

// Whether the X server on display `number` is the process `pid`: the lock file the server makes names it. Another
// server that took the number first answers on it too, and ends when its own test does.
bool holdsLock(int number, qint64 pid)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    return lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toLongLong() == pid;
}

// The window manager is ready once it manages windows: a probe window of ours gets reparented into its frame.
// (Its EWMH check window appears earlier, before it takes map requests.)
bool windowManagerManages(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    bool ok = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        for (int i = 0; i < 50 && !ok; ++i) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
            ok = tree && tree->parent != root;
            std::free(tree);
            if (!ok)
                QThread::msleep(20);
        }
        xcb_destroy_window(c, probe);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
    return ok;
}

bool waitUntil(const std::function<bool()>& done, QProcess& process, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (process.state() == QProcess::NotRunning || timer.elapsed() > test::scaledMs(timeoutMs))
            return false;
        QThread::msleep(20);
    }
    return true;
}

void stop(std::unique_ptr<QProcess>& process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

} // namespace

PrivateXServer::PrivateXServer(Options options)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return;
    }
    // Display numbers from a range of our own; a number another server holds, or takes while ours starts, fails to
    // start and we go on.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = 200 + (getpid() + attempt * 13) % 700;
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        m_display = QStringLiteral(":%1").arg(number);
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server->start(xvfb,
            {m_display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        const QByteArray display = m_display.toLocal8Bit();
        if (m_server->waitForStarted(5000)
            && waitUntil(
                [&] { return holdsLock(number, m_server->processId()) && answers(display); }, *m_server, 10000))
            break;
        stop(m_server);
        m_server.reset();
    }
    if (!m_server) {
        m_error = QStringLiteral("Xvfb did not start on a free display");
        return;
    }
    if (!options.windowManager)
        return;
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        m_error = QStringLiteral("openbox is not installed");
        return;
    }
    m_windowManager = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager->setProcessEnvironment(environment);
    m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager->start(openbox, {QStringLiteral("--sm-disable")});
    const QByteArray display = m_display.toLocal8Bit();
    if (!m_windowManager->waitForStarted(5000)
        || !waitUntil([&] { return windowManagerManages(display); }, *m_windowManager, 10000))
        m_error = QStringLiteral("openbox did not start on %1").arg(m_display);
}

PrivateXServer::~PrivateXServer()
{
    stop(m_windowManager);
    stop(m_server);
}

bool PrivateXServer::mustRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

bool PrivateXServer::paintDesktop(const QString& display, quint32 rgb)
{
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool ok = !xcb_connection_has_error(c);
    if (ok) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint32_t pixel = rgb & 0xFFFFFF;
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
    return ok;
}

} // namespace tollvane::test
