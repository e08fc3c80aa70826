#include "vault/folders/VaultTaxonomyMigrationRun.h"
#include "diagnostics/ErrorReporter.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/OwnWriteLedger.h"
#include "vault/folders/EmptiedFolderRemoval.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultFileSystem;
using vaultcrypto::VaultNoteFile;
using Entries = QList<LegacyFolderStragglers::Entry>;

namespace {

const QString kDictations = QStringLiteral("dictations");

void reportMoveFailure(const QString& code, const QString& message)
{
    ErrorReporter::report(ErrorArea::vault, code, message);
}

} // namespace

std::optional<Entries> VaultTaxonomyMigrationRun::walk(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return std::nullopt;
    const QString base = VaultFileSystem::standardized(folder) + u'/';
    const vaultcrypto::VaultLockState state = vaultcrypto::VaultCryptoSession::current();
    Entries out;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = VaultFileSystem::standardized(it.next());
        if (!path.startsWith(base))
            continue;
        const QFileInfo item = it.fileInfo();
        LegacyFolderStragglers::Entry entry;
        entry.relativePath = path.mid(base.size());
        entry.isDirectory = item.isDir() && !item.isSymLink();
        if (LegacyFolderStragglers::classify(entry.relativePath, entry.isDirectory)
            == LegacyFolderStragglers::Classification::note)
            entry.raw = VaultFileIO::readNoteString(path, state);
        out.append(entry);
    }
    return out;
}

VaultTaxonomyMigrationRun::Report VaultTaxonomyMigrationRun::run(
    const QString& root, const QString& uniqueSuffix, const Writer& writer)
{
    return run(root, uniqueSuffix, writer, VaultFileSystem::standard());
}

VaultTaxonomyMigrationRun::Report VaultTaxonomyMigrationRun::run(
    const QString& root, const QString& uniqueSuffix, const Writer& writer, const VaultFileSystem& fileSystem)
{
    const auto at = [&](const QString& relative) { return VaultFileSystem::join(root, relative); };
    const std::optional<Entries> notesWalk = walk(at(QStringLiteral("notes")));
    const std::optional<Entries> decisionsWalk = walk(at(QStringLiteral("decisions")));
    const std::optional<Entries> conversationsWalk = walk(at(QStringLiteral("conversations")));
    const QString dictations = at(kDictations);

    VaultTaxonomyMigration::Listing listing;
    listing.dictationsFolderExists = QFileInfo(dictations).isDir();
    if (listing.dictationsFolderExists)
        listing.dictationsExistingStems = VaultNoteFile::stems(dictations, fileSystem);
    listing.notesFolderExists = notesWalk.has_value();
    listing.notesListing = notesWalk ? LegacyFolderStragglers::listing(*notesWalk)
                                     : VaultTaxonomyMigration::LegacyFolderListing::empty();
    if (decisionsWalk)
        listing.decisionsListing = LegacyFolderStragglers::listing(*decisionsWalk);
    if (conversationsWalk)
        listing.conversationsListing = LegacyFolderStragglers::listing(*conversationsWalk);

    // Texts of the "dictations" notes named like a legacy note, to recognise the moves a stopped run made.
    const vaultcrypto::VaultLockState state = vaultcrypto::VaultCryptoSession::current();
    const auto collectCopies = [&](const VaultTaxonomyMigration::LegacyFolderListing& l) {
        for (const VaultTaxonomyMigration::LegacyFile& file : l.mdFiles) {
            const QString legacyStem = VaultTaxonomyMigration::stemOf(file.filename);
            for (const QString& stem : listing.dictationsExistingStems) {
                if (!VaultTaxonomyMigration::mayBeMovedCopy(stem, legacyStem)
                    || listing.dictationsTextsByStem.contains(stem))
                    continue;
                const QString notePath = VaultFileSystem::join(dictations, stem + QStringLiteral(".md"));
                if (const std::optional<QString> text = VaultFileIO::readNoteString(notePath, state, fileSystem))
                    listing.dictationsTextsByStem.insert(stem, *text);
            }
        }
    };
    if (listing.dictationsFolderExists) {
        collectCopies(listing.notesListing);
        if (listing.decisionsListing)
            collectCopies(*listing.decisionsListing);
        if (listing.conversationsListing)
            collectCopies(*listing.conversationsListing);
    }

    const QList<VaultTaxonomyMigration::Operation> operations
        = VaultTaxonomyMigration::plan(listing, uniqueSuffix, writer.withFrontmatterType);

    const auto removeSource = [&](const QString& source) {
        const auto removed = fileSystem.removeItem(source);
        if (!removed)
            reportMoveFailure(QStringLiteral("migration_move_source_remove_failed"),
                QStringLiteral("VaultWriter.executeMigrationMove source removal failed: ") + removed.error().typeName);
        return removed.isOk();
    };

    bool completed = true;
    for (const VaultTaxonomyMigration::Operation& op : operations) {
        bool ok = true;
        switch (op.kind) {
        case VaultTaxonomyMigration::Operation::Case::renameFolder:
            ok = fileSystem.moveItem(at(op.from), at(op.to)).isOk();
            break;
        case VaultTaxonomyMigration::Operation::Case::moveFile: {
            const QString source = VaultFileSystem::join(at(op.folderName), op.relativePath);
            const QString target = VaultFileSystem::join(dictations, op.targetStem + QStringLiteral(".md"));
            fileSystem.createDirectory(dictations);
            // A copy an earlier run wrote already holds this text: only the source is left to remove.
            const auto copy = listing.dictationsTextsByStem.constFind(op.targetStem);
            const bool alreadyThere = copy != listing.dictationsTextsByStem.constEnd() && *copy == op.content
                && VaultFileIO::readNoteString(target, state, fileSystem) == op.content;
            if (alreadyThere) {
                ok = removeSource(source);
                break;
            }
            if (VaultFileIO::noteExists(target, fileSystem)) {
                // Never over another note (a file that appeared meanwhile, or a case-insensitive volume).
                reportMoveFailure(QStringLiteral("migration_move_write_failed"),
                    QStringLiteral("VaultWriter.executeMigrationMove write failed: DestinationExists"));
                ok = false;
                break;
            }
            const VaultFileIO::WriteResult wrote = VaultFileIO::writeNote(op.content, target, std::nullopt, fileSystem);
            if (wrote.kind == VaultFileIO::WriteResult::Case::refusedLocked) {
                reportMoveFailure(QStringLiteral("migration_move_write_failed"),
                    QStringLiteral("VaultWriter.executeMigrationMove refused a write into a locked vault"));
                ok = false;
                break;
            }
            if (wrote.kind == VaultFileIO::WriteResult::Case::failed) {
                reportMoveFailure(QStringLiteral("migration_move_write_failed"),
                    QStringLiteral("VaultWriter.executeMigrationMove write failed: ") + wrote.failure);
                ok = false;
                break;
            }
            OwnWriteLedger::shared().record(wrote.path);
            if (VaultFileSystem::standardized(wrote.path) != VaultFileSystem::standardized(source))
                ok = removeSource(source);
            break;
        }
        case VaultTaxonomyMigration::Operation::Case::deleteEmptyFolder: {
            const QString folder = at(op.folderName);
            const std::optional<Entries> again = walk(folder);
            if (again) {
                for (const LegacyFolderStragglers::Entry& entry : *again) {
                    const auto c = LegacyFolderStragglers::classify(entry.relativePath, entry.isDirectory);
                    if (c == LegacyFolderStragglers::Classification::note
                        || c == LegacyFolderStragglers::Classification::unrecognized)
                        ok = false;
                }
                if (ok)
                    ok = EmptiedFolderRemoval::remove(folder, writer.trash);
            }
            break;
        }
        }
        if (!ok) {
            completed = false;
            break;
        }
    }

    Report report;
    const auto block = [&](const QString& name, const std::optional<Entries>& walked, bool applies) {
        if (!walked || !applies)
            return;
        const QStringList paths = LegacyFolderStragglers::blockingPaths(*walked);
        if (paths.isEmpty())
            return;
        report.blockedFolders.append(name);
        ErrorReporter::report(ErrorArea::vault, QStringLiteral("migration_cleanup_blocked"),
            QStringLiteral("vault taxonomy migration: ") + name + QStringLiteral("/ left in place, ")
                + QString::number(paths.size()) + QStringLiteral(" unrecognized item(s): ")
                + paths.first(std::min<qsizetype>(5, paths.size())).join(QStringLiteral(", ")));
    };
    block(QStringLiteral("notes"), notesWalk, listing.dictationsFolderExists);
    block(QStringLiteral("decisions"), decisionsWalk, true);
    block(QStringLiteral("conversations"), conversationsWalk, true);

    report.operationCount = int(operations.size());
    report.changedVault = !operations.isEmpty();
    report.completed = completed;
    return report;
}

} // namespace tollvane
