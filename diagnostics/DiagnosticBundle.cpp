#include "diagnostics/DiagnosticBundle.h"

#include "diagnostics/FeedbackKind.h"
#include "diagnostics/FeedbackSource.h"
#include "diagnostics/LogScrubber.h"
#include "diagnostics/LogTail.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tollvane {

const QStringList& DiagnosticBundle::forbiddenKeyMarkers()
{
    static const QStringList markers {QStringLiteral("token"), QStringLiteral("key"), QStringLiteral("password")};
    return markers;
}

QMap<QString, QString> DiagnosticBundle::sanitizedSettings(const QMap<QString, QString>& settings)
{
    QMap<QString, QString> kept;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QString name = it.key().toLower();
        const bool secret = std::any_of(forbiddenKeyMarkers().begin(), forbiddenKeyMarkers().end(),
            [&](const QString& marker) { return name.contains(marker); });
        if (!secret && !valueLooksPrivate(it.value()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

bool DiagnosticBundle::valueLooksPrivate(const QString& value)
{
    static const QRegularExpression path(QStringLiteral(R"((?:^|[\s"'=(,;])~?/[^/\s])"));
    static const QRegularExpression fileUrl(QStringLiteral("file:"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression words(QStringLiteral(R"(\S+)"));
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) || value.size() > 64)
        return true;
    if (path.match(value).hasMatch() || fileUrl.match(value).hasMatch())
        return true;
    if (LogScrubber::scrub(value) != value)
        return true;
    int count = 0;
    for (auto it = words.globalMatch(value); it.hasNext(); it.next())
        ++count;
    return count >= 3;
}

QStringList DiagnosticBundle::recentLogLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = LogTail::decode(file.readAll(), logTailBytes);
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = LogScrubber::scrub(line);
    return lines;
}

QString DiagnosticBundle::withoutNoteNames(const QString& line, const QStringList& noteNames)
{
    // A file name may hold spaces, so it runs back to the field's start: a colon and a space, a quote, a bracket.
    static const QRegularExpression fileName(QStringLiteral(R"((?:(?<=: )|(?<=["'(\[]))[^"'()\[\]\n]*?\.(?:mdlock|md)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = line;
    out.replace(fileName, LogScrubber::marker());
    for (const QString& name : noteNames) {
        if (name.size() < 3)
            continue; // too short to tell from the log's own words
        const QRegularExpression whole(QStringLiteral("(?<!\\w)") + QRegularExpression::escape(name)
            + QStringLiteral("(?!\\w)"), QRegularExpression::CaseInsensitiveOption);
        out.replace(whole, LogScrubber::marker());
    }
    return out;
}

QString DiagnosticBundle::text(const Contents& contents)
{
    QJsonObject settings;
    const QMap<QString, QString> kept = sanitizedSettings(contents.settings);
    for (auto it = kept.begin(); it != kept.end(); ++it)
        settings.insert(it.key(), it.value());
    // QJsonObject keeps its keys sorted, so the writer's order is ascending at every level.
    const QJsonObject root {
        {QStringLiteral("app_version"), contents.appVersion},
        {QStringLiteral("locale"), contents.locale},
        {QStringLiteral("log_tail"), QJsonArray::fromStringList(contents.logTail)},
        {QStringLiteral("os_version"), contents.osVersion},
        {QStringLiteral("schema_version"), schemaVersion},
        {QStringLiteral("settings"), settings},
    };
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (json.isEmpty())
        return QStringLiteral("{}");
    // A slash only ever stands inside a string in this document, so each one is escaped where it stands.
    return QString::fromUtf8(json).replace(QLatin1Char('/'), QStringLiteral("\\/")).trimmed();
}

QString DiagnosticBundle::reportMessage(const QString& description, const QString& noDescription)
{
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty())
        return noDescription;
    return FeedbackSource::prefixScalars(trimmed, FeedbackDraft::maxScalars);
}

} // namespace tollvane
