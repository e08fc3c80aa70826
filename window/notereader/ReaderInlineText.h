#pragma once
#include "foundation/TextRange.h"
#include "reader/NoteFind.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace tollvane {

// The text decisions of one reader block drawn as a row of its own (a to-do item): wikilinks unwrapped, the find
// highlights as UTF-16 ranges of the shown text, and the owner caption. Pure.
struct ReaderInlineText {
    struct Highlight {
        TextRange range; // UTF-16, in the unwrapped text
        bool current = false;
        bool operator==(const Highlight&) const = default;
    };

    // Every closed "[[...]]" shows its inner text; an unclosed "[[" stays as typed.
    static QString unwrapWikilinks(const QString& text);
    // The block's matches (character offsets) on the unwrapped text, in list order; a match that would run past
    // the end, or has a negative start or length, is left out whole.
    static QList<Highlight> highlights(const QString& unwrapped, qint64 blockIndex, const NoteFindModel& find);
    // Two spaces and the owner with each word capitalised ("ada LOVELACE" -> "  Ada Lovelace"); an empty owner
    // still gives the two spaces; none without an owner.
    static std::optional<QString> ownerCaption(const std::optional<QString>& owner);
    // Whether a clicked link may go to the desktop's handler: web pages and mail only, never files, scripts or
    // the schemes other programs register.
    static bool isOpenableLink(const QUrl& url);
};

} // namespace tollvane
