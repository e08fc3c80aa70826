#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "testing/BuildTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <functional>

namespace tollvane::test {

namespace {

// The event loop runs meanwhile: the target may be asking us for the clipboard.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QString decoded(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    return document.array().at(0).toString();
}
} // namespace

QString PasteTargetProcess::programPath()
{
    return buildPath(QStringLiteral(TOLLVANE_PASTE_TARGET_PATH));
}

PasteTargetProcess::PasteTargetProcess(const QString& display, const QString& className, const QString& title)
    : m_process(std::make_unique<QProcess>())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments {QStringLiteral("--class"), className};
    if (!title.isEmpty())
        arguments << QStringLiteral("--title") << title;
    m_process->start(programPath(), arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("the paste target did not start: ") + m_process->errorString();
        return;
    }
    waitFor(
        [this] {
            readLines();
            return m_ready || m_process->state() == QProcess::NotRunning;
        },
        10000);
    if (!m_ready)
        m_error = QStringLiteral("the paste target's window never became active");
}

PasteTargetProcess::~PasteTargetProcess()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->write("quit\n");
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

qint64 PasteTargetProcess::pid() const
{
    return m_process->processId();
}

void PasteTargetProcess::readLines()
{
    m_pending += m_process->readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line == "ready")
            m_ready = true;
        else if (line.startsWith("text:"))
            m_text = decoded(line.mid(5));
        else if (line.startsWith("final:"))
            m_text = decoded(line.mid(6));
        else if (line.startsWith("clipboard:"))
            m_clipboardAnswers << decoded(line.mid(10));
    }
}

QString PasteTargetProcess::text()
{
    readLines();
    return m_text;
}

bool PasteTargetProcess::waitForText(const QString& expected, int timeoutMs)
{
    return waitFor([&] { return text() == expected; }, timeoutMs);
}

QString PasteTargetProcess::settledText(int timeoutMs)
{
    if (!waitFor([&] { return !text().isEmpty(); }, timeoutMs))
        return {};
    QString last;
    for (int i = 0; i < 10; ++i) {
        waitFor([] { return false; }, 500);
        const QString now = text();
        if (now == last)
            break;
        last = now;
    }
    return text();
}

std::optional<QString> PasteTargetProcess::clipboard(int timeoutMs)
{
    if (m_process->state() == QProcess::NotRunning)
        return std::nullopt;
    readLines();
    const qsizetype before = m_clipboardAnswers.size();
    m_process->write("clipboard\n");
    if (!waitFor(
            [&] {
                readLines();
                return m_clipboardAnswers.size() > before;
            },
            timeoutMs))
        return std::nullopt;
    return m_clipboardAnswers.last();
}

void PasteTargetProcess::close()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->write("close\n");
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

} // namespace tollvane::test
