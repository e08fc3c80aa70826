#include "secondbrain/WikiFeedBackfill.h"

#include "secondbrain/SecondBrainCompile.h"
#include "secondbrain/SecondBrainMaintainerRunner.h"
#include "secondbrain/SecondBrainTree.h"

#include <algorithm>

namespace tollvane {

QString WikiFeedPlan::raw(SourceKind kind)
{
    return kind == SourceKind::meeting ? QStringLiteral("meeting") : QStringLiteral("dictation");
}

std::optional<WikiFeedPlan::SourceKind> WikiFeedPlan::fromRaw(const QString& raw)
{
    if (raw == QLatin1String("meeting"))
        return SourceKind::meeting;
    if (raw == QLatin1String("dictation"))
        return SourceKind::dictation;
    return std::nullopt;
}

std::optional<WikiFeedPlan::SourceKind> WikiFeedBackfillClassify::classify(const QString& relativePath)
{
    const QString lower = relativePath.toLower();
    if (!lower.endsWith(QLatin1String(".md")) && !lower.endsWith(QLatin1String(".markdown")))
        return std::nullopt;
    if (relativePath == SecondBrainPaths::root || relativePath.startsWith(SecondBrainPaths::root + QLatin1Char('/')))
        return std::nullopt;
    if (relativePath == QLatin1String("Home.md") || relativePath == QLatin1String("How to use Tollvane.md"))
        return std::nullopt;
    return relativePath.startsWith(QLatin1String("meetings/")) ? WikiFeedPlan::SourceKind::meeting
                                                               : WikiFeedPlan::SourceKind::dictation;
}

WikiFeedBackfillPlan::Batch WikiFeedBackfillPlan::nextBatch(const QList<Note>& notes, qint64 cursor, int batchSize)
{
    QList<Note> sorted = notes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Note& a, const Note& b) {
        return a.order != b.order ? a.order < b.order : a.relativePath < b.relativePath;
    });
    const qint64 count = sorted.size();
    const qint64 start = cursor < 0 ? 0 : std::min(cursor, count);
    const qint64 end = std::min(start + batchSize, count);
    Batch batch;
    batch.notes = sorted.mid(start, end - start);
    batch.nextCursor = end;
    batch.isLast = start + batchSize >= count;
    return batch;
}

QList<WikiFeedBackfillPlan::Note> WikiFeedBackfillPlan::eligible(const QStringList& absolutePaths, const QString& vaultRoot)
{
    const QString prefix = vaultRoot.endsWith(QLatin1Char('/')) ? vaultRoot : vaultRoot + QLatin1Char('/');
    QList<Note> out;
    for (qsizetype i = 0; i < absolutePaths.size(); ++i) {
        if (!absolutePaths[i].startsWith(prefix))
            continue;
        const QString relative = absolutePaths[i].mid(prefix.size());
        if (const auto kind = WikiFeedBackfillClassify::classify(relative))
            out << Note {relative, *kind, i};
    }
    return out;
}

const QString WikiFeedLedger::relativePath = QStringLiteral("second-brain/inbox/.wiki-feed-ledger");

QHash<QString, QString> WikiFeedLedger::parse(const QString& text)
{
    QHash<QString, QString> out;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        qsizetype from = 0;
        qsizetype to = raw.size();
        const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
        while (from < to && blank(raw[from]))
            ++from;
        while (to > from && blank(raw[to - 1]))
            --to;
        const QString line = raw.mid(from, to - from);
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() < 2 || parts[0].isEmpty() || parts[1].isEmpty())
            continue;
        out.insert(parts[0], parts[1]);
    }
    return out;
}

QString WikiFeedBackfillRunner::completionLine(qint64 fed, qint64 skipped, qint64 total, const QDateTime& now)
{
    return QStringLiteral("- %1: [wiki-feed-backfill] fed %2, skipped %3, of %4 notes")
        .arg(now.toUTC().toString(Qt::ISODate).left(10))
        .arg(fed)
        .arg(skipped)
        .arg(total);
}

WikiFeedBackfillRunner::Result WikiFeedBackfillRunner::runOneBatch(const QString& vaultRoot,
    const QList<WikiFeedBackfillPlan::Note>& notes, qint64 cursor, const WikiFeedBackfillProgress& progress,
    const vaultcrypto::VaultLockState& state, const std::function<QDateTime()>& now)
{
    if (cursor >= notes.size())
        return {progress, cursor, true};
    const auto batch = WikiFeedBackfillPlan::nextBatch(notes, cursor, batchSize);
    Result result {progress, batch.nextCursor, batch.isLast};
    // The feed step writes nothing and answers skipped for every note.
    result.progress.skipped += batch.notes.size();
    if (batch.isLast) {
        const QString line = completionLine(
            result.progress.fed, result.progress.skipped, result.progress.total, now ? now() : QDateTime::currentDateTimeUtc());
        // The compile's own append: the log as read just before the write, and a log that exists but does not
        // read is left alone.
        SecondBrainMaintainerRunner::applyWrites(
            {{SecondBrainPaths::log, SecondBrainCompileWrites::appending(QString(), line), true, line}}, vaultRoot, state);
    }
    return result;
}

} // namespace tollvane
