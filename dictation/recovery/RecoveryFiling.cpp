#include "dictation/recovery/RecoveryFiling.h"

#include "diagnostics/MarrowbeckDateFormat.h"
#include "vault/notes/AttachmentPlan.h"

#include <QDateTime>

#include <limits>

namespace tollvane {

namespace {

// Trims the given characters from both ends.
QString stripped(const QString& text, const QString& characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text.at(begin)))
        ++begin;
    while (end > begin && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

const QString kQuotesAndBlanks = QStringLiteral("\"' \t");

// Trims white space other than line ends, as the front block's "---" lines are compared.
QString trimmedLine(const QString& line)
{
    return stripped(line, QStringLiteral(" \t\r\f\v"));
}

} // namespace

const QSet<QString> RecoveryFiling::payloadFolders {QStringLiteral("attachments")};

QString RecoveryFiling::destinationFolder(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('.')) || trimmed.contains(QLatin1Char('/'))
        || trimmed.contains(QLatin1Char('\\')) || payloadFolders.contains(trimmed.toLower()))
        return QStringLiteral("inbox");
    return trimmed;
}

std::optional<QHash<QString, QString>> RecoveryFiling::frontmatter(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty() || trimmedLine(lines.first()) != QLatin1String("---"))
        return std::nullopt;
    QHash<QString, QString> values;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (trimmedLine(line) == QLatin1String("---"))
            return values;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        if (key.isEmpty() || values.contains(key))
            continue;
        values.insert(key, line.mid(colon + 1).trimmed());
    }
    return std::nullopt;
}

QStringList RecoveryFiling::inlineList(const QString& value)
{
    QStringList items;
    for (const QString& piece : stripped(value, QStringLiteral("[] \t")).split(QLatin1Char(','))) {
        const QString item = stripped(piece, kQuotesAndBlanks).toLower();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

bool RecoveryFiling::isRecoveryNote(const QString& rawMarkdown)
{
    const auto front = frontmatter(rawMarkdown);
    if (!front)
        return false;
    const QString source = stripped(front->value(QStringLiteral("source")), kQuotesAndBlanks).toLower();
    if (source == QLatin1String("marrowbeck-recovery"))
        return true;
    if (source == QLatin1String("marrowbeck"))
        return inlineList(front->value(QStringLiteral("tags"))).contains(QStringLiteral("recovered"));
    return false;
}

QString RecoveryFiling::inboxFilename(const QString& originalFilename, const QSet<QString>& claimedFolded)
{
    QSet<QString> avoid;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (;;) {
        const QString name = AttachmentPlan::destination(originalFilename, avoid, now);
        if (!claimedFolded.contains(name.toLower()))
            return name;
        avoid.insert(name);
    }
}

QString RecoveryFiling::sweepLogLine(const QString& from, const QString& to)
{
    return QStringLiteral("recovery sweep: moved attachments/") + from + QStringLiteral(" to inbox/") + to;
}

std::optional<DictationHistoryRecord> RecoveryAcknowledgement::newestRecovery(
    const QList<DictationHistoryRecord>& records)
{
    std::optional<DictationHistoryRecord> best;
    QDateTime bestDate = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    for (const DictationHistoryRecord& record : records) {
        const QDateTime date
            = MarrowbeckDateFormat::isoDate(record.timestamp).value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
        if (date >= bestDate) {
            best = record;
            bestDate = date;
        }
    }
    return best;
}

std::optional<DictationHistoryRecord> RecoveryAcknowledgement::pending(
    const QList<DictationHistoryRecord>& records, const std::optional<QString>& acknowledged)
{
    QList<DictationHistoryRecord> recovered;
    for (const DictationHistoryRecord& record : records) {
        if (record.recovered.value_or(false))
            recovered.append(record);
    }
    const std::optional<DictationHistoryRecord> newest = newestRecovery(recovered);
    if (!newest)
        return std::nullopt;
    if (!acknowledged || acknowledged->isEmpty())
        return newest;
    if (newest->timestamp == *acknowledged)
        return std::nullopt;
    const auto ackDate = MarrowbeckDateFormat::isoDate(*acknowledged);
    const auto recordDate = MarrowbeckDateFormat::isoDate(newest->timestamp);
    if (!ackDate || !recordDate)
        return newest;
    if (*recordDate > *ackDate)
        return newest;
    return std::nullopt;
}

} // namespace tollvane
