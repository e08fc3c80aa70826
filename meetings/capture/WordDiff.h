#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <vector>

namespace tollvane {

// Words of a live transcript text: the pieces between runs of Unicode white space (line breaks included), empty
// pieces dropped, in order.
struct WordDiff {
    struct Op {
        enum class Kind { equal, remove, insert, replace } kind = Kind::equal;
        QString word; // the old word; the new one for an insertion
        QString replacement; // the new word of a replacement
        bool operator==(const Op&) const = default;
    };
    // Past this many words on either side the diff is one replacement of the whole text.
    static constexpr qsizetype maxWords = 400;

    static QStringList tokenize(QStringView text);
    // The word-level longest-common-subsequence diff of two texts; a run of deletions followed by a run of
    // insertions is paired into replacements in order.
    static std::vector<Op> diff(const QString& oldText, const QString& newText);
};

} // namespace tollvane
