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

    VaultDoc doc;
    QByteArray foldedTitle;
    QByteArray foldedTags;
    QByteArray foldedBody; // empty for a plain ASCII body, which is searched in place: its fold is its lowering
    QByteArray foldedFilename;
    QStringList foldedTagValues;
    // Every body byte is ASCII: offsets into the folded body are offsets into the body.
    bool bodyIsPlainASCII = false;

    explicit NoteSearchEntry(const VaultDoc& note);
    // Where folded UTF-8 first occurs in the folded body, -1 for nowhere (0 for an empty needle).
    qsizetype bodyIndexOf(QByteArrayView folded) const;
    bool bodyContains(QByteArrayView folded) const { return bodyIndexOf(folded) >= 0; }
    BodySnippetPlan bodySnippetPlan(const QString& query) const;
};

} // namespace tollvane
