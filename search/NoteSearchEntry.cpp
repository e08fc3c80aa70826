#include "search/NoteSearchEntry.h"

#include <bit>

#include "search/SearchFold.h"

#include <algorithm>
#include <cstring>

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
{
    QByteArray unpacked;
    *this = NoteSearchEntry(note, note.body.view(unpacked));
}

NoteSearchEntry::NoteSearchEntry(const VaultDoc& note, QByteArrayView body)
{
    const QByteArray title = SearchFold::foldedUtf8(note.title);
    const QByteArray tags = SearchFold::foldedUtf8(note.tags.join(QLatin1Char(' ')));
    const QByteArray filename = SearchFold::foldedUtf8(note.filenameStem);
    m_titleLength = qint32(title.size());
    m_tagsLength = qint32(tags.size());
    QByteArray words;
    m_tagsAreWords = true;
    for (const QString& tag : note.tags) {
        const std::optional<TagWord> word = tagWord(SearchFold::fold(tag));
        m_tagsAreWords = m_tagsAreWords && word;
        if (!m_tagsAreWords)
            break;
        if (!words.isEmpty())
            words.append(' ');
        words.append(word->utf8);
        m_tagBits |= word->bit;
    }
    m_tagsAreWords = m_tagsAreWords && words == tags;
    m_filenameLength = qint32(filename.size());
    m_bodyIsPlainASCII = QtPrivate::isAscii(QLatin1StringView(body));
    QList<FoldPatch> patches;
    QByteArray folds;
    if (!m_bodyIsPlainASCII)
        patchesOf(body, patches, folds);
    m_patchCount = qint32(patches.size());
    // One buffer of its exact size, which a query reads from its start: the palette's holds the same title, tags
    // and file name for an ASCII note, but it lies among the note's other texts, and read from there a query took
    // a third longer.
    const qsizetype table = patches.size() * qsizetype(sizeof(FoldPatch));
    m_data = QByteArray(title.size() + tags.size() + filename.size() + 2 + table + folds.size(), Qt::Uninitialized);
    char* out = m_data.data();
    for (const QByteArray* part : {&title, &tags, &filename}) {
        std::copy(part->cbegin(), part->cend(), out);
        out += part->size();
        if (part != &filename)
            *out++ = '\0';
    }
    if (table)
        std::memcpy(out, patches.constData(), size_t(table));
    std::copy(folds.cbegin(), folds.cend(), out + table);
}

void NoteSearchEntry::patchesOf(QByteArrayView body, QList<FoldPatch>& patches, QByteArray& folds)
{
    // Runs of other characters fold apart from the ASCII around them (SearchFold folds them so): each run whose fold
    // differs from its bytes becomes a patch. Runs of non-ASCII characters are runs of bytes at or above 0x80.
    const auto* b = reinterpret_cast<const uchar*>(body.constData());
    const qsizetype n = body.size();
    constexpr qsizetype most = 0xFFFF;
    qsizetype after = 0; // where the last patch ends
    for (qsizetype i = 0; i < n;) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && b[j] >= 0x80)
            ++j;
        const QByteArrayView run(body.constData() + i, j - i);
        const QByteArray folded = SearchFold::foldedUtf8(QString::fromUtf8(run));
        if (folded != run) {
            qsizetype stretch = i - after;
            for (; stretch > most; stretch -= most)
                patches.append(FoldPatch {quint16(most), 0, 0});
            for (qsizetype length = run.size(), foldedLength = folded.size(); length > 0 || foldedLength > 0;) {
                const qsizetype l = std::min(length, most), f = std::min(foldedLength, most);
                patches.append(FoldPatch {quint16(stretch), quint16(l), quint16(f)});
                stretch = 0;
                length -= l;
                foldedLength -= f;
            }
            folds.append(folded);
            after = j;
        }
        i = j;
    }
}

std::optional<NoteSearchEntry::TagWord> NoteSearchEntry::tagWord(const QString& foldedTag)
{
    QByteArray word = foldedTag.toUtf8();
    // Text that UTF-8 cannot hold as it is (a lone surrogate) reads back otherwise.
    if (word.isEmpty() || word.contains(' ') || QString::fromUtf8(word) != foldedTag)
        return std::nullopt;
    const quint16 bit = quint16(1u << (qHash(word) % 16));
    return TagWord {std::move(word), bit};
}

bool NoteSearchEntry::hasTagFoldedAgain(const QString& foldedTag, const VaultDoc& note)
{
    for (const QString& tag : note.tags) {
        if (SearchFold::fold(tag) == foldedTag)
            return true;
    }
    return false;
}

// The folded body as pieces, walked in order: the body's stretches between patches (read lowered) and the patches'
// folds (read as they are: a fold may keep an upper-case ASCII letter, as U+0130's does). A copy walks on apart.
struct NoteSearchEntry::Pieces {
    Pieces(const NoteSearchEntry& e, QByteArrayView b)
        : table(e.m_data.constData() + e.patchTableAt())
        , count(e.m_patchCount)
        , body(b)
        , folds(e.bodyPatchFolds())
    {
        load();
    }
    bool atEnd() const { return i > count; }
    bool lowered() const { return !odd; }
    QByteArrayView piece() const
    {
        if (odd)
            return folds.sliced(foldAt, patch.foldedLength);
        return body.sliced(bodyAt, (i < count ? bodyAt + patch.stretch : body.size()) - bodyAt);
    }
    void next()
    {
        if (odd) {
            bodyAt += patch.length;
            foldAt += patch.foldedLength;
            odd = false;
            ++i;
            load();
        } else if (i < count) {
            bodyAt += patch.stretch;
            odd = true;
        } else {
            ++i;
        }
    }

private:
    void load()
    {
        if (i < count)
            std::memcpy(&patch, table + i * qsizetype(sizeof(FoldPatch)), sizeof(FoldPatch));
    }

    const char* table;
    qsizetype count;
    QByteArrayView body;
    QByteArrayView folds;
    // Not odd: the stretch before patch i (the body's end after the last), odd: that patch's fold.
    qsizetype i = 0;
    bool odd = false;
    qsizetype bodyAt = 0;
    qsizetype foldAt = 0;
    FoldPatch patch;
};

QByteArray NoteSearchEntry::foldedBodyText(QByteArrayView body) const
{
    QByteArray out;
    foldedBodyText(body, out);
    return out;
}

void NoteSearchEntry::foldedBodyText(QByteArrayView body, QByteArray& into) const
{
    into.resize(0);
    into.reserve(body.size() + bodyPatchFolds().size());
    for (Pieces at(*this, body); !at.atEnd(); at.next()) {
        const QByteArrayView p = at.piece();
        const qsizetype from = into.size();
        into.resize(from + p.size());
        char* out = into.data() + from;
        if (at.lowered()) {
            for (const char c : p)
                *out++ = char(lowerAscii(uchar(c)));
        } else if (!p.isEmpty()) {
            std::memcpy(out, p.data(), size_t(p.size()));
        }
    }
}

qsizetype NoteSearchEntry::bodyIndexOf(QByteArrayView body, QByteArrayView folded) const
{
    if (m_patchCount == 0)
        return asciiFoldedIndexOf(body, folded);
    if (folded.isEmpty())
        return 0;
    // Whether `folded` starts at byte `j` of `p`, the piece `at` stands on, and runs on into the pieces after it
    // (it is longer than the rest of `p`). The rest of `p` is read first: most starts fail there.
    const auto matchesFrom = [&](const Pieces& at, QByteArrayView p, qsizetype j) {
        qsizetype m = 0;
        const auto same = [&](QByteArrayView piece, bool lowered, qsizetype& j) {
            for (; j < piece.size() && m < folded.size(); ++j, ++m) {
                const uchar c = uchar(piece[j]);
                if ((lowered ? lowerAscii(c) : c) != uchar(folded[m]))
                    return false;
            }
            return true;
        };
        if (!same(p, at.lowered(), j))
            return false;
        for (Pieces next = at; m < folded.size();) {
            next.next();
            if (next.atEnd())
                return false;
            qsizetype from = 0;
            if (!same(next.piece(), next.lowered(), from))
                return false;
        }
        return true;
    };
    qsizetype base = 0;
    for (Pieces at(*this, body); !at.atEnd(); at.next()) {
        const QByteArrayView p = at.piece();
        // Within a piece, a match that ends in it starts before any that runs past its end.
        if (const qsizetype found = at.lowered() ? asciiFoldedIndexOf(p, folded) : p.indexOf(folded); found >= 0)
            return base + found;
        for (qsizetype j = std::max<qsizetype>(0, p.size() - folded.size() + 1); j < p.size(); ++j) {
            if (matchesFrom(at, p, j))
                return base + j;
        }
        base += p.size();
    }
    return -1;
}

NoteSearchEntry::BodySnippetPlan NoteSearchEntry::bodySnippetPlan(QByteArrayView body, const QString& query) const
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
        const qsizetype at = bodyIndexOf(body, folded);
        if (at >= 0 && (bestStart < 0 || at < bestStart)) {
            bestStart = at;
            bestEnd = at + folded.size();
        }
    }
    if (bestStart < 0)
        return NoBodyMatch {};
    if (!m_bodyIsPlainASCII || typedNonASCII)
        return Rescan {};
    return Utf8Range {bestStart, bestEnd};
}

} // namespace tollvane
