#pragma once
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// An instant: milliseconds since 1970-01-01T00:00:00Z.
using NotesListInstant = qint64;

// The short date of a notes-list row, read from the note's creation text. The four fixed-width timestamp forms are
// parsed by hand (this runs for every note of the vault); the formatters behind the other forms and behind the
// texts are made once per process and shared. Any thread.
namespace NotesListDateColumn {

// A creation text: the timestamp forms, else its first ten characters as a day at midnight in the current zone.
std::optional<NotesListInstant> parse(const std::optional<QString>& iso);
// YYYY-MM-DDTHH:MM:SS with an optional three-digit fraction and "Z" or "+HH:MM"/"-HH:MM"; none for anything else.
std::optional<NotesListInstant> fastTimestamp(const QString& text);
// The time today, `yesterdayLabel` yesterday, month and day this year, month, day and year before; "" for none.
// `zone` stands for the calendar (Gregorian) the days are counted in.
QString text(const std::optional<NotesListInstant>& instant, NotesListInstant now, const QTimeZone& zone,
    const QLocale& locale, const QString& yesterdayLabel);

// How many formatters were made in this process (a diagnostic).
int formatterCreations();

} // namespace NotesListDateColumn

} // namespace tollvane
