#include "vault/browser/TaskNoteWrite.h"

#include "vault/browser/VaultBrowserSupport.h"
#include "vault/notes/VaultWriter.h"

#include <QDateTime>
#include <QUuid>

namespace tollvane {

TaskNoteWrite::Outcome TaskNoteWrite::edit(const QString& path,
    const std::function<std::optional<QString>(const QString& raw)>& change,
    const std::function<void(int attempt)>& beforeCheck)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<QString> raw = readNoteText(path);
        if (!raw)
            return Outcome::failed;
        const std::optional<QString> changed = change(*raw);
        if (!changed)
            return Outcome::nothingToChange;
        const QString text = VaultWriter::withRefreshedSyncFields(
            *changed, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QUuid::createUuid(), std::nullopt);
        const auto unchanged = [&] {
            if (beforeCheck)
                beforeCheck(attempt);
            return readNoteText(path) == raw;
        };
        switch (VaultWriter::writeEditedNoteIfUnchanged(
            text, path, QStringLiteral("note_checkbox_write_failed"), unchanged)) {
        case VaultWriter::GuardedWrite::written:
            return Outcome::written;
        case VaultWriter::GuardedWrite::failed:
            return Outcome::failed;
        case VaultWriter::GuardedWrite::changedOnDisk:
            break; // planned again against what the note holds now
        }
    }
    return Outcome::changedOnDisk;
}

} // namespace tollvane
