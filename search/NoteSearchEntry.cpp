#include "search/NoteSearchEntry.h"

#include "search/SearchFold.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tollvane {

namespace {

inline uchar lowerAscii(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + 32) : c;
}

// `needle` (already lowered) in `hay` with A-Z read as a-z. Candidates for the first byte are found 16 bytes at a
// time: a body search reads every note's body.
qsizetype asciiFoldedIndexOf(QByteArrayView hay, QByteArrayView needle)
{
    if (needle.isEmpty())
        return 0;
    if (needle.size() > hay.size())
        return -1;
    const uchar* h = reinterpret_cast<const uchar*>(hay.data());
    const uchar* n = reinterpret_cast<const uchar*>(needle.data());
    const qsizetype last = hay.size() - needle.size();
    const uchar first = n[0];
    const bool letter = first >= 'a' && first <= 'z';
    const auto matchesAt = [&](qsizetype at) {
        for (qsizetype k = 1; k < needle.size(); ++k) {
            if (lowerAscii(h[at + k]) != n[k])
                return false;
        }
        return true;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(char(first));
    const __m128i caseBit = _mm_set1_epi8(letter ? 0x20 : 0);
    for (; i + 16 <= last + 1; i += 16) {
        const __m128i block = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)), caseBit);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
        while (mask) {
            const qsizetype at = i + qsizetype(__builtin_ctz(mask));
            if (matchesAt(at))
                return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i <= last; ++i) {
        if (lowerAscii(h[i]) == first && matchesAt(i))
            return i;
    }
    return -1;
}

} // namespace

NoteSearchEntry::NoteSearchEntry(const VaultDoc& note)
    : doc(note)
    , foldedTitle(SearchFold::foldedUtf8(note.title))
    , foldedTags(SearchFold::foldedUtf8(note.tags.join(QLatin1Char(' '))))
    , foldedFilename(SearchFold::foldedUtf8(note.filenameStem))
{
    for (const QString& tag : note.tags)
        foldedTagValues << SearchFold::fold(tag);
    bodyIsPlainASCII = QtPrivate::isAscii(QLatin1StringView(note.bodyUtf8));
    if (!bodyIsPlainASCII)
        foldedBody = SearchFold::foldedUtf8(note.bodyText());
}

qsizetype NoteSearchEntry::bodyIndexOf(QByteArrayView folded) const
{
    return bodyIsPlainASCII ? asciiFoldedIndexOf(doc.bodyUtf8, folded) : QByteArrayView(foldedBody).indexOf(folded);
}

NoteSearchEntry::BodySnippetPlan NoteSearchEntry::bodySnippetPlan(const QString& query) const
{
    const QStringList words = SearchActivation::terms(query);
    if (words.isEmpty())
        return NoBodyMatch {};
    qsizetype bestStart = -1, bestEnd = -1;
    bool typedNonASCII = false;
    for (const QString& word : words) {
        const QByteArray folded = SearchFold::foldedUtf8(word);
        if (folded.isEmpty())
            return Rescan {};
        for (QChar c : word)
            typedNonASCII = typedNonASCII || c.unicode() >= 0x80;
        const qsizetype at = bodyIndexOf(folded);
        if (at >= 0 && (bestStart < 0 || at < bestStart)) {
            bestStart = at;
            bestEnd = at + folded.size();
        }
    }
    if (bestStart < 0)
        return NoBodyMatch {};
    if (!bodyIsPlainASCII || typedNonASCII)
        return Rescan {};
    return Utf8Range {bestStart, bestEnd};
}

} // namespace tollvane
