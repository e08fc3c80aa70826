#pragma once
#include "vault/VaultDoc.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <optional>
#include <variant>

namespace tollvane {

// One note's searchable fields, folded once per change so that a query costs byte-substring searches only. The
// body is not held here: it is the note's own, handed in beside the entry (an index keeps the note at the entry's
// position), and the entry only knows where its fold differs from its lowered bytes.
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

    // A stretch of the body's bytes whose fold is not its lowering, after `stretch` bytes that fold to their
    // lowering since the patch before. Its fold follows the patches before's folds. Longer stretches and runs are
    // split over several patches, which leaves the folded body as it was.
    struct FoldPatch {
        quint16 stretch = 0;
        quint16 length = 0;
        quint16 foldedLength = 0;
        bool operator==(const FoldPatch&) const = default;
    };

    // `note`'s body, unpacked, is the body every body call below must be given.
    explicit NoteSearchEntry(const VaultDoc& note);
    // The same from `body`, the note's body already unpacked.
    NoteSearchEntry(const VaultDoc& note, QByteArrayView body);

    QByteArrayView foldedTitle() const { return QByteArrayView(m_data).first(m_titleLength); }
    QByteArrayView foldedTags() const { return QByteArrayView(m_data).sliced(m_titleLength + 1, m_tagsLength); }
    QByteArrayView foldedFilename() const
    {
        return QByteArrayView(m_data).sliced(m_titleLength + m_tagsLength + 2, m_filenameLength);
    }
    // The three with 0x00 between them: a term without that byte is in one of them when it is in this.
    QByteArrayView foldedShortFields() const
    {
        return QByteArrayView(m_data).first(m_titleLength + m_tagsLength + m_filenameLength + 2);
    }
    // Every body byte is ASCII: offsets into the folded body are offsets into the body.
    bool bodyIsPlainASCII() const { return m_bodyIsPlainASCII; }
    // A folded tag as the folded tags are searched: its UTF-8 and its bit of a note's tag bits.
    struct TagWord {
        QByteArray utf8;
        quint16 bit = 0;
    };
    // Where `foldedTag` can be a whole word of the folded tags; none for an empty value or one holding a space.
    static std::optional<TagWord> tagWord(const QString& foldedTag);
    // Whether a tag of the note folds to `foldedTag`, whose tagWord is `word`; `note` is the entry's note.
    bool hasTag(const QString& foldedTag, const std::optional<TagWord>& word, const VaultDoc& note) const
    {
        if (!m_tagsAreWords)
            return hasTagFoldedAgain(foldedTag, note);
        // Every tag here is a word: a value that is none is no tag of the note. The bits turn most notes away
        // before their text is read; the words are few and short, each told apart by its length first.
        if (!word || !(m_tagBits & word->bit))
            return false;
        const QByteArrayView tags = foldedTags();
        const qsizetype n = word->utf8.size();
        for (qsizetype from = 0, to = 0; from + n <= tags.size(); from = to + 1) {
            to = from;
            while (to < tags.size() && tags[to] != ' ')
                ++to;
            if (to - from == n && QByteArrayView(tags.data() + from, n) == word->utf8)
                return true;
        }
        return false;
    }
    qsizetype bodyPatchCount() const { return m_patchCount; }
    // Every patch's fold, in order.
    QByteArrayView bodyPatchFolds() const
    {
        return QByteArrayView(m_data).sliced(patchTableAt() + m_patchCount * qsizetype(sizeof(FoldPatch)));
    }

    // The whole folded body, as SearchFold::foldedUtf8 gives it.
    QByteArray foldedBodyText(QByteArrayView body) const;
    // The same into `into`, whose buffer is reused.
    void foldedBodyText(QByteArrayView body, QByteArray& into) const;
    // Where folded UTF-8 first occurs in the folded body, -1 for nowhere (0 for an empty needle).
    qsizetype bodyIndexOf(QByteArrayView body, QByteArrayView folded) const;
    bool bodyContains(QByteArrayView body, QByteArrayView folded) const { return bodyIndexOf(body, folded) >= 0; }
    BodySnippetPlan bodySnippetPlan(QByteArrayView body, const QString& query) const;

private:
    struct Pieces;
    static bool hasTagFoldedAgain(const QString& foldedTag, const VaultDoc& note);

    qsizetype patchTableAt() const { return m_titleLength + m_tagsLength + m_filenameLength + 2; }
    // A body's patches and their folds, in body order.
    static void patchesOf(QByteArrayView body, QList<FoldPatch>& patches, QByteArray& folds);

    // Title, tags and file name folded with 0x00 between them, then the patches one after the other, then their
    // folds: one block of its own size.
    QByteArray m_data;
    qint32 m_titleLength = 0;
    qint32 m_tagsLength = 0;
    qint32 m_filenameLength = 0;
    qint32 m_patchCount = 0;
    bool m_bodyIsPlainASCII = false;
    // The folded tags are the tags' folds with one space between, none empty or holding a space: a tag is found as
    // a whole word of them. Else each tag is folded again to be compared.
    bool m_tagsAreWords = false;
    quint16 m_tagBits = 0; // each tag word's bit
};

} // namespace tollvane
