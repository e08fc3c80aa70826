#pragma once
#include "window/palette/PaletteCommands.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// The palette's own texts: key hints, the meta line of a note row and the age of an edit.
struct PaletteCopy {
    struct Hint {
        QString keys; // the caps, as the Mac writes them; the key-cap view shows the Linux names
        QString label;
        bool operator==(const Hint&) const = default;
    };

    static inline const QString dialogLabel = QStringLiteral("Command palette");

    static QList<Hint> hints();
    static QList<Hint> hints(PaletteIntent intent);
    // None without a date; "edited just now" / "edited 5m ago" / ... up to six days, then the date itself.
    static std::optional<QString> editedMeta(const std::optional<QDateTime>& modified, const QDateTime& now,
        const QLocale& locale = QLocale(), const QTimeZone& zone = QTimeZone::systemTimeZone());
    // "projects / alpha · edited 2h ago"; a pinned note shows "Pinned" in place of its age.
    static QString noteMeta(const QString& folder, bool isPinned, const std::optional<QString>& edited);
};

} // namespace tollvane
