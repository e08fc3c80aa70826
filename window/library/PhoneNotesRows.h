#pragma once
#include "window/sidebar/PhoneNotes.h"

#include <QDateTime>
#include <optional>

namespace tollvane {

// The phone-notes page's rows as the notes list forms its own: the list's date parse and date text (with
// "Yesterday") and its snippet. The sidebar's page builds before the list; the window hands these to it.
namespace PhoneNotesRows {

std::optional<QDateTime> parseCreated(const QString& created);
PhoneNotesPresentation::Row row(const VaultDoc& doc);
PhoneNotesPresentation::Row rowAt(
    const VaultDoc& doc, const QDateTime& now, const QTimeZone& zone, const QLocale& locale);

} // namespace PhoneNotesRows

} // namespace tollvane
