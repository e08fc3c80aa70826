#include "vault/VaultIndex.h"

#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultScan.h"
#include "vault/VaultText.h"
#include "vault/VaultWalk.h"

#include <QSet>
#include <QStringDecoder>
#include <algorithm>

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultNoteFile;

namespace {

// Ascending by the lower-cased text, plain order between texts that fold alike.
void sortFolded(QStringList& list)
{
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        const QString fa = a.toLower(), fb = b.toLower();
        return fa != fb ? fa < fb : a < b;
    });
}

// Keeps the first spelling of each text that folds alike.
struct FirstSpelling {
    QSet<QString> seen;
    QStringList kept;
    void offer(const QString& text)
    {
        const QString folded = text.toLower();
        if (seen.contains(folded))
            return;
        seen.insert(folded);
        kept << text;
    }
};

std::optional<QString> noteText(const VaultWalkItem& item, const vaultcrypto::VaultLockState& state, qint64 sizeLimit)
{
    if (item.hasValues && !item.isRegularFile)
        return std::nullopt; // a pipe named like a note would block the read
    if (item.size > sizeLimit)
        return std::nullopt; // too large to open, as the scan has it
    const QString& path = item.path;
    const VaultFileIO::ReadResult result = VaultFileIO::readNote(path, state);
    if (result.kind != VaultFileIO::ReadResult::Case::content)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(result.content);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void forEachNote(const QString& root, const std::function<void(const VaultWalkItem&)>& visit)
{
    VaultWalk::walk(root, [&](const VaultWalkItem& item) {
        if (VaultNoteFile::isNote(item.path))
            visit(item);
    });
}

} // namespace

QStringList VaultIndex::titles(const QString& vaultRoot)
{
    FirstSpelling stems;
    forEachNote(vaultRoot, [&](const VaultWalkItem& item) { stems.offer(VaultNoteFile::stem(item.path)); });
    sortFolded(stems.kept);
    return stems.kept;
}

QStringList VaultIndex::tags(const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    QSet<QString> set;
    const qint64 limit = VaultLibrary::noteSizeLimit();
    forEachNote(vaultRoot, [&](const VaultWalkItem& item) {
        const auto text = noteText(item, state, limit);
        if (!text)
            return;
        for (const QString& tag : frontmatterList(*text, QStringLiteral("tags")))
            set.insert(tag.toLower());
    });
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

QStringList VaultIndex::projects(const QString& vaultRoot)
{
    const QString folder = vaultcrypto::VaultFileSystem::join(vaultRoot, QStringLiteral("projects"));
    const auto names = vaultcrypto::VaultFileSystem::standard().directoryEntries(folder, true);
    if (!names)
        return {};
    QStringList sortedNames = *names;
    std::sort(sortedNames.begin(), sortedNames.end());
    FirstSpelling stems;
    for (const QString& name : sortedNames) {
        if (VaultNoteFile::isNote(name))
            stems.offer(VaultNoteFile::stem(name));
    }
    std::sort(stems.kept.begin(), stems.kept.end(),
        [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return stems.kept;
}

QStringList VaultIndex::people(
    const QString& vaultRoot, const QStringList& excludedFolders, const vaultcrypto::VaultLockState& state)
{
    FirstSpelling names;
    const qint64 limit = VaultLibrary::noteSizeLimit();
    forEachNote(vaultRoot, [&](const VaultWalkItem& item) {
        // The walk gives each note's place below the root, however the root itself was reached.
        const QList<QStringView> parts = item.relativePath().split(u'/', Qt::SkipEmptyParts);
        if (parts.size() >= 2 && excludedFolders.contains(parts.first().toString()))
            return;
        const auto text = noteText(item, state, limit);
        if (!text)
            return;
        for (const QString& raw : frontmatterList(*text, QStringLiteral("people"))) {
            QStringView name = VaultText::trimQuotesAndSpaces(raw);
            if (name.startsWith(u"[[") && name.endsWith(u"]]") && name.size() >= 4)
                name = name.mid(2, name.size() - 4);
            name = VaultText::trimBlanks(name);
            if (!name.isEmpty())
                names.offer(name.toString());
        }
    });
    sortFolded(names.kept);
    return names.kept;
}

QStringList VaultIndex::frontmatterList(const QString& text, const QString& key)
{
    QStringList items;
    const FrontmatterBlock block = FrontmatterBlock::locate(text);
    bool blockMode = false;
    block.forEachLine(text, [&](QStringView rawLine) {
        const QStringView line = VaultText::trimBlanks(rawLine);
        if (blockMode && line.startsWith(u"- ")) {
            items << VaultText::trimQuotesAndSpaces(line.mid(2)).toString();
            return true;
        }
        blockMode = false;
        if (!line.startsWith(key) || line.mid(key.size()).startsWith(u':') == false)
            return true;
        const QStringView value = VaultText::trimBlanks(line.mid(key.size() + 1));
        if (value.isEmpty()) {
            blockMode = true;
        } else if (value.startsWith(u'[') && value.endsWith(u']') && value.size() >= 2) {
            for (QStringView piece : value.mid(1, value.size() - 2).split(u','))
                items << VaultText::trimQuotesAndSpaces(piece).toString();
        }
        return true;
    });
    items.removeAll(QString());
    return items;
}

} // namespace tollvane
