#include "vault/folders/VaultTaxonomyMigration.h"

#include <QStringList>
#include <algorithm>

namespace tollvane {

namespace {

QString claimKey(const QString& stem)
{
    return stem.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// The "dictations" note that already holds this legacy note's text, written by a run that stopped before it
// removed the source; each such copy answers for one legacy note only.
std::optional<QString> movedCopy(const VaultTaxonomyMigration::LegacyFile& file, const QString& content,
    const VaultTaxonomyMigration::Listing& whole, const QSet<QString>& resumed)
{
    const QString stem = VaultTaxonomyMigration::stemOf(file.filename);
    QStringList stems;
    for (auto it = whole.dictationsTextsByStem.begin(); it != whole.dictationsTextsByStem.end(); ++it)
        if (VaultTaxonomyMigration::mayBeMovedCopy(it.key(), stem) && !resumed.contains(it.key())
            && (it.value() == content || it.value() == file.raw))
            stems.append(it.key());
    if (stems.isEmpty())
        return std::nullopt;
    // The plain name first, then the made-unique ones in order, so a plan never depends on hash order.
    std::sort(stems.begin(), stems.end(),
        [&](const QString& a, const QString& b) { return (a == stem) != (b == stem) ? a == stem : a < b; });
    return stems.first();
}

void planFolder(QList<VaultTaxonomyMigration::Operation>& out, const QString& folder,
    const VaultTaxonomyMigration::LegacyFolderListing& listing, const VaultTaxonomyMigration::Listing& whole,
    QSet<QString>& claimed, QSet<QString>& resumed, const QString& suffix,
    const VaultTaxonomyMigration::FrontmatterTyping& typing)
{
    for (const VaultTaxonomyMigration::LegacyFile& file : listing.mdFiles) {
        const QString content = typing ? typing(file.raw, QStringLiteral("dictations")) : file.raw;
        if (const std::optional<QString> copy = movedCopy(file, content, whole, resumed)) {
            // Let the source go onto the copy already there, with that copy's text, instead of making a second.
            resumed.insert(*copy);
            out.append(VaultTaxonomyMigration::Operation::moveFile(
                folder, file.relativePath, *copy, whole.dictationsTextsByStem.value(*copy)));
            continue;
        }
        const QString target = VaultTaxonomyMigration::dedupedAgainstBatch(
            VaultTaxonomyMigration::stemOf(file.filename), claimed, suffix);
        out.append(VaultTaxonomyMigration::Operation::moveFile(folder, file.relativePath, target, content));
    }
    if (!listing.hasNonMdStragglers)
        out.append(VaultTaxonomyMigration::Operation::deleteEmptyFolder(folder));
}

} // namespace

VaultTaxonomyMigration::Operation VaultTaxonomyMigration::Operation::renameFolder(QString from, QString to)
{
    Operation op;
    op.kind = Case::renameFolder;
    op.from = std::move(from);
    op.to = std::move(to);
    return op;
}

VaultTaxonomyMigration::Operation VaultTaxonomyMigration::Operation::moveFile(
    QString folderName, QString relativePath, QString targetStem, QString content)
{
    Operation op;
    op.kind = Case::moveFile;
    op.folderName = std::move(folderName);
    op.relativePath = std::move(relativePath);
    op.targetStem = std::move(targetStem);
    op.content = std::move(content);
    return op;
}

VaultTaxonomyMigration::Operation VaultTaxonomyMigration::Operation::deleteEmptyFolder(QString folderName)
{
    Operation op;
    op.kind = Case::deleteEmptyFolder;
    op.folderName = std::move(folderName);
    return op;
}

QString VaultTaxonomyMigration::stemOf(const QString& filename)
{
    const qsizetype dot = filename.lastIndexOf(u'.');
    return dot > 0 ? filename.left(dot) : filename;
}

bool VaultTaxonomyMigration::mayBeMovedCopy(const QString& dictationsStem, const QString& legacyStem)
{
    return dictationsStem == legacyStem || dictationsStem.startsWith(legacyStem + u' ');
}

QString VaultTaxonomyMigration::dedupedAgainstBatch(
    const QString& stem, QSet<QString>& claimedKeys, const QString& uniqueSuffix)
{
    QString result = stem;
    if (claimedKeys.contains(claimKey(result))) {
        result = stem + u' ' + uniqueSuffix;
        for (int n = 2; claimedKeys.contains(claimKey(result)); ++n)
            result = stem + u' ' + uniqueSuffix + u' ' + QString::number(n);
    }
    claimedKeys.insert(claimKey(result));
    return result;
}

QList<VaultTaxonomyMigration::Operation> VaultTaxonomyMigration::plan(
    const Listing& listing, const QString& uniqueSuffix, const FrontmatterTyping& withFrontmatterType)
{
    QSet<QString> claimed;
    for (const QString& stem : listing.dictationsExistingStems)
        claimed.insert(claimKey(stem));
    QSet<QString> resumed;
    QList<Operation> out;
    if (listing.notesFolderExists) {
        if (!listing.dictationsFolderExists) {
            out.append(Operation::renameFolder(QStringLiteral("notes"), QStringLiteral("dictations")));
            for (const LegacyFile& file : listing.notesListing.mdFiles)
                claimed.insert(claimKey(stemOf(file.filename)));
        } else {
            planFolder(out, QStringLiteral("notes"), listing.notesListing, listing, claimed, resumed, uniqueSuffix,
                withFrontmatterType);
        }
    }
    if (listing.decisionsListing)
        planFolder(out, QStringLiteral("decisions"), *listing.decisionsListing, listing, claimed, resumed, uniqueSuffix,
            withFrontmatterType);
    if (listing.conversationsListing)
        planFolder(out, QStringLiteral("conversations"), *listing.conversationsListing, listing, claimed, resumed,
            uniqueSuffix, withFrontmatterType);
    return out;
}

} // namespace tollvane
