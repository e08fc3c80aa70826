// Moves of notes and folders, the trash, imports into the inbox, metadata edits and version snapshots.
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "platform/trash/DesktopTrash.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultRootFolder.h"
#include "vault/notes/AttachmentPlan.h"
#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/NoteVersionStore.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriteStep.h"
#include "vault/notes/VaultWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultFileSystem;
using vaultcrypto::VaultLockState;
using vaultcrypto::VaultNoteFile;

namespace {

VaultWriteStep::Messages labelled(const char* code, const QString& label, const char* failedWord = " write failed: ")
{
    return {QLatin1String(code), label + QLatin1String(failedWord),
        label + QStringLiteral(" refused a write into a locked vault")};
}

bool sameFile(const QString& a, const QString& b)
{
    return VaultFileSystem::standardized(a) == VaultFileSystem::standardized(b);
}

// Both paths reach the same directory entry: one file, whatever the spelling (a folder that ignores case answers
// to both).
bool sameEntry(const QString& a, const QString& b)
{
    struct stat sa {
    }, sb {};
    return ::lstat(QFile::encodeName(a).constData(), &sa) == 0 && ::lstat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Both paths name the same note: the same folder and the same stem in any letter case.
bool sameNote(const QString& a, const QString& b)
{
    return VaultFileSystem::parentOf(a) == VaultFileSystem::parentOf(b)
        && VaultWriteStep::folded(VaultNoteFile::stem(a)) == VaultWriteStep::folded(VaultNoteFile::stem(b));
}

// Another entry of the parent folder with the same name in any letter case.
bool takenInAnyCase(const QString& path, const QString& except, const VaultFileSystem& fileSystem)
{
    if (fileSystem.fileExists(path) || QFileInfo(path).isSymLink())
        return true;
    const QString parent = VaultFileSystem::parentOf(path);
    const QString wanted = VaultWriteStep::folded(QFileInfo(path).fileName());
    for (const QString& name : fileSystem.directoryEntries(parent, false).value_or(QStringList())) {
        const QString entry = VaultFileSystem::join(parent, name);
        if (VaultWriteStep::folded(name) == wanted && !sameFile(entry, except))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> VaultWriter::executeMove(
    const ReFileMovePlan& plan, const QString& source, const QString& vaultRoot)
{
    if (plan.kind == ReFileMovePlan::Case::stay)
        return std::nullopt;
    const auto messages = labelled("note_move_write_failed", QStringLiteral("VaultWriter.executeMove"));
    const std::optional<QString> folder = VaultWritePath::existingFolder(vaultRoot, plan.folder);
    // A stem with a leading dot would hide the note from every listing.
    if (!folder || !VaultWritePath::isValidName(plan.stem) || plan.stem.startsWith(QLatin1Char('.'))
        || !VaultWritePath::isValidName(plan.stem + QStringLiteral(".mdlock"))) {
        VaultWriteStep::reportFailure(messages, QLatin1String(VaultWritePath::invalidPathDetail));
        return std::nullopt;
    }
    if (!VaultWritePath::staysInside(vaultRoot, source)) {
        VaultWriteStep::reportFailure(messages, QLatin1String(VaultWritePath::outsideVaultDetail));
        return std::nullopt;
    }
    const QString destination = VaultFileSystem::join(*folder, plan.stem + QStringLiteral(".md"));
    const VaultWriteStep::Effects recordOnly {true, false};
    // The caller may name a sealed note by its plain name: the file on disk is the one that goes.
    const QString sourceFile
        = QFileInfo(source).isSymLink() ? source : VaultFileIO::existingURL(source).value_or(source);

    std::optional<QString> written;
    if (sameNote(destination, sourceFile)) {
        // The note keeps its place (or only the case of its name changes): rewrite it there, unless another note
        // already holds the new spelling of the name.
        if (VaultNoteFile::stem(sourceFile) != plan.stem) {
            for (const bool sealed : {false, true}) {
                const QString twin = VaultNoteFile::destination(destination, sealed);
                if ((QFileInfo::exists(twin) || QFileInfo(twin).isSymLink()) && !sameEntry(twin, sourceFile)) {
                    VaultWriteStep::reportFailure(messages, QStringLiteral("DestinationExists"));
                    return std::nullopt;
                }
            }
        }
        written = VaultWriteStep::replace(plan.text.toUtf8(), destination, vaultRoot, messages, recordOnly, true);
    } else {
        // Never over another note: the destination is taken only when it is free.
        const QString stem = plan.stem;
        written = VaultWriteStep::create(
            plan.text.toUtf8(), *folder, true,
            [stem](int attempt) -> std::optional<QString> {
                if (attempt == 0)
                    return stem;
                return std::nullopt;
            },
            vaultRoot, messages, recordOnly, false);
        if (!written && VaultWriteStep::takenStems(*folder).contains(VaultWriteStep::folded(stem)))
            VaultWriteStep::reportFailure(messages, QStringLiteral("DestinationExists"));
    }
    if (!written)
        return std::nullopt;

    if (sameEntry(*written, sourceFile)) {
        // A folder that ignores case wrote the new text over the old entry: only the spelling may still change.
        if (!sameFile(*written, sourceFile))
            std::rename(QFile::encodeName(sourceFile).constData(), QFile::encodeName(*written).constData());
    } else if (!sameFile(*written, sourceFile)
        && (QFileInfo::exists(sourceFile) || QFileInfo(sourceFile).isSymLink())) {
        if (!VaultFileSystem::standard().removeItem(sourceFile)) {
            VaultWriteStep::report(QStringLiteral("note_move_source_remove_failed"),
                QStringLiteral("VaultWriter.executeMove source removal failed: RemoveError"));
            return std::nullopt;
        }
    }
    VaultChangeSequence::announce();
    return destination;
}

bool VaultWriter::moveFolder(const QString& source, const QString& destination, const QString& vaultRoot,
    const VaultLockState& state, const FileSystem& fileSystem)
{
    const auto failed = [](const QString& detail) {
        VaultWriteStep::report(
            QStringLiteral("folder_move_failed"), QStringLiteral("VaultWriter.moveFolder failed: ") + detail);
        return false;
    };
    if (state.kind() == VaultLockState::Case::locked) {
        VaultWriteStep::report(QStringLiteral("folder_move_refused_locked"),
            QStringLiteral("VaultWriter.moveFolder refused a move into a locked vault"));
        return false;
    }
    const std::optional<QString> from = VaultWritePath::folder(vaultRoot, source);
    const std::optional<QString> to = VaultWritePath::folder(vaultRoot, destination);
    const QString root = VaultFileSystem::standardized(vaultRoot);
    if (!from || !to || *from == root || *to == root)
        return failed(QLatin1String(VaultWritePath::invalidPathDetail));
    if (!VaultWritePath::staysInside(vaultRoot, *from) || !VaultWritePath::staysInside(vaultRoot, *to))
        return failed(QLatin1String(VaultWritePath::outsideVaultDetail));
    if (takenInAnyCase(*to, *from, fileSystem)) {
        VaultWriteStep::report(QStringLiteral("folder_move_dest_exists"),
            QStringLiteral("VaultWriter.moveFolder refused: destination already exists"));
        return false;
    }
    const QFileInfo sourceInfo(*from);
    if (!sourceInfo.exists() || sourceInfo.isSymLink() || !sourceInfo.isDir())
        return failed(sourceInfo.exists() ? QStringLiteral("NotAFolder") : QStringLiteral("SourceMissing"));
    if (const auto made = fileSystem.createDirectory(VaultFileSystem::parentOf(*to)); !made) {
        VaultWriteStep::report(QStringLiteral("folder_move_create_failed"),
            QStringLiteral("VaultWriter.moveFolder create failed: ") + made.error().typeName);
        return false;
    }
    if (const auto moved = fileSystem.moveItem(*from, *to); !moved)
        return failed(moved.error().typeName);
    VaultChangeSequence::announce();
    return true;
}

bool VaultWriter::trashNote(const QString& path)
{
    const auto failed = [](const QString& detail) {
        VaultWriteStep::report(
            QStringLiteral("note_trash_failed"), QStringLiteral("VaultWriter.trashNote failed: ") + detail);
        return false;
    };
    const QString target = QFileInfo(path).isSymLink() ? path : VaultFileIO::existingURL(path).value_or(path);
    if (const auto root = VaultWritePath::activeRoot(); root && !VaultWritePath::staysInside(*root, target))
        return failed(QLatin1String(VaultWritePath::outsideVaultDetail));
    // The desktop's trash (the freedesktop trash folder with its .trashinfo record), as file managers do.
    if (const auto trashed = DesktopTrash::standard().moveToTrash(target); !trashed)
        return failed(trashed.error().typeName);
    VaultChangeSequence::announce();
    return true;
}

std::optional<QString> VaultWriter::importMarkdownFile(const QString& source, const QString& vaultRoot)
{
    const auto messages = labelled("import_file_failed", QStringLiteral("VaultWriter.importMarkdownFile"), " failed: ");
    const QString inbox = VaultWritePath::existingFolder(vaultRoot, QStringLiteral("inbox")).value_or(QString());
    if (!VaultWritePath::staysInside(vaultRoot, inbox)) {
        VaultWriteStep::reportFailure(messages, QLatin1String(VaultWritePath::outsideVaultDetail));
        return std::nullopt;
    }
    const auto bytes = VaultFileSystem::standard().readFile(source);
    if (!bytes) {
        VaultWriteStep::reportFailure(messages, bytes.error().typeName);
        return std::nullopt;
    }
    VaultRootFolder::make(vaultRoot, inbox);
    // Note names count as taken in either twin.
    QSet<QString> existing;
    for (const QString& name : VaultFileSystem::standard().directoryEntries(inbox, false).value_or(QStringList())) {
        existing.insert(name.toLower());
        if (VaultNoteFile::isNote(name)) {
            existing.insert(VaultNoteFile::stem(name).toLower() + QStringLiteral(".md"));
            existing.insert(VaultNoteFile::stem(name).toLower() + QStringLiteral(".mdlock"));
        }
    }
    const QString original = QFileInfo(source).fileName();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool isNote = VaultNoteFile::isNote(AttachmentPlan::destination(original, existing, now));
    const auto nameFor = [&](int) -> std::optional<QString> {
        const QString name = AttachmentPlan::destination(original, existing, now);
        existing.insert(name.toLower());
        if (isNote) {
            existing.insert(VaultNoteFile::stem(name).toLower() + QStringLiteral(".md"));
            existing.insert(VaultNoteFile::stem(name).toLower() + QStringLiteral(".mdlock"));
            return VaultNoteFile::stem(name);
        }
        return name;
    };
    return VaultWriteStep::create(bytes.value(), inbox, isNote, nameFor, vaultRoot, messages);
}

std::optional<QString> VaultWriter::importNote(
    QByteArrayView data, const QString& folder, const QString& stem, const QString& vaultRoot)
{
    const auto messages = labelled("import_file_failed", QStringLiteral("VaultWriter.importNote"), " failed: ");
    return VaultWriteStep::create(
        data, folder, true,
        [stem](int attempt) -> std::optional<QString> {
            if (attempt == 0)
                return stem;
            return std::nullopt;
        },
        vaultRoot, messages, {}, false);
}

bool VaultWriter::executeMetadataEdit(const NoteEditPlanResult& result, const QString& path, const QString& updatedISO)
{
    if (!result.text)
        return false;
    const QString text = withRefreshedSyncFields(*result.text, updatedISO, QUuid::createUuid(), std::nullopt);
    const auto messages
        = labelled("note_metadata_write_failed", QStringLiteral("VaultWriter.executeMetadataEdit(_:at:updatedISO:)"));
    return VaultWriteStep::replace(text.toUtf8(), path, std::nullopt, messages).has_value();
}

std::optional<QString> VaultWriter::snapshotNoteVersion(
    const QString& path, const QString& vaultRoot, const QString& timestamp)
{
    if (!VaultWritePath::staysInside(vaultRoot, path))
        return std::nullopt;
    const VaultFileIO::ReadResult read = VaultFileIO::readNote(path, vaultcrypto::VaultCryptoSession::current());
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return std::nullopt;
    const QString folder
        = NoteVersionStore::versionsDirectory(vaultRoot, NoteVersionStore::relativeDirectory(path, vaultRoot));
    const QString stem = VaultNoteFile::stem(path);
    const QString name = stem + QLatin1Char('.') + timestamp;
    const auto messages
        = labelled("note_version_write_failed", QStringLiteral("VaultWriter.snapshotNoteVersion"), " failed: ");
    const std::optional<QString> written = VaultWriteStep::create(
        read.content, folder, true,
        [name](int attempt) -> std::optional<QString> {
            if (attempt == 0)
                return name;
            return std::nullopt;
        },
        vaultRoot, messages, {false, false}, false);
    if (!written) {
        // A copy of this second exists already: it keeps the earlier state, and it stays.
        return VaultWriteStep::existingNote(folder, name);
    }
    const QStringList names = VaultFileSystem::standard().directoryEntries(folder, false).value_or(QStringList());
    const QStringList versions = NoteVersionStore::versions(names, stem);
    for (qsizetype i = 1; i < versions.size(); ++i)
        VaultFileSystem::standard().removeItem(VaultFileSystem::join(folder, versions[i]));
    return written;
}

} // namespace tollvane
