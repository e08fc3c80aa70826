#include "services/CrashSentinel.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/AppPaths.h"
#include "platform/paths/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <mutex>

namespace tollvane {

namespace {

constexpr int kBreadcrumbLimit = 200;

std::mutex g_recognizerMutex;
std::function<bool(const QString&)> g_recognizer;

bool isErrorArea(const QString& text)
{
    std::lock_guard lock(g_recognizerMutex);
    return g_recognizer && g_recognizer(text);
}

void writeAtomically(const QString& dir, const char* name, const QString& text, bool durable = true)
{
    PrivateFiles::ensureFolder(dir);
    AtomicFile::Options options;
    options.ownerOnly = true;
    options.durable = durable;
    AtomicFile::write(QDir(dir).filePath(QString::fromLatin1(name)), text.toUtf8(), options);
}

// Absent, unreadable or not UTF-8: nothing.
std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString OpenedNote::slotText() const
{
    const QString path = vaultRelativePath.trimmed();
    return (path.isEmpty() ? QStringLiteral("unknown") : path)
        + (isMeeting ? QStringLiteral(" [meeting]") : QStringLiteral(" [note]"));
}

CrashSentinel::CrashSentinel(QString dir)
    : m_dir(std::move(dir))
{
}

QString CrashSentinel::defaultDir()
{
    return AppPaths::applicationSupportDir();
}

void CrashSentinel::record(const QString& area) const
{
    writeAtomically(m_dir, markerFileName, area);
}

std::optional<QString> CrashSentinel::consumeAndRearm() const
{
    const auto verdict = launchDecision(readUtf8(QDir(m_dir).filePath(QString::fromLatin1(markerFileName))));
    writeAtomically(m_dir, markerFileName, QString());
    return verdict;
}

void CrashSentinel::recordBreadcrumb(const OpenedNote& note) const
{
    const QString line = cleanBreadcrumb(note.slotText());
    if (line.isEmpty())
        return;
    // Written as each note opens, on the main thread: a crash is what it outlives, not a power cut, so it waits for
    // no disk (a flush there held the first frame of the note for tens of milliseconds).
    writeAtomically(m_dir, breadcrumbFileName, line, false);
}

std::optional<QString> CrashSentinel::consumeBreadcrumb() const
{
    const QString path = QDir(m_dir).filePath(QString::fromLatin1(breadcrumbFileName));
    const auto text = readUtf8(path);
    QFile::remove(path);
    if (!text)
        return std::nullopt;
    const QString line = cleanBreadcrumb(*text);
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

void CrashSentinel::clear() const
{
    QFile::remove(QDir(m_dir).filePath(QString::fromLatin1(markerFileName)));
    QFile::remove(QDir(m_dir).filePath(QString::fromLatin1(breadcrumbFileName)));
}

std::optional<QString> CrashSentinel::launchDecision(const std::optional<QString>& markerContents)
{
    if (!markerContents)
        return std::nullopt;
    const QString trimmed = markerContents->trimmed();
    if (!trimmed.isEmpty() && isErrorArea(trimmed))
        return trimmed;
    return QStringLiteral("none");
}

QString CrashSentinel::cleanBreadcrumb(const QString& text)
{
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    line = line.trimmed();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    qsizetype end = 0;
    while (count < kBreadcrumbLimit) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++count;
    }
    return line.left(end);
}

void CrashSentinel::setErrorAreaRecognizer(std::function<bool(const QString&)> recognizer)
{
    std::lock_guard lock(g_recognizerMutex);
    g_recognizer = std::move(recognizer);
}

} // namespace tollvane
