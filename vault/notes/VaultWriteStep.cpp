#include "vault/notes/VaultWriteStep.h"

#include "diagnostics/ErrorReporter.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultRootFolder.h"
#include "vault/notes/NoteFileSystem.h"
#include "vault/notes/VaultWritePath.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <cstdio>

namespace tollvane {

using vaultcrypto::VaultCeremonyBarrier;
using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultFileSystem;
using vaultcrypto::VaultNoteFile;
using Write = VaultFileIO::WriteResult;

namespace {

void afterWrite(const QString& written, VaultWriteStep::Effects effects)
{
    if (effects.record)
        OwnWriteLedger::shared().record(written);
    if (effects.announce)
        VaultChangeSequence::announce();
}

bool reportedWriteProblem(const Write& result, const VaultWriteStep::Messages& messages)
{
    if (result.kind == Write::Case::refusedLocked) {
        VaultWriteStep::report(messages.code, messages.lockedMessage);
        return true;
    }
    if (result.kind == Write::Case::failed) {
        VaultWriteStep::reportFailure(messages, result.failure);
        return true;
    }
    return false;
}

} // namespace

void VaultWriteStep::report(const QString& code, const QString& message)
{
    ErrorReporter::report(ErrorArea::vault, code, message);
}

void VaultWriteStep::reportFailure(const Messages& messages, const QString& detail)
{
    report(messages.code, messages.failedPrefix + detail);
}

QString VaultWriteStep::folded(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C).toLower();
}

QSet<QString> VaultWriteStep::takenStems(const QString& folder)
{
    QSet<QString> taken;
    const auto names = VaultFileSystem::standard().directoryEntries(folder, false);
    for (const QString& name : names.value_or(QStringList())) {
        if (VaultNoteFile::isNote(name))
            taken.insert(folded(VaultNoteFile::stem(name)));
    }
    return taken;
}

namespace {

bool replaceable(const QString& target, const std::optional<QString>& root, const VaultWriteStep::Messages& messages)
{
    const std::optional<QString> vault = root ? root : VaultWritePath::activeRoot();
    if (vault && !VaultWritePath::staysInside(*vault, target)) {
        VaultWriteStep::reportFailure(messages, QLatin1String(VaultWritePath::outsideVaultDetail));
        return false;
    }
    if (!VaultWritePath::isValidName(QFileInfo(target).fileName())) {
        VaultWriteStep::reportFailure(messages, QLatin1String(VaultWritePath::invalidPathDetail));
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> VaultWriteStep::replace(QByteArrayView data, const QString& target,
    const std::optional<QString>& root, const Messages& messages, Effects effects, bool createFolder)
{
    if (!replaceable(target, root, messages))
        return std::nullopt;
    if (createFolder) {
        // Below a vault that is gone nothing is made: the write then fails where the notes were.
        if (const std::optional<QString> vault = root ? root : VaultWritePath::activeRoot())
            VaultRootFolder::makeFor(*vault, target);
        else
            VaultFileSystem::standard().createDirectory(VaultFileSystem::parentOf(target));
    }
    const Write result = VaultFileIO::writeNoteData(data, target, std::nullopt, NoteFileSystem::shared());
    if (reportedWriteProblem(result, messages))
        return std::nullopt;
    afterWrite(result.path, effects);
    return result.path;
}

VaultWriteStep::GuardedOutcome VaultWriteStep::replaceIfUnchanged(
    QByteArrayView data, const QString& target, const Messages& messages, std::function<bool()> unchangedOnDisk)
{
    if (!replaceable(target, std::nullopt, messages))
        return GuardedOutcome::failed;
    const NoteFileSystem guarded(std::move(unchangedOnDisk));
    const Write result = VaultFileIO::writeNoteData(data, target, std::nullopt, guarded);
    if (result.kind == Write::Case::failed && result.failure == QLatin1String(NoteFileSystem::changedOnDiskError))
        return GuardedOutcome::changedOnDisk;
    if (reportedWriteProblem(result, messages))
        return GuardedOutcome::failed;
    afterWrite(result.path, {});
    return GuardedOutcome::written;
}

std::optional<QString> VaultWriteStep::create(QByteArrayView data, const QString& folder, bool isNote,
    const std::function<std::optional<QString>(int)>& nameFor, const QString& root, const Messages& messages,
    Effects effects, bool reportWhenTaken)
{
    if (!VaultWritePath::staysInside(root, folder)) {
        reportFailure(messages, QLatin1String(VaultWritePath::outsideVaultDetail));
        return std::nullopt;
    }
    VaultRootFolder::make(root, folder);

    // The temporary write and the rename form one write of the ceremony barrier, so a conversion of the vault
    // never runs between them.
    return VaultCeremonyBarrier::writer([&](bool) -> std::optional<QString> {
        const QString temp = VaultFileSystem::join(folder,
            NoteFileSystem::temporaryName(
                QStringLiteral("new"), isNote ? QStringLiteral(".md") : QStringLiteral(".tmp")));
        const Write result = VaultFileIO::writeNoteData(data, temp, std::nullopt, NoteFileSystem::forTemporaryFiles());
        if (reportedWriteProblem(result, messages)) {
            QFile::remove(temp);
            return std::nullopt;
        }
        // The final rename made durable: a power cut must not take the new note back.
        const auto placed = [&](const QString& target) -> std::optional<QString> {
            if (!NoteFileSystem::syncFolder(folder)) {
                reportFailure(messages, QStringLiteral("SyncError"));
                return std::nullopt;
            }
            afterWrite(target, effects);
            return target;
        };
        const QString written = result.path;
        const QString extension = isNote ? VaultNoteFile::extension(written) : QString();
        QSet<QString> taken = isNote ? takenStems(folder) : QSet<QString>();

        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::optional<QString> name = nameFor(attempt);
            if (!name)
                break;
            if (isNote && taken.contains(folded(*name)))
                continue;
            const QString finalName = isNote ? *name + QLatin1Char('.') + extension : *name;
            if (!VaultWritePath::isValidName(finalName)) {
                QFile::remove(written);
                reportFailure(messages, QLatin1String(VaultWritePath::invalidPathDetail));
                return std::nullopt;
            }
            const QString target = VaultFileSystem::join(folder, finalName);
            switch (NoteFileSystem::renameNoReplace(written, target)) {
            case NoteFileSystem::RenameOutcome::renamed:
                return placed(target);
            case NoteFileSystem::RenameOutcome::targetExists:
                break;
            case NoteFileSystem::RenameOutcome::unsupported:
                // A volume without exclusive renames: only a name that is free now is taken.
                if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()
                    && std::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData()) == 0)
                    return placed(target);
                if (!QFileInfo::exists(target)) {
                    QFile::remove(written);
                    reportFailure(messages, QStringLiteral("RenameError"));
                    return std::nullopt;
                }
                break;
            case NoteFileSystem::RenameOutcome::failed:
                QFile::remove(written);
                reportFailure(messages, QStringLiteral("RenameError"));
                return std::nullopt;
            }
            if (isNote)
                taken.insert(folded(*name));
        }
        QFile::remove(written);
        if (reportWhenTaken)
            reportFailure(messages, QStringLiteral("NoFreeName"));
        return std::nullopt;
    });
}

VaultWriteStep::NoteRead VaultWriteStep::read(const QString& notePath)
{
    NoteRead out;
    out.path = VaultFileIO::existingURL(notePath).value_or(notePath);
    const VaultFileIO::ReadResult result = VaultFileIO::readNote(out.path, vaultcrypto::VaultCryptoSession::current());
    switch (result.kind) {
    case VaultFileIO::ReadResult::Case::absent:
        out.path = notePath;
        out.kind = NoteRead::Case::absent;
        return out;
    case VaultFileIO::ReadResult::Case::locked:
        out.kind = NoteRead::Case::locked;
        return out;
    case VaultFileIO::ReadResult::Case::unreadable:
        out.kind = NoteRead::Case::unreadable;
        return out;
    case VaultFileIO::ReadResult::Case::content:
        break;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out.text = decoder(result.content);
    out.kind = decoder.hasError() ? NoteRead::Case::unreadable : NoteRead::Case::text;
    return out;
}

std::optional<QString> VaultWriteStep::existingNote(const QString& folder, const QString& stem)
{
    const QString exact = VaultFileSystem::join(folder, stem + QStringLiteral(".md"));
    if (const auto found = VaultFileIO::existingURL(exact))
        return found;
    const QString wanted = folded(stem);
    const auto names = VaultFileSystem::standard().directoryEntries(folder, false);
    QStringList matches;
    for (const QString& name : names.value_or(QStringList())) {
        if (VaultNoteFile::isNote(name) && folded(VaultNoteFile::stem(name)) == wanted)
            matches << VaultFileSystem::join(folder, name);
    }
    if (matches.isEmpty())
        return std::nullopt;
    matches.sort();
    return matches.first();
}

} // namespace tollvane
