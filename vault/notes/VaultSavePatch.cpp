#include "vault/notes/VaultSavePatch.h"

#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "vault/VaultScan.h"

#include <QHash>
#include <algorithm>

namespace tollvane {

using vaultcrypto::VaultFileSystem;

std::optional<VaultSavePatch::Read> VaultSavePatch::read(const std::optional<QString>& destination,
    const std::optional<QString>& vaultRoot, const QSet<QString>& childNotebooks,
    const vaultcrypto::VaultLockState& state)
{
    if (!destination || !vaultRoot)
        return std::nullopt;
    Read out;
    out.path = vaultcrypto::VaultFileIO::existingURL(*destination).value_or(*destination);
    if (const auto entry = VaultFingerprint::entry(out.path))
        out.entries << *entry;
    const QString root = VaultFileSystem::standardized(*vaultRoot);
    QString folder = VaultFileSystem::parentOf(out.path);
    while (VaultFileSystem::standardized(folder).startsWith(root + QLatin1Char('/'))) {
        if (const auto entry = VaultFingerprint::entry(folder))
            out.entries << *entry;
        folder = VaultFileSystem::parentOf(folder);
    }
    out.doc = VaultLibrary::doc(out.path, *vaultRoot, childNotebooks, state);
    return out;
}

std::optional<VaultDocs> VaultSavePatch::patchedDocs(const VaultDocs& docs, const VaultDoc& doc)
{
    const auto found = std::find_if(docs.begin(), docs.end(), [&](const VaultDoc& d) { return d.path == doc.path; });
    if (found == docs.end())
        return std::nullopt;
    VaultDocs out = docs;
    const qsizetype index = found - docs.begin();
    if (found->created == doc.created && found->title == doc.title) {
        out[index] = doc;
        return out;
    }
    out.removeAt(index);
    const auto at = std::upper_bound(out.begin(), out.end(), doc,
        [](const VaultDoc& a, const VaultDoc& b) { return VaultLibrary::scanOrder(a, b); });
    out.insert(at - out.begin(), doc);
    return out;
}

void VaultSavePatch::patchBeside(Read& read, const VaultDocs& shown)
{
    if (!read.doc || read.doc->path != read.path)
        return;
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const VaultDoc& d) { return d.path == read.path; });
    if (found == shown.end())
        return;
    read.patched = patchedDocs(shown, *read.doc);
    read.shownBefore = shown;
    read.shownAt = found - shown.begin();
}

QList<SourcedTask> VaultSavePatch::regroup(
    const QList<SourcedTask>& tasks, const QString& path, const QList<SourcedTask>& replacement, const VaultDocs& docs)
{
    QHash<QString, QList<SourcedTask>> groups;
    for (const SourcedTask& task : tasks) {
        if (task.sourcePath != path)
            groups[task.sourcePath].append(task);
    }
    if (!replacement.isEmpty())
        groups[path] = replacement;
    QList<SourcedTask> out;
    for (const VaultDoc& doc : docs) {
        if (groups.isEmpty())
            break;
        const auto it = groups.find(doc.path);
        if (it == groups.end())
            continue;
        out += it.value();
        groups.erase(it);
    }
    return out;
}

bool VaultSavePatch::countsAsDictation(const VaultDoc& doc)
{
    if (doc.origin && doc.origin->compare(QLatin1String("dictation"), Qt::CaseInsensitive) == 0)
        return true;
    const QStringList parts = doc.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && parts.first().compare(QLatin1String("dictations"), Qt::CaseInsensitive) == 0;
}

VaultSavePatch::IndexScope VaultSavePatch::indexScope(const VaultDoc& old, const VaultDoc& updated)
{
    IndexScope scope;
    scope.tags = old.tags != updated.tags;
    scope.folders = old.folder != updated.folder || countsAsDictation(old) != countsAsDictation(updated);
    return scope;
}

} // namespace tollvane
