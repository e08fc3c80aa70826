#include "vault/folders/NoteStatusPane.h"
#include "design/L10n.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/LibraryString.h"

#include <QStringList>

namespace tollvane {

namespace {

QString counted(const char* key, const char* english, int count)
{
    return L10n::format(libraryString(key, english), {qint64(count)});
}

// A count of notes said in the singular for one: "Moved 1 notes." misreads.
QString countedNotes(
    int count, const char* keyOne, const char* englishOne, const char* keyMany, const char* englishMany)
{
    return count == 1 ? libraryString(keyOne, englishOne) : counted(keyMany, englishMany, count);
}

QString failedText(int count)
{
    return countedNotes(count, "library.status.announce_failed_one", "1 note could not be changed.",
        "library.status.announce_failed", "%d notes could not be changed.");
}

} // namespace

QHash<QString, int> NoteStatusPane::counts(const NoteStatuses& list, const QList<std::optional<QString>>& noteStatuses)
{
    QHash<QString, int> tally;
    for (const std::optional<QString>& status : noteStatuses)
        if (status)
            ++tally[FolderText::trimSpacesAndTabs(*status).toLower()];
    QHash<QString, int> out;
    for (const NoteStatus& s : list)
        out.insert(s.id, tally.value(s.name.toLower(), 0));
    return out;
}

QString NoteStatusPane::countText(int count)
{
    if (count == 1)
        return libraryString("library.status.count_one", "1 note");
    return counted("library.status.count_many", "%d notes", count);
}

QString NoteStatusPane::deleteDescription(int count)
{
    if (count == 1)
        return libraryString("library.status.delete_one", "1 note uses this status.");
    if (count == 0)
        return libraryString("library.status.delete_none", "No notes use this status.");
    return counted("library.status.delete_many", "%d notes use this status.", count);
}

NoteStatuses NoteStatusPane::moveTargets(const NoteStatuses& list, const QString& deletingID)
{
    NoteStatuses out;
    for (const NoteStatus& s : list)
        if (s.id != deletingID)
            out.append(s);
    return out;
}

QString NoteStatusPane::deleteAnnouncement(
    const QString& name, const DeleteChoice& choice, const NoteStatusRewrite::Outcome& outcome)
{
    QStringList parts {L10n::format(libraryString("library.status.announce_deleted", "Deleted %@."), {name})};
    if (outcome.changed > 0)
        parts.append(choice.moveTo
                ? countedNotes(outcome.changed, "library.status.announce_moved_one", "Moved 1 note.",
                    "library.status.announce_moved", "Moved %d notes.")
                : countedNotes(outcome.changed, "library.status.announce_cleared_one", "Cleared the status on 1 note.",
                    "library.status.announce_cleared", "Cleared the status on %d notes."));
    if (outcome.failed > 0)
        parts.append(failedText(outcome.failed));
    return parts.join(u' ');
}

std::optional<QString> NoteStatusPane::renameAnnouncement(const NoteStatusRewrite::Outcome& outcome)
{
    QStringList parts;
    if (outcome.changed >= 1)
        parts.append(countedNotes(outcome.changed, "library.status.announce_updated_one", "Updated 1 note.",
            "library.status.announce_updated", "Updated %d notes."));
    if (outcome.failed > 0)
        parts.append(failedText(outcome.failed));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u' ');
}

} // namespace tollvane
