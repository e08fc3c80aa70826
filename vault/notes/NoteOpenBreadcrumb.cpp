#include "vault/notes/NoteOpenBreadcrumb.h"

#include "foundation/SerialQueue.h"
#include "services/CrashSentinel.h"
#include "vault/VaultText.h"

#include <QStringList>
#include <mutex>

namespace tollvane {

namespace {

OpenedNote openedNote(const QString& relativePath, const QString& folder)
{
    return {relativePath, NoteOpenBreadcrumb::isMeetingFolder(folder)};
}

QString trimmedPath(const QString& relativePath)
{
    const QString path = VaultText::trimWhite(relativePath).toString();
    return path.isEmpty() ? QStringLiteral("unknown") : path;
}

std::mutex& parserMutex()
{
    static std::mutex m;
    return m;
}

std::function<bool(const QString&)>& installedTranscriptParser()
{
    static std::function<bool(const QString&)> parser;
    return parser;
}

} // namespace

void NoteOpenBreadcrumb::setTranscriptHasTurns(std::function<bool(const QString& transcript)> parser)
{
    std::lock_guard lock(parserMutex());
    installedTranscriptParser() = std::move(parser);
}

NoteOpenBreadcrumb::Parsers NoteOpenBreadcrumb::installedParsers()
{
    std::lock_guard lock(parserMutex());
    Parsers parsers;
    parsers.transcriptHasTurns = installedTranscriptParser();
    return parsers;
}

QString NoteOpenBreadcrumb::word(Kind kind)
{
    switch (kind) {
    case Kind::meetingBubbles:
        return QStringLiteral("meeting_bubbles");
    case Kind::meetingPlain:
        return QStringLiteral("meeting_plain");
    case Kind::note:
        return QStringLiteral("note");
    }
    return QStringLiteral("note");
}

SerialQueue& NoteOpenBreadcrumb::writeQueue()
{
    static auto* queue = new SerialQueue(QLatin1String(writeQueueLabel)); // lines may still be queued at exit
    return *queue;
}

bool NoteOpenBreadcrumb::isMeetingFolder(const QString& folder)
{
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && parts.first().compare(QLatin1String("meetings"), Qt::CaseInsensitive) == 0;
}

QString NoteOpenBreadcrumb::slotText(const QString& relativePath, const QString& folder)
{
    return openedNote(relativePath, folder).slotText();
}

QString NoteOpenBreadcrumb::text(const QString& relativePath, Kind kind)
{
    return trimmedPath(relativePath) + QStringLiteral(" [") + word(kind) + QLatin1Char(']');
}

NoteOpenBreadcrumb::Kind NoteOpenBreadcrumb::kind(
    const QString& folder, const QString& bodyText, const Parsers& parsers)
{
    if (!isMeetingFolder(folder))
        return Kind::note;
    const QString heading = QStringLiteral("## Transcript");
    const qsizetype at = bodyText.indexOf(heading);
    if (at < 0 || !parsers.transcriptHasTurns)
        return Kind::meetingPlain;
    const QString transcript = VaultText::trimWhite(QStringView(bodyText).mid(at + heading.size())).toString();
    if (!parsers.transcriptHasTurns(transcript))
        return Kind::meetingPlain;
    if (parsers.visibleTexts)
        parsers.visibleTexts(bodyText.left(at));
    return Kind::meetingBubbles;
}

void NoteOpenBreadcrumb::record(const QString& relativePath, const QString& folder, const QString& bodyText,
    std::function<void(const QString&)> log, const std::function<void(const OpenedNote&)>& sentinel, SerialQueue& queue,
    Parsers parsers)
{
    if (sentinel)
        sentinel(openedNote(relativePath, folder));
    queue.async([relativePath, folder, bodyText, log = std::move(log), parsers = std::move(parsers)] {
        if (log)
            log(QStringLiteral("note opened: ") + text(relativePath, kind(folder, bodyText, parsers)));
    });
}

} // namespace tollvane
