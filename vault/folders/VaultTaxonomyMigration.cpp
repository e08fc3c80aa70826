#include "vault/folders/VaultTaxonomyMigration.h"

namespace tollvane {

namespace {

QString claimKey(const QString& stem)
{
    return stem.normalized(QString::NormalizationForm_C).toCaseFolded();
}

void planFolder(QList<VaultTaxonomyMigration::Operation>& out, const QString& folder,
    const VaultTaxonomyMigration::LegacyFolderListing& listing, const VaultTaxonomyMigration::Listing& whole,
    QSet<QString>& claimed, QSet<QString>& resumed, const QString& suffix,
    const VaultTaxonomyMigration::FrontmatterTyping& typing)
{
    for (const VaultTaxonomyMigration::LegacyFile& file : listing.mdFiles) {
        const QString content = typing ? typing(file.raw, QStringLiteral("dictations")) : file.raw;
        const QString stem = VaultTaxonomyMigration::stemOf(file.filename);
        const auto sameText = whole.dictationsTextsOfSharedStems.constFind(stem);
        if (sameText != whole.dictationsTextsOfSharedStems.constEnd() && !resumed.contains(stem)
            && (*sameText == content || *sameText == file.raw)) {
            // An interrupted run already wrote this note and stopped before removing its source: write the same
            // text over itself and let the source go, instead of keeping a second copy.
            resumed.insert(stem);
            out.append(VaultTaxonomyMigration::Operation::moveFile(folder, file.relativePath, stem, *sameText));
            continue;
        }
        const QString target = VaultTaxonomyMigration::dedupedAgainstBatch(stem, claimed, suffix);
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
