#include "window/library/PhoneNotesRows.h"

#include "window/library/NotesListRows.h"
#include "window/library/NotesListWindow.h"

namespace tollvane::PhoneNotesRows {

std::optional<QDateTime> parseCreated(const QString& created)
{
    const auto instant = NotesListDateColumn::parse(created);
    if (!instant)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*instant, QTimeZone::utc());
}

PhoneNotesPresentation::Row rowAt(
    const VaultDoc& doc, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    return {doc.title, NotesListRows::snippet(doc),
        NotesListDateColumn::text(NotesListDateColumn::parse(doc.created), now.toMSecsSinceEpoch(), zone, locale,
            NotesListWindowState::yesterdayLabel())};
}

PhoneNotesPresentation::Row row(const VaultDoc& doc)
{
    return rowAt(doc, QDateTime::currentDateTime(), QTimeZone::systemTimeZone(), QLocale());
}

} // namespace tollvane::PhoneNotesRows
