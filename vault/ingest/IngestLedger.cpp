#include "vault/ingest/IngestLedger.h"
#include "platform/files/AtomicFile.h"
#include "vault/ingest/IngestFrontmatter.h"

#include "diagnostics/MarrowbeckDateFormat.h"
#include "foundation/SerialQueue.h"
#include "platform/paths/AppPaths.h"
#include "services/Prefs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace tollvane {

namespace {

QString flattened(QString text)
{
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}

QString trimmedSpacesAndTabs(const QString& s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t'))
        ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t'))
        --to;
    return s.mid(from, to - from);
}

QString folderPrefix(const QString& vaultRoot, const QString& identity)
{
    QString root = vaultRoot;
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    return root + u'/' + identity + u'/';
}

} // namespace

QByteArray IngestLedger::line(const QUuid& id, const QDateTime& filedAt, const QString& vaultPath)
{
    return (id.toString(QUuid::WithoutBraces).toLower() + u'\t' + MarrowbeckDateFormat::isoString(filedAt) + u'\t'
        + flattened(vaultPath) + u'\n')
        .toUtf8();
}

QSet<QUuid> IngestLedger::parse(const QString& text)
{
    QSet<QUuid> ids;
    for (const QString& piece : text.split(u'\n')) {
        const QString trimmed = trimmedSpacesAndTabs(piece);
        if (trimmed.isEmpty())
            continue;
        if (const auto id = IngestFrontmatter::uuid(trimmed.section(u'\t', 0, 0)))
            ids.insert(*id);
    }
    return ids;
}

QList<IngestLedger::Entry> IngestLedger::parseEntries(const QString& text)
{
    static const QRegularExpression wholeSecondsUtc(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$)"));
    QList<Entry> entries;
    for (const QString& piece : text.split(u'\n')) {
        const QString trimmed = trimmedSpacesAndTabs(piece);
        if (trimmed.isEmpty())
            continue;
        const QStringList fields = trimmed.split(u'\t');
        if (fields.size() != 3 || fields[2].isEmpty() || !wholeSecondsUtc.match(fields[1]).hasMatch())
            continue;
        const auto id = IngestFrontmatter::uuid(fields[0]);
        const auto at = IngestFrontmatter::internetDate(fields[1]);
        if (id && at)
            entries.append({*id, *at, fields[2]});
    }
    return entries;
}

std::optional<QString> IngestLedger::read(const QString& ledgerFile)
{
    QFile file(ledgerFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool IngestLedger::appendOnQueue(
    const QString& ingestDir, const QUuid& id, const QDateTime& filedAt, const QString& vaultPath)
{
    if (!QDir().mkpath(QDir(ingestDir).filePath(QStringLiteral(".processed"))))
        return false;
    const QString path = ledgerPath(ingestDir);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = line(id, filedAt, vaultPath);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written)
        return false;
    return parse(read(path).value_or(QString())).contains(id);
}

QString IngestLedger::rewritePaths(const QString& text, const QString& oldPrefix, const QString& newPrefix)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        const QString trimmed = trimmedSpacesAndTabs(line);
        if (trimmed.isEmpty())
            continue;
        const QStringList fields = trimmed.split(u'\t');
        if (fields.size() != 3 || !fields[2].startsWith(oldPrefix))
            continue;
        line = fields[0] + u'\t' + fields[1] + u'\t' + newPrefix + fields[2].mid(oldPrefix.size());
    }
    return lines.join(u'\n');
}

QString IngestLedger::ingestRoot()
{
    QString root = Prefs::nonEmpty(QStringLiteral("ingestRootPath"))
                       .value_or(QDir(Prefs::defaultCloudContainerDocumentsPath()).filePath(QStringLiteral("Ingest")));
    if (root == QLatin1String("~") || root.startsWith(QLatin1String("~/")))
        root = AppPaths::homeDir() + root.mid(1);
    return root;
}

QString IngestLedger::ledgerPath(const QString& ingestRoot)
{
    return QDir(ingestRoot).filePath(QStringLiteral(".processed/.ledger"));
}

bool IngestLedger::rewriteAfterFolderMove(
    const QString& ledgerFile, const QString& vaultRoot, const QString& from, const QString& to)
{
    QFile file(ledgerFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return false;
    const QString rewritten = rewritePaths(text, folderPrefix(vaultRoot, from), folderPrefix(vaultRoot, to));
    if (rewritten == text)
        return false;
    return AtomicFile::write(ledgerFile, rewritten.toUtf8()).isOk();
}

SerialQueue& IngestLedger::queue()
{
    static auto* queue = new SerialQueue(QLatin1String(queueLabel)); // lives to the end
    return *queue;
}

void IngestLedger::scheduleRewriteAfterFolderMove(const QString& vaultRoot, const QString& from, const QString& to)
{
    const QString ledger = ledgerPath(ingestRoot());
    queue().async([ledger, vaultRoot, from, to] { rewriteAfterFolderMove(ledger, vaultRoot, from, to); });
}

} // namespace tollvane
