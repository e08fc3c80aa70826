#include "dictation/filing/ConversationArchive.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/filing/ConversationKey.h"
#include "dictation/filing/ConversationNote.h"
#include "dictation/filing/FilingContext.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/notes/NoteAppendLocks.h"
#include "vault/notes/NoteFileSystem.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriter.h"
#include "vault/notes/VaultWriteStep.h"
#include "vault/VaultIndex.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

using vaultcrypto::VaultFileIO;

namespace {

const QString kWriteCode = QStringLiteral("conversation_note_write_failed");

using Read = VaultWriteStep::NoteRead;

// The note as text; a locked vault reads as absent, since the write that follows is refused by the file layer.
Read readNote(const QString& path)
{
    Read read = VaultWriteStep::read(path);
    if (read.kind == Read::Case::locked)
        read.kind = Read::Case::absent;
    return read;
}

// Moves a note that cannot be read out of the way, never over another file; false when it stayed where it was.
bool setAside(const QString& path, const QDateTime& now)
{
    const QFileInfo info(path);
    const QString base = ConversationArchive::setAsideName(info.fileName(), now);
    for (int attempt = 1; attempt < 100; ++attempt) {
        const QString name = attempt == 1 ? base : base + u'-' + QString::number(attempt);
        const QString target = info.dir().filePath(name);
        switch (NoteFileSystem::renameNoReplace(path, target)) {
        case NoteFileSystem::RenameOutcome::renamed:
            NoteFileSystem::syncFolder(info.absolutePath());
            MarrowbeckLog::write(QStringLiteral("⏱ conversation: unreadable note kept as ") + target);
            return true;
        case NoteFileSystem::RenameOutcome::targetExists:
            continue;
        case NoteFileSystem::RenameOutcome::unsupported:
            if (!QFileInfo::exists(target) && QFile::rename(path, target))
                return true;
            continue;
        case NoteFileSystem::RenameOutcome::failed:
            return false;
        }
    }
    return false;
}

} // namespace

ConversationArchive::Inputs ConversationArchive::standardInputs(Structurer structure)
{
    Inputs in;
    in.vaultRoot = FilingContext::currentVaultRoot();
    in.now = QDateTime::currentDateTime();
    in.provider = FilingContext::structuringProvider();
    in.structure = std::move(structure);
    in.glossary = FilingContext::glossaryFor(in.vaultRoot);
    return in;
}

QString ConversationArchive::setAsideName(const QString& fileName, const QDateTime& now)
{
    return fileName + QStringLiteral(".unreadable-") + now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

std::optional<QString> ConversationArchive::archive(const QString& text, const QString& app,
    const std::optional<QString>& thread, const QStringList& people, const Inputs& inputs)
{
    if (!inputs.vaultRoot) {
        MarrowbeckLog::write(QStringLiteral("⏱ conversation: no vault folder set — not saved"));
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(*inputs.vaultRoot);
    const QString createdISO = MarrowbeckDateFormat::isoString(inputs.now);
    const QString time = MarrowbeckDateFormat::clock(inputs.now);
    const QString day = MarrowbeckDateFormat::day(inputs.now);
    const ConversationStore store {root + QStringLiteral("/dictations")};
    const QString path = store.path(app, thread);
    const QString folder = QFileInfo(path).absolutePath();
    if (!VaultWritePath::isValidName(app) || !VaultWritePath::staysInside(root, path)) {
        ErrorReporter::report(ErrorArea::vault, kWriteCode,
            QStringLiteral("conversation note refused: ") + QLatin1String(VaultWritePath::outsideVaultDetail));
        return std::nullopt;
    }
    VaultRootFolder::make(root, folder);

    // Append the entry: one read, change and write under the note's lock.
    bool appended = false;
    NoteAppendLocks::shared().withLock(path, [&] {
        Read read = readNote(path);
        if (read.kind == Read::Case::unreadable) {
            if (!setAside(read.path, inputs.now)) {
                ErrorReporter::report(ErrorArea::vault, kWriteCode,
                    QStringLiteral("conversation note unreadable and could not be kept aside: ") + read.path);
                return;
            }
            read = {Read::Case::absent, {}, path};
        }
        QString note
            = read.kind == Read::Case::text ? read.text : ConversationNote::newNote(app, thread, people, createdISO);
        note = ConversationNote::appendEntry(ConversationNote::setUpdated(note, createdISO), time, day, text);
        appended = VaultWriter::writeEditedNote(note, read.path, kWriteCode);
    });

    if (appended && inputs.provider && inputs.structure) {
        const Read back = readNote(path);
        if (back.kind == Read::Case::text) {
            const QStringList projects = VaultIndex::projects(root).mid(0, maxProjects);
            const auto structured
                = inputs.structure(*inputs.provider, ConversationNote::logText(back.text), projects, inputs.glossary);
            if (structured) {
                if (!structured->project.isEmpty())
                    VaultWriter::ensureProjectNote(root, structured->project, createdISO);
                // The header goes onto the note as it is now, so entries appended meanwhile stay.
                NoteAppendLocks::shared().withLock(path, [&] {
                    const Read current = readNote(path);
                    if (current.kind != Read::Case::text)
                        return;
                    QString note = ConversationNote::replaceHeader(
                        current.text, structured->summary, structured->decisions, structured->actionItems);
                    note = ConversationNote::setProject(
                        ConversationNote::setTags(note, structured->tags), structured->project);
                    if (note != current.text)
                        VaultWriter::writeEditedNote(note, current.path, kWriteCode);
                });
            }
        }
        if ((*inputs.provider == QLatin1String("ollama") || *inputs.provider == QLatin1String("builtin"))
            && inputs.reprimeLocalCache)
            inputs.reprimeLocalCache(*inputs.provider, inputs.glossary);
    }

    VaultWriter::appendToDailyNote(root, day, time, QFileInfo(path).completeBaseName(), text.left(80));
    VaultWriter::ensureHomeNote(root);
    MarrowbeckLog::write(QStringLiteral("⏱ conversation: → ") + path);
    if (!appended)
        return std::nullopt;
    return VaultFileIO::existingURL(path).value_or(path);
}

} // namespace tollvane
