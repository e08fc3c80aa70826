// Attachment files, embeds of them in notes, the manual task notes and the launch sweep of recovered dictations
// that were misfiled under attachments.
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "tasks/ManualTaskEntry.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultRootFolder.h"
#include "vault/notes/AttachmentPlan.h"
#include "vault/notes/NoteAppendLocks.h"
#include "vault/notes/NoteFileSystem.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriteStep.h"
#include "vault/notes/VaultWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultFileSystem;
using vaultcrypto::VaultNoteFile;

namespace {

VaultWriteStep::Messages labelled(const char* code, const char* operation)
{
    const QString label = QStringLiteral("VaultWriter.") + QLatin1String(operation);
    return {QLatin1String(code), label + QStringLiteral(" write failed: "),
        label + QStringLiteral(" refused a write into a locked vault")};
}

std::optional<QString> utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

SerialQueue& VaultWriter::manualTaskAppendQueue()
{
    static auto* queue = new SerialQueue(QLatin1String(manualTaskQueueLabel)); // lives to the end
    return *queue;
}

QSet<QString> VaultWriter::attachmentListing(const QString& folder)
{
    const auto names = VaultFileSystem::standard().directoryEntries(folder, false);
    if (!names)
        return {};
    return QSet<QString>(names->begin(), names->end());
}

std::optional<QString> VaultWriter::writeAttachment(
    const QByteArray& data, const QString& originalFilename, const QString& vaultRoot, const Listing& listing)
{
    const QString prefix = QStringLiteral("VaultWriter.writeAttachment failed: ");
    const QString code = QStringLiteral("attachment_write_failed");
    const QString folder = VaultWritePath::existingFolder(vaultRoot, QStringLiteral("attachments")).value_or(QString());
    if (!VaultWritePath::staysInside(vaultRoot, folder)) {
        VaultWriteStep::report(code, prefix + QLatin1String(VaultWritePath::outsideVaultDetail));
        return std::nullopt;
    }
    VaultRootFolder::make(vaultRoot, folder);
    QSet<QString> existing = listing ? listing(folder) : attachmentListing(folder);

    return vaultcrypto::VaultCeremonyBarrier::writer([&](bool) -> std::optional<QString> {
        const QString temp = VaultFileSystem::join(
            folder, NoteFileSystem::temporaryName(QStringLiteral("attachment"), QStringLiteral(".tmp")));
        // Through the file service: sealed while the vault is unlocked, refused while it is locked.
        const VaultFileIO::WriteResult result
            = VaultFileIO::writeNoteData(data, temp, std::nullopt, NoteFileSystem::forTemporaryFiles());
        if (result.kind == VaultFileIO::WriteResult::Case::refusedLocked) {
            VaultWriteStep::report(
                code, QStringLiteral("VaultWriter.writeAttachment refused a write into a locked vault"));
            return std::nullopt;
        }
        if (result.kind == VaultFileIO::WriteResult::Case::failed) {
            VaultWriteStep::report(code, prefix + result.failure);
            QFile::remove(temp);
            return std::nullopt;
        }
        // The final rename made durable: a power cut must not take the new attachment back.
        const auto placed = [&](const QString& name) -> std::optional<QString> {
            if (!NoteFileSystem::syncFolder(folder)) {
                VaultWriteStep::report(code, prefix + QStringLiteral("SyncError"));
                return std::nullopt;
            }
            return name;
        };
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const QString name
                = AttachmentPlan::destination(originalFilename, existing, QDateTime::currentDateTimeUtc());
            const QString target = VaultFileSystem::join(folder, name);
            const auto outcome = NoteFileSystem::renameNoReplace(temp, target);
            if (outcome == NoteFileSystem::RenameOutcome::renamed) {
                QFile::remove(temp);
                return placed(name);
            }
            if (outcome == NoteFileSystem::RenameOutcome::unsupported) {
                const bool free = !QFileInfo::exists(target) && !QFileInfo(target).isSymLink();
                if (free
                    && std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0)
                    return placed(name);
                if (!QFileInfo::exists(target))
                    break;
            } else if (outcome == NoteFileSystem::RenameOutcome::failed) {
                break;
            }
            existing.insert(name);
        }
        VaultWriteStep::report(code, prefix + QStringLiteral("exclusive rename"));
        QFile::remove(temp);
        return std::nullopt;
    });
}

bool VaultWriter::appendAttachmentEmbeds(const QStringList& names, const QString& path)
{
    if (names.isEmpty())
        return false;
    const auto messages = labelled("attachment_embed_write_failed", "appendAttachmentEmbeds(_:at:)");
    bool written = false;
    NoteAppendLocks::shared().withLock(path, [&] {
        const VaultWriteStep::NoteRead read = VaultWriteStep::read(path);
        if (read.kind != VaultWriteStep::NoteRead::Case::text)
            return;
        const QString body = AttachmentEmbed::appendedBody(VaultLibrary::body(read.text), names);
        const QString text = VaultLibrary::replacingBody(read.text, body);
        written = VaultWriteStep::replace(text.toUtf8(), read.path, std::nullopt, messages).has_value();
    });
    return written;
}

bool VaultWriter::appendManualTask(
    const QString& line, TaskPageKind kind, const QString& vaultRoot, const QString& createdISO)
{
    bool written = false;
    manualTaskAppendQueue().sync([&] {
        const auto messages = labelled("manual_task_write_failed", "appendManualTask(_:kind:vaultRoot:createdISO:)");
        const QString title = kind == TaskPageKind::actionItems ? QStringLiteral("Manual action items")
                                                                : QStringLiteral("Manual reminders");
        const QString folder = VaultWritePath::existingFolder(vaultRoot, QStringLiteral("manual")).value_or(QString());
        const VaultWriteStep::NoteRead read
            = VaultWriteStep::read(VaultFileSystem::join(folder, title + QStringLiteral(".md")));
        std::optional<QString> existing;
        switch (read.kind) {
        case VaultWriteStep::NoteRead::Case::absent:
            break;
        case VaultWriteStep::NoteRead::Case::text:
            existing = read.text;
            break;
        case VaultWriteStep::NoteRead::Case::locked:
            VaultWriteStep::report(messages.code, messages.lockedMessage);
            return;
        case VaultWriteStep::NoteRead::Case::unreadable:
            // Never written over a note that exists but cannot be read.
            VaultWriteStep::reportFailure(messages, QStringLiteral("UnreadableNote"));
            return;
        }
        const QString text = ManualTaskEntry::insertingLine(line, existing, title, createdISO);
        written = VaultWriteStep::replace(text.toUtf8(), read.path, vaultRoot, messages, {}, true).has_value();
    });
    return written;
}

QStringList VaultWriter::sweepMisfiledRecoveryNotes(
    const QString& vaultRoot, const std::function<void(const QString&)>& log, const RecoverySweepRules& rules)
{
    if (!rules.isRecoveryNote || !rules.inboxFilename || !rules.sweepLogLine)
        return {};
    const QString attachments = VaultWritePath::existingFolder(vaultRoot, QStringLiteral("attachments")).value_or(QString());
    const auto listed = VaultFileSystem::standard().directoryEntries(attachments, false);
    if (!listed) {
        if (QFileInfo(attachments).isDir())
            VaultWriteStep::report(QStringLiteral("recovery_sweep_scan_failed"),
                QStringLiteral("VaultWriter.sweepMisfiledRecoveryNotes could not read attachments: ReadError"));
        return {};
    }
    const QString inbox = VaultWritePath::existingFolder(vaultRoot, QStringLiteral("inbox")).value_or(QString());
    QSet<QString> claimed;
    for (const QString& name : VaultFileSystem::standard().directoryEntries(inbox, false).value_or(QStringList()))
        claimed.insert(name.toLower());

    const auto messages = labelled("recovery_sweep_write_failed", "sweepMisfiledRecoveryNotes(vaultRoot:log:)");
    const auto collision = [] {
        VaultWriteStep::report(QStringLiteral("recovery_sweep_collision_refused"),
            QStringLiteral("VaultWriter.sweepMisfiledRecoveryNotes refused to overwrite an existing inbox entry"));
    };
    QStringList names = *listed;
    std::sort(names.begin(), names.end());
    QStringList moved;
    for (const QString& name : names) {
        const QString path = VaultFileSystem::join(attachments, name);
        if (name.startsWith(QLatin1Char('.')) || !VaultNoteFile::isNote(name) || QFileInfo(path).isSymLink())
            continue;
        const VaultFileIO::ReadResult read = VaultFileIO::readNote(path, vaultcrypto::VaultCryptoSession::current());
        if (read.kind != VaultFileIO::ReadResult::Case::content)
            continue;
        const std::optional<QString> text = utf8(read.content);
        if (!text || !rules.isRecoveryNote(*text))
            continue;
        VaultRootFolder::make(vaultRoot, inbox);
        const QString fileName = rules.inboxFilename(name, claimed);
        const QString stem = VaultNoteFile::isNote(fileName) ? VaultNoteFile::stem(fileName) : fileName;
        const auto takenNow = [&] {
            if (VaultWriteStep::takenStems(inbox).contains(VaultWriteStep::folded(stem)))
                return true;
            const QString wanted = fileName.toLower();
            for (const QString& entry :
                VaultFileSystem::standard().directoryEntries(inbox, false).value_or(QStringList()))
                if (entry.toLower() == wanted)
                    return true;
            return false;
        };
        if (takenNow()) {
            collision();
            continue;
        }
        const std::optional<QString> written = VaultWriteStep::create(
            text->toUtf8(), inbox, true,
            [stem](int attempt) -> std::optional<QString> {
                if (attempt == 0)
                    return stem;
                return std::nullopt;
            },
            vaultRoot, messages, {true, false}, false);
        if (!written) {
            if (takenNow())
                collision();
            continue;
        }
        claimed.insert(fileName.toLower());
        moved << *written;
        if (log)
            log(rules.sweepLogLine(name, fileName));
        if (!VaultFileSystem::standard().removeItem(path))
            VaultWriteStep::report(QStringLiteral("recovery_sweep_remove_failed"),
                QStringLiteral("VaultWriter.sweepMisfiledRecoveryNotes source removal failed: RemoveError"));
    }
    if (!moved.isEmpty())
        VaultChangeSequence::announce();
    return moved;
}

} // namespace tollvane
