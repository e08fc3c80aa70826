#include "window/library/MarkdownImport.h"

#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "vault/notes/VaultWriter.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRootFolder.h"
#include "vault/VaultScan.h"
#include "window/sidebar/AttachmentDrops.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace tollvane::MarkdownImport {

namespace {

constexpr qint64 chunkBytes = 64 * 1024;

QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

bool isMarkdownEnding(const QString& ext)
{
    return ext == QLatin1String("md") || ext == QLatin1String("markdown");
}

bool isTextEnding(const QString& ext)
{
    return ext == QLatin1String("txt") || ext == QLatin1String("text") || ext == QLatin1String("log");
}

QString firstGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

// Whether the bytes end before a multi-byte UTF-8 sequence is complete (the decoder keeps such a tail pending).
bool endsInsideASequence(const QByteArray& tail)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, tail.size()); ++back) {
        const uchar c = uchar(tail[tail.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back;
    }
    return false;
}

SerialQueue& importQueue()
{
    static SerialQueue queue(QStringLiteral("tollvane.markdown-import"));
    return queue;
}

} // namespace

QString folded(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C).toLower();
}

bool hasNoteEnding(const QString& path)
{
    const QString ext = extensionOf(path);
    return isMarkdownEnding(ext) || isTextEnding(ext);
}

QString stem(const QString& fileName)
{
    QString s = QFileInfo(fileName).completeBaseName();
    if (!QFileInfo(fileName).suffix().isEmpty())
        s = fileName.left(fileName.size() - QFileInfo(fileName).suffix().size() - 1);
    for (QChar c : QStringLiteral("/\\:*?\"<>|\n"))
        s.replace(c, u' ');
    s = s.trimmed().split(u' ', Qt::SkipEmptyParts).join(u' ');
    if (s.isEmpty())
        s = QStringLiteral("note");
    return firstGraphemes(s, 80);
}

QString uniqueStem(const QString& stem, QSet<QString>& claimed, const QString& suffix)
{
    QString chosen = stem;
    if (claimed.contains(folded(chosen))) {
        chosen = stem + u' ' + suffix;
        for (int n = 2; claimed.contains(folded(chosen)); ++n)
            chosen = stem + u' ' + suffix + u' ' + QString::number(n);
    }
    claimed.insert(folded(chosen));
    return chosen;
}

bool isTextFile(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    qint64 total = 0;
    QByteArray last;
    while (true) {
        const QByteArray piece = file.read(chunkBytes);
        if (piece.isEmpty())
            break;
        total += piece.size();
        if (total > limit || piece.contains('\0'))
            return false;
        (void)decoder.decode(piece);
        if (decoder.hasError())
            return false;
        last = piece.right(4);
    }
    if (file.error() != QFileDevice::NoError)
        return false;
    return !endsInsideASequence(last);
}

QList<Operation> plan(const QStringList& files, const QString& targetFolder, const QSet<QString>& claimedFolded,
    const QString& suffix, const std::function<bool(const QString&)>& isText)
{
    QSet<QString> claimed = claimedFolded;
    QList<Operation> out;
    for (const QString& file : files) {
        if (!hasNoteEnding(file) && !(isText && isText(file))) {
            out.append({Operation::Kind::ignore, file, {}, {}});
            continue;
        }
        out.append({Operation::Kind::copy, file, targetFolder, uniqueStem(stem(QFileInfo(file).fileName()), claimed,
                                                                   suffix)});
    }
    return out;
}

Outcome perform(const QStringList& files, const QString& vaultRoot, const std::optional<QString>& activeFolder,
    const QString& suffix, qint64 sizeLimit)
{
    Outcome outcome;
    if (vaultcrypto::VaultCryptoSession::current().kind() == vaultcrypto::VaultLockState::Case::locked) {
        outcome.refusedLocked = true;
        return outcome;
    }
    const QString target = activeFolder && !activeFolder->isEmpty() ? *activeFolder : QStringLiteral("Inbox");
    // The folder comes from the page; still, nothing is created outside the vault.
    if (QDir::isAbsolutePath(target) || target.split(u'/').contains(QStringLiteral(".."))) {
        outcome.failed = int(files.size());
        return outcome;
    }
    const QString directory = QDir(vaultRoot).filePath(target);
    VaultRootFolder::make(vaultRoot, directory);
    QSet<QString> claimed;
    for (const QFileInfo& entry : QDir(directory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        claimed.insert(folded(dot > 0 ? name.left(dot) : name));
    }
    const QList<Operation> ops = plan(files, target, claimed, suffix,
        [sizeLimit](const QString& path) { return isTextFile(path, sizeLimit); });
    for (const Operation& op : ops) {
        if (op.kind == Operation::Kind::ignore) {
            ++outcome.ignored;
            continue;
        }
        const std::optional<QByteArray> bytes = AttachmentDrops::readCapped(op.source, sizeLimit);
        if (!bytes) {
            ++outcome.ignored;
            continue;
        }
        const auto written = VaultWriter::importNote(*bytes, QDir(vaultRoot).filePath(op.folder), op.stem, vaultRoot);
        if (!written) {
            ++outcome.failed;
            continue;
        }
        ++outcome.imported;
        if (!outcome.firstPath)
            outcome.firstPath = *written;
    }
    return outcome;
}

Outcome perform(const QStringList& files, const QString& vaultRoot, const std::optional<QString>& activeFolder)
{
    const QString suffix = QDateTime::currentDateTime().toString(QStringLiteral("HHmmss"));
    return perform(files, vaultRoot, activeFolder, suffix, VaultLibrary::noteSizeLimit());
}

bool handleDrop(const QList<QUrl>& urls, const std::optional<QString>& activeFolder,
    std::function<void(const Outcome&)> done)
{
    MarrowbeckLog::write(QStringLiteral("notes-list import drop: %1 provider(s)").arg(urls.size()));
    const auto root = VaultLocation::root();
    if (!root || urls.isEmpty())
        return false;
    const QStringList files = AttachmentDrops::localFiles(urls);
    importQueue().async([files, root = *root, activeFolder, done = std::move(done)] {
        if (files.isEmpty())
            return;
        const Outcome outcome = perform(files, root, activeFolder);
        if (done)
            MainThread::async([done, outcome] { done(outcome); });
    });
    return true;
}

void drain()
{
    importQueue().drain();
}

} // namespace tollvane::MarkdownImport
