#include "meetings/recorder/MeetingSessionMarker.h"

#include "diagnostics/MarrowbeckLog.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/AppPaths.h"
#include "platform/paths/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <optional>

namespace tollvane {

namespace {

std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(file.readAll());
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString MeetingSessionMarker::defaultURL()
{
    return QDir(AppPaths::applicationSupportDir()).filePath(QStringLiteral("meeting-session.marker"));
}

void MeetingSessionMarker::write(const QString& sessionID, const QString& startedAtISO, const QString& at)
{
    PrivateFiles::ensureFolder(QFileInfo(at).absolutePath());
    const QString text = QStringLiteral("session: %1\nstarted: %2\n").arg(sessionID, startedAtISO);
    if (const auto written = AtomicFile::writePrivately(at, text.toUtf8()); !written)
        MarrowbeckLog::write(QStringLiteral("meeting: session marker write failed: ") + written.error().message);
}

void MeetingSessionMarker::clear(const QString& sessionID, const QString& at)
{
    const std::optional<QString> text = readText(at);
    if (!text)
        return;
    const QString id = MeetingSessionMarker::sessionID(*text);
    if (!id.isEmpty() && id != sessionID)
        return;
    QFile::remove(at);
}

void MeetingSessionMarker::forceClear(const QString& at)
{
    QFile::remove(at);
}

QString MeetingSessionMarker::sessionID(const QString& payload)
{
    for (const QString& line : payload.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("session:")))
            continue;
        QStringView rest = QStringView(line).mid(8);
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
            rest = rest.mid(1);
        while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
            rest.chop(1);
        return rest.toString();
    }
    return {};
}

MeetingSessionMarker::State MeetingSessionMarker::currentState(const QString& at, const QDateTime& now)
{
    const std::optional<QString> text = readText(at);
    if (!text)
        return {State::Case::absent, {}};
    const QString id = sessionID(*text);
    const QDateTime modified = QFileInfo(at).lastModified();
    if (!modified.isValid())
        return {State::Case::present, id};
    return {modified.secsTo(now) >= staleAfterSeconds ? State::Case::stale : State::Case::present, id};
}

} // namespace tollvane
