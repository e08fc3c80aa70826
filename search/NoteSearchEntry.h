#pragma once
#include "vault/VaultDoc.h"

#include <QByteArray>
#include <QStringList>
#include <variant>

namespace tollvane {

// One note's searchable fields, folded once per change so that a query costs byte-substring searches only.
struct NoteSearchEntry {
    struct Utf8Range {
        qsizetype lower = 0;
        qsizetype upper = 0;
        bool operator==(const Utf8Range&) const = default;
    };
    struct NoBodyMatch {
        bool operator==(const NoBodyMatch&) const = default;
    };
    struct Rescan {
        bool operator==(const Rescan&) const = default;
    };
    // How a hit's body excerpt can be made: straight from byte offsets valid in the unfolded body, from title,
    // tags or file name because no word is in the body, or by searching the body again as text.
    using BodySnippetPlan = std::variant<Utf8Range, NoBodyMatch, Rescan>;

    // A stretch of the body's bytes whose fold is not its lowering, and where its fold stands in `bodyPatchBytes`.
    struct FoldPatch {
        qsizetype at = 0;
        qsizetype length = 0;
        qsizetype foldedAt = 0;
        qsizetype foldedLength = 0;
        bool operator==(const FoldPatch&) const = default;
    };

    // The note's body, shared with the note: the entry is searched in place. The rest of the note stands beside the
    // entry in its index, so that an index of a whole vault holds no second copy of every note.
    QByteArray body;
    QByteArray foldedTitle;
    QByteArray foldedTags;
    // The folded body is the body lowered byte by byte with these runs of other characters put in: most bodies carry
    // a few such words, and a folded copy of each body took as much as the bodies themselves.
    QList<FoldPatch> bodyPatches;
    QByteArray bodyPatchBytes;
    QByteArray foldedFilename;
    QStringList foldedTagValues;
    // Every body byte is ASCII: offsets into the folded body are offsets into the body.
    bool bodyIsPlainASCII = false;

    explicit NoteSearchEntry(const VaultDoc& note);
    // The whole folded body, as SearchFold::foldedUtf8 gives it.
    QByteArray foldedBodyText() const;
    // Where folded UTF-8 first occurs in the folded body, -1 for nowhere (0 for an empty needle).
    qsizetype bodyIndexOf(QByteArrayView folded) const;
    bool bodyContains(QByteArrayView folded) const { return bodyIndexOf(folded) >= 0; }
    BodySnippetPlan bodySnippetPlan(const QString& query) const;
};

} // namespace tollvane
