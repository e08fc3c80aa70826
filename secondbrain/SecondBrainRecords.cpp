#include "secondbrain/SecondBrainRecords.h"

#include "foundation/TextChars.h"

#include "secondbrain/SecondBrainTree.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

QList<SecondBrainPagePill::CompiledPage> SecondBrainCompileReceipt::writtenWikiPagesFrom(
    const QList<SecondBrainCompileResponse::PageWrite>& writes)
{
    QList<SecondBrainPagePill::CompiledPage> pages;
    for (const auto& write : writes)
        if (write.relativePath.startsWith(SecondBrainPaths::wikiPrefix))
            pages.append({write.relativePath, write.isUpdate});
    return pages;
}

SecondBrainReceiptStore& SecondBrainReceiptStore::shared()
{
    static SecondBrainReceiptStore* store = new SecondBrainReceiptStore;
    return *store;
}

void SecondBrainReceiptStore::record(const QList<SecondBrainCompileReceipt>& receipts)
{
    if (receipts.isEmpty())
        return;
    m_receipts += receipts;
    if (m_receipts.size() > capacity)
        m_receipts.remove(0, m_receipts.size() - capacity);
    emit receiptsChanged();
}

QString SecondBrainProcessedArchive::destinationName(const QString& name, const QSet<QString>& existingNames)
{
    if (!existingNames.contains(name))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool split = dot > 0;
    const QString stem = split ? name.left(dot) : name;
    const QString extension = split ? name.mid(dot + 1) : QString();
    for (int n = 2;; ++n) {
        QString candidate = stem + QLatin1Char('-') + QString::number(n);
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        if (!existingNames.contains(candidate))
            return candidate;
    }
}

std::optional<QString> SecondBrainArchiveExecutor::archive(const QString& captureFile)
{
    const QFileInfo capture(captureFile);
    const QString folder = capture.absolutePath() + QStringLiteral("/.processed");
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QStringList listed = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QSet<QString> existing(listed.begin(), listed.end());
    const QString destination = folder + QLatin1Char('/') + SecondBrainProcessedArchive::destinationName(capture.fileName(), existing);
    if (!QDir().rename(captureFile, destination))
        return std::nullopt;
    return destination;
}

std::optional<QString> SecondBrainLog::sourceID(const QString& line)
{
    const qsizetype open = line.indexOf(QLatin1String("[src:"));
    if (open < 0)
        return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char(']'), open + 5);
    if (close < 0)
        return std::nullopt;
    const QString id = trimSpacesAndTabs(line.mid(open + 5, close - open - 5));
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QSet<QString> SecondBrainLog::compiledSourceIDs(const QString& logText)
{
    QSet<QString> ids;
    for (const QString& line : logText.split(QLatin1Char('\n')))
        if (auto id = sourceID(line))
            ids.insert(*id);
    return ids;
}

QList<SecondBrainLogTail::Entry> SecondBrainLogTail::recent(const QString& logText, int limit)
{
    if (limit <= 0)
        return {};
    QList<Entry> entries;
    for (const QString& raw : logText.split(QLatin1Char('\n'))) {
        const QString line = trimSpacesAndTabs(raw);
        if (!line.startsWith(QLatin1String("- ")))
            continue;
        const QString text = trimSpacesAndTabs(line.mid(2));
        if (text.isEmpty())
            continue;
        const auto digits = [&](std::initializer_list<int> at) {
            return std::all_of(at.begin(), at.end(), [&](int i) { return text[i].isDigit(); });
        };
        const bool dated = text.size() >= 10 && digits({0, 1, 2, 3, 5, 6, 8, 9}) && text[4] == u'-' && text[7] == u'-'
            && (text.size() == 10 || text[10] == u' ' || text[10] == u':' || text[10] == u'\t');
        if (!dated) {
            entries.append({std::nullopt, text});
            continue;
        }
        qsizetype start = 10;
        qsizetype end = text.size();
        const auto trimmable = [](QChar c) { return c == u':' || c == u' ' || c == u'\t'; };
        while (start < end && trimmable(text[start]))
            ++start;
        while (end > start && trimmable(text[end - 1]))
            --end;
        entries.append({text.left(10), text.mid(start, end - start)});
    }
    if (entries.size() > limit)
        entries.remove(0, entries.size() - limit);
    return entries;
}

SecondBrainRelativeTime::Age SecondBrainRelativeTime::age(const QDateTime& since, const QDateTime& now)
{
    const qint64 seconds = since.msecsTo(now) / 1000;
    using Case = Age::Case;
    if (seconds < 60)
        return {Case::justNow, 0};
    if (seconds < 3600)
        return {Case::minutes, seconds / 60};
    if (seconds < 86400)
        return {Case::hours, seconds / 3600};
    return {Case::days, seconds / 86400};
}

} // namespace tollvane
