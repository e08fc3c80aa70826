#include "vault/notes/NoteEditWrite.h"

#include "design/L10n.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultNote.h"
#include "vault/VaultScan.h"
#include "vault/VaultText.h"
#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/NoteNameText.h"
#include "vault/notes/NoteVersionStore.h"
#include "vault/notes/VaultWriteStep.h"
#include "vault/notes/VaultWriter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringDecoder>

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultFileSystem;
using Outcome = NoteEditWrite::Outcome;
using Refusal = NoteSaveResultPolicy::Refusal;

namespace {

void report(const char* code, const char* message)
{
    VaultWriteStep::report(QLatin1String(code), QLatin1String(message));
}

QString trimmed(const QString& s)
{
    return VaultText::trimWhite(s).toString();
}

// What is on disk now: the text, or the refusal that reading it gives.
std::optional<Outcome> readExisting(const QString& destination, QString& existing)
{
    const VaultFileIO::ReadResult read = VaultFileIO::readNote(destination, vaultcrypto::VaultCryptoSession::current());
    switch (read.kind) {
    case VaultFileIO::ReadResult::Case::content: {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        existing = decoder(read.content);
        if (decoder.hasError()) {
            report("note_edit_read_unreadable",
                "NoteEditWrite refused a save over a note whose bytes are not valid text; nothing was written");
            return Outcome::unreadable;
        }
        return std::nullopt;
    }
    case VaultFileIO::ReadResult::Case::absent:
        existing.clear();
        return std::nullopt;
    case VaultFileIO::ReadResult::Case::locked:
    case VaultFileIO::ReadResult::Case::unreadable:
        if (const auto twin = VaultFileIO::existingURL(destination); twin && QFileInfo(*twin).isFile()) {
            report("note_edit_read_unreadable",
                "NoteEditWrite refused a save over a note it could not read; nothing was written and no version "
                "was taken");
            return Outcome::unreadable;
        }
        existing.clear();
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

NoteSaveGuard::OriginDecision NoteSaveGuard::decideOrigin(
    const std::optional<QString>& bufferOrigin, const std::optional<QString>& destination)
{
    if (!destination)
        return OriginDecision::noDestination;
    if (!bufferOrigin)
        return OriginDecision::missingOrigin;
    return VaultFileSystem::standardized(*bufferOrigin) == VaultFileSystem::standardized(*destination)
        ? OriginDecision::allowed
        : OriginDecision::mismatch;
}

NoteSaveGuard::ShrinkDecision NoteSaveGuard::decideShrink(const QString& existingBody, const QString& newBody)
{
    const qsizetype existing = NoteNameText::characterCount(trimmed(existingBody));
    if (existing < 200)
        return ShrinkDecision::allowed;
    const qsizetype next = NoteNameText::characterCount(trimmed(newBody));
    return double(existing) * 0.2 > double(next) ? ShrinkDecision::refused : ShrinkDecision::allowed;
}

Outcome NoteEditWrite::write(const QString& newBody, const QString& title, const QStringList& tags,
    const std::optional<QString>& bufferOrigin, const std::optional<QString>& destination,
    const std::optional<QString>& vaultRoot, const std::optional<QString>& lastSeenBody, QString* savedBody)
{
    const QString stamp = NoteVersionStore::timestamp(QDateTime::currentDateTimeUtc());

    switch (NoteSaveGuard::decideOrigin(bufferOrigin, destination)) {
    case NoteSaveGuard::OriginDecision::noDestination:
        return Outcome::noNoteOpen;
    case NoteSaveGuard::OriginDecision::missingOrigin:
    case NoteSaveGuard::OriginDecision::mismatch:
        report("note_edit_origin_mismatch",
            "NoteEditWrite refused a save: the edit buffer was not loaded from the note it was about to overwrite");
        return Outcome::wrongNote;
    case NoteSaveGuard::OriginDecision::allowed:
        break;
    }

    QString existing;
    if (const auto refused = readExisting(*destination, existing))
        return *refused;
    const QString diskBody = VaultLibrary::body(existing);

    // The text to write, composed before the checks (nothing is written yet): the conflict check needs the body as
    // it will stand on disk, which the composing trims.
    // A note without frontmatter reads as titled by its file: that title needs no line, and a body edit alone leaves
    // the note without a block.
    const bool titledByFile = !FrontmatterBlock::locate(existing).present
        && trimmed(title) == vaultcrypto::VaultNoteFile::stem(*destination);
    QString text = NoteEditPlan::plan(existing, titledByFile ? QString() : title, tags).text.value_or(existing);
    text = VaultLibrary::replacingBody(text, newBody);
    text = VaultWriter::withRefreshedSyncFields(
        text, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QUuid::createUuid(), std::nullopt);
    QString bodyAsWritten = VaultLibrary::body(text);

    // Exact texts: an outside edit of white space alone (indentation that makes a code block, say) is a change too.
    // The disk already holding what this save writes is none.
    const auto conflict = [] {
        report("note_edit_external_conflict",
            "NoteEditWrite refused an autosave: the note changed on disk since it was opened, and writing would "
            "have overwritten that change");
        return Outcome::externalConflict;
    };
    if (lastSeenBody && diskBody != *lastSeenBody && diskBody != newBody && diskBody != bodyAsWritten)
        return conflict();

    if (NoteSaveGuard::decideShrink(diskBody, newBody) == NoteSaveGuard::ShrinkDecision::refused) {
        if (vaultRoot)
            VaultWriter::snapshotNoteVersion(*destination, *vaultRoot, stamp);
        report("note_edit_shrink_refused",
            "NoteEditWrite refused a save that would have destroyed nearly all of a substantial note body; the "
            "on-disk version was snapshotted");
        return Outcome::tooMuchRemoved;
    }

    if (vaultRoot)
        VaultWriter::snapshotNoteVersion(*destination, *vaultRoot, stamp);
    // A note written outside while this save composed its text and took the version: the disk is read once more
    // just before the write, which leaves an outside writer only the write itself to land in.
    if (lastSeenBody) {
        QString now;
        if (const auto refused = readExisting(*destination, now))
            return *refused;
        if (now != existing)
            return conflict();
    }
    if (!lastSeenBody) {
        if (!VaultWriter::writeEditedNote(text, *destination, QStringLiteral("note_edit_write_failed")))
            return Outcome::writeFailed;
    } else {
        // Once more between the new text's write and its rename over the note: an outside write that landed while
        // this save wrote is kept, not replaced.
        const auto unchanged = [&] {
            QString now;
            return !readExisting(*destination, now) && now == existing;
        };
        switch (VaultWriter::writeEditedNoteIfUnchanged(
            text, *destination, QStringLiteral("note_edit_write_failed"), unchanged)) {
        case VaultWriter::GuardedWrite::written:
            break;
        case VaultWriter::GuardedWrite::changedOnDisk:
            return conflict();
        case VaultWriter::GuardedWrite::failed:
            return Outcome::writeFailed;
        }
    }
    if (savedBody)
        *savedBody = std::move(bodyAsWritten);
    return Outcome::written;
}

LiveDraftFlush::Result LiveDraftFlush::performOnTerminate(const QString& newBody, const QString& title,
    const QStringList& tags, const std::optional<QString>& bufferOrigin, const std::optional<QString>& destination,
    const std::optional<QString>& vaultRoot, const std::optional<QString>& lastSeenBody)
{
    Result result;
    result.outcome = NoteEditWrite::write(newBody, title, tags, bufferOrigin, destination, vaultRoot, lastSeenBody);
    if (result.outcome == Outcome::externalConflict && destination && vaultRoot)
        result.keptBeside = keepBeside(newBody, title, tags, *destination, *vaultRoot);
    return result;
}

QString LiveDraftFlush::keptTitle(const QString& title, const QString& destination)
{
    const QString name = trimmed(title).isEmpty() ? vaultcrypto::VaultNoteFile::stem(destination) : trimmed(title);
    return name + QStringLiteral(" (unsaved edits)");
}

std::optional<QString> LiveDraftFlush::keepBeside(const QString& newBody, const QString& title, const QStringList& tags,
    const QString& destination, const QString& vaultRoot)
{
    const QString stem = vaultcrypto::VaultNoteFile::stem(destination);
    VaultNote note;
    note.title = keptTitle(title, destination);
    note.folder = VaultLibrary::folder(destination, vaultRoot);
    note.tags = NoteEditPlan::sanitizedTags(tags);
    note.body = newBody;
    const QString base = VaultWriter::safeFilename(stem + QStringLiteral(" (unsaved edits)"));
    const VaultWriteStep::Messages messages {QStringLiteral("note_edit_write_failed"),
        QStringLiteral("LiveDraftFlush.keepBeside write failed: "),
        QStringLiteral("LiveDraftFlush.keepBeside refused a write into a locked vault")};
    const QString text
        = VaultWriter::markdown(note, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QUuid::createUuid());
    return VaultWriteStep::create(
        text.toUtf8(), VaultFileSystem::parentOf(destination), true,
        [base](int attempt) -> std::optional<QString> {
            if (attempt == 0)
                return base;
            return base + QLatin1Char(' ') + QString::number(attempt + 1);
        },
        vaultRoot, messages);
}

NoteSaveResultPolicy::Presentation NoteSaveResultPolicy::present(Outcome outcome)
{
    switch (outcome) {
    case Outcome::written:
        return {true, std::nullopt};
    case Outcome::wrongNote:
        return {false, Refusal::wrongNote};
    case Outcome::noNoteOpen:
        return {false, Refusal::noNoteOpen};
    case Outcome::writeFailed:
        return {false, Refusal::writeFailed};
    case Outcome::tooMuchRemoved:
        return {false, Refusal::tooMuchRemoved};
    case Outcome::unreadable:
        return {false, Refusal::unreadable};
    case Outcome::externalConflict:
        return {false, Refusal::externalConflict};
    }
    return {false, Refusal::writeFailed};
}

QString NoteSaveResultPolicy::toRaw(Refusal refusal)
{
    switch (refusal) {
    case Refusal::wrongNote:
        return QStringLiteral("wrongNote");
    case Refusal::tooMuchRemoved:
        return QStringLiteral("tooMuchRemoved");
    case Refusal::writeFailed:
        return QStringLiteral("writeFailed");
    case Refusal::noNoteOpen:
        return QStringLiteral("noNoteOpen");
    case Refusal::unreadable:
        return QStringLiteral("unreadable");
    case Refusal::externalConflict:
        return QStringLiteral("externalConflict");
    }
    return QString();
}

namespace {

struct RefusalTexts {
    const char* messageKey;
    const char* message;
    const char* noticeKey;
    const char* notice;
};

RefusalTexts textsOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::wrongNote:
        return {"library.error.save_refused_wrong_note",
            "This edit belongs to a different note, so nothing was saved. Copy your text, then open that note again.",
            "library.notice.auto_save_refused_wrong_note",
            "Your edits to \u201c%@\u201d were not saved: they belonged to a different note."};
    case Refusal::tooMuchRemoved:
        return {"library.error.save_refused_too_much_removed",
            "Almost the whole note would have been erased, so nothing was saved. A copy of the current version is "
            "kept in your vault.",
            "library.notice.auto_save_refused_too_much_removed",
            "Your edits to \u201c%@\u201d were not saved: almost the whole note would have been erased. A copy of the "
            "note is kept in version history."};
    case Refusal::writeFailed:
        return {"library.error.save_refused_write_failed",
            "The note could not be written to disk, so nothing was saved. Check that your vault folder is available.",
            "library.notice.auto_save_refused_write_failed",
            "Your edits to \u201c%@\u201d were not saved. The note could not be written to disk, so check that your "
            "vault folder is available."};
    case Refusal::noNoteOpen:
        return {"library.error.save_refused_no_note", "There is no note open to save into.",
            "library.notice.auto_save_refused_no_note",
            "Your edits to \u201c%@\u201d were not saved. There was no note left open to save them into."};
    case Refusal::unreadable:
        return {"library.error.save_refused_unreadable",
            "This note could not be read, so nothing was saved and the note on disk was left exactly as it is. Copy "
            "your text somewhere safe before trying again.",
            "library.notice.auto_save_refused_unreadable",
            "Your edits to \u201c%@\u201d were not saved. That note could not be read, so it was left exactly as it "
            "is."};
    case Refusal::externalConflict:
        return {"library.error.save_refused_external_conflict",
            "This note changed on disk since you opened it, so nothing was saved and the newer version is kept. Copy "
            "your text, reopen the note, and paste it back in.",
            "library.notice.auto_save_refused_external_conflict",
            "Your edits to \u201c%@\u201d were not saved: the note changed on disk since you opened it, so the newer "
            "version was kept."};
    }
    return textsOf(Refusal::writeFailed);
}

} // namespace

QString NoteSaveResultPolicy::saveRefusedMessage(Refusal refusal)
{
    const RefusalTexts t = textsOf(refusal);
    return L10n::string(QLatin1String(t.messageKey), QStringLiteral("Library"), QString::fromUtf8(t.message));
}

QString NoteSaveResultPolicy::autoSaveRefusedNotice(const QString& noteTitle, Refusal refusal)
{
    const RefusalTexts t = textsOf(refusal);
    const QString pattern
        = L10n::string(QLatin1String(t.noticeKey), QStringLiteral("Library"), QString::fromUtf8(t.notice));
    return L10n::format(pattern, {noteTitle});
}

QString AutoSaveRefusalNotice::Notice::id() const
{
    return NoteSaveResultPolicy::toRaw(refusal) + QChar(0x0001) + noteTitle;
}

QList<AutoSaveRefusalNotice::Notice> AutoSaveRefusalNotice::appending(const Notice& notice, const QList<Notice>& list)
{
    const QString id = notice.id();
    for (const Notice& n : list) {
        if (n.id() == id)
            return list;
    }
    QList<Notice> out = list;
    out.append(notice);
    if (out.size() >= 4)
        out = out.mid(out.size() - 3);
    return out;
}

QList<AutoSaveRefusalNotice::Notice> AutoSaveRefusalNotice::removing(const QString& id, const QList<Notice>& list)
{
    QList<Notice> out;
    for (const Notice& n : list) {
        if (n.id() != id)
            out.append(n);
    }
    return out;
}

ExternalReseedPlan::Decision ExternalReseedPlan::decide(const QString& current, const QString& incoming,
    qsizetype selectionLocation, qsizetype selectionLength, bool isSameNote)
{
    using Case = Decision::Case;
    if (current == incoming)
        return {Case::keep, 0, 0};
    if (!isSameNote)
        return {Case::reseed, 0, 0};
    const qsizetype L = current.size(), N = incoming.size();
    qsizetype p = 0;
    while (p < L && p < N && current[p] == incoming[p])
        ++p;
    const qsizetype maxSuffix = std::min(L, N) - p;
    qsizetype s = 0;
    while (s < maxSuffix && current[L - 1 - s] == incoming[N - 1 - s])
        ++s;
    const qsizetype c = selectionLocation, l = selectionLength;
    const auto clampTo = [N](qsizetype v) { return std::max<qsizetype>(0, std::min(v, N)); };
    if (s >= 1 && c >= L - s) {
        const qsizetype start = clampTo(c + N - L);
        return {Case::reseedSelecting, start, std::max<qsizetype>(0, std::min(l, N - start))};
    }
    if (p < c + l)
        return {Case::reseedSelecting, clampTo(N - s), 0};
    const qsizetype start = clampTo(c);
    return {Case::reseedSelecting, start, std::max<qsizetype>(0, std::min(l, N - start))};
}

} // namespace tollvane
