#include "vault/notes/VaultWriter.h"

#include "vault/VaultText.h"
#include "vault/notes/NoteFileSystem.h"
#include "vault/notes/NoteNameText.h"
#include "vault/notes/VaultWriteStep.h"

namespace tollvane {

QSet<QString> VaultWriter::dictationFolders()
{
    return {QStringLiteral("dictations")};
}

QString VaultWriter::safeFilename(const QString& title)
{
    static const QString separators = QStringLiteral("/\\:*?\"<>|");
    QString text;
    text.reserve(title.size());
    for (QChar c : title) {
        // Control characters other than tabs have no place in a file name; they go like the separators.
        const bool control = c.category() == QChar::Other_Control && c != u'\t';
        text += (separators.contains(c) || c == u'\n' || control) ? QChar(u' ') : c;
    }
    text = VaultText::trimWhite(text).toString();
    text = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // A leading dot would hide the note from every listing of the vault.
    while (text.startsWith(QLatin1Char('.')))
        text = VaultText::trimWhite(QStringView(text).mid(1)).toString();
    if (text.isEmpty())
        return QStringLiteral("note");
    return NoteNameText::fittingBytes(NoteNameText::firstCharacters(text, 80), NoteNameText::stemByteLimit);
}

bool VaultWriter::writeEditedNote(const QString& text, const QString& path, const QString& code)
{
    const VaultWriteStep::Messages messages {code, QStringLiteral("VaultWriter.writeEditedNote write failed: "),
        QStringLiteral("VaultWriter.writeEditedNote refused a write into a locked vault")};
    return VaultWriteStep::replace(text.toUtf8(), path, std::nullopt, messages).has_value();
}

VaultWriter::GuardedWrite VaultWriter::writeEditedNoteIfUnchanged(
    const QString& text, const QString& path, const QString& code, std::function<bool()> unchangedOnDisk)
{
    const VaultWriteStep::Messages messages {code, QStringLiteral("VaultWriter.writeEditedNote write failed: "),
        QStringLiteral("VaultWriter.writeEditedNote refused a write into a locked vault")};
    switch (VaultWriteStep::replaceIfUnchanged(text.toUtf8(), path, messages, std::move(unchangedOnDisk))) {
    case VaultWriteStep::GuardedOutcome::written:
        return GuardedWrite::written;
    case VaultWriteStep::GuardedOutcome::changedOnDisk:
        return GuardedWrite::changedOnDisk;
    case VaultWriteStep::GuardedOutcome::failed:
        break;
    }
    return GuardedWrite::failed;
}

int VaultWriter::removeStaleTemporaryFiles(const QString& vaultRoot, double minimumAgeSeconds)
{
    return NoteFileSystem::removeStaleTemporaryFiles(vaultRoot, minimumAgeSeconds);
}

} // namespace tollvane
