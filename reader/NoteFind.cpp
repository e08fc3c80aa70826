#include "reader/NoteFind.h"

#include "markdown/NoteBlockParser.h"
#include "reader/ReaderNoteParse.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>
#include <mutex>

namespace tollvane {

namespace {

// A text folded for case- and diacritic-insensitive comparison, with where each grapheme begins in it and in the
// text.
struct Folded {
    QString text;
    QList<int> graphemeStarts; // one per grapheme, plus the end
    QList<int> sourceStarts; // the same in the text's UTF-16 units
};

QString foldCluster(QStringView cluster)
{
    const QString decomposed = cluster.toString().normalized(QString::NormalizationForm_D);
    QString out;
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            out += c;
    // Marks alone (a bare combining character) still have to match something.
    if (out.isEmpty())
        out = decomposed;
    return out.toCaseFolded();
}

Folded fold(QStringView text)
{
    Folded f;
    f.text.reserve(text.size());
    f.graphemeStarts.reserve(text.size() + 1);
    f.sourceStarts.reserve(text.size() + 1);
    std::optional<QTextBoundaryFinder> finder; // made only for text that needs it
    const int n = int(text.size());
    int start = 0;
    while (start < n) {
        // An ASCII character that another ASCII character (not CR then LF) or the end follows is a grapheme of its
        // own and folds to itself, lower-cased: most text skips the boundary finder and normalisation.
        const char16_t c = text[start].unicode();
        const char16_t next = start + 1 < n ? text[start + 1].unicode() : 0;
        if (c < 0x80 && next < 0x80 && !(c == u'\r' && next == u'\n')) {
            f.graphemeStarts.push_back(int(f.text.size()));
            f.sourceStarts.push_back(start);
            f.text += QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            ++start;
            continue;
        }
        if (!finder)
            finder.emplace(QTextBoundaryFinder::Grapheme, text.data(), text.size());
        finder->setPosition(start);
        int end = int(finder->toNextBoundary());
        if (end <= start)
            end = n;
        f.graphemeStarts.push_back(int(f.text.size()));
        f.sourceStarts.push_back(start);
        f.text += foldCluster(text.mid(start, end - start));
        start = end;
    }
    f.graphemeStarts.push_back(int(f.text.size()));
    f.sourceStarts.push_back(n);
    return f;
}

// Every character ASCII and no CR LF pair: each character is a grapheme that folds to itself lower-cased.
bool isPlainAscii(QStringView text)
{
    char16_t any = 0;
    for (const QChar c : text)
        any |= c.unicode();
    return any < 0x80 && !text.contains(u"\r\n");
}

std::mutex& groupingMutex()
{
    static std::mutex m;
    return m;
}

ReaderFindBlocks::TranscriptGrouping& grouping()
{
    static ReaderFindBlocks::TranscriptGrouping g;
    return g;
}

} // namespace

QString normalizedSearchText(const QString& text)
{
    return text.trimmed();
}

struct NoteFindModel::ByBlock {
    std::once_flag once;
    QHash<qint64, QList<NoteFindMatch>> map;
};

NoteFindModel::NoteFindModel(const QList<QString>& blocks, const QString& query)
    : m_query(query)
{
    const NoteFindScanner scanner(query);
    if (!scanner.isEmpty()) {
        std::vector<NoteFindScanner::Hit> hits;
        for (qint64 b = 0; b < blocks.size(); ++b) {
            hits.clear();
            scanner.scan(blocks[b], 0, int(blocks[b].size()), 0, hits);
            for (const NoteFindScanner::Hit& h : hits)
                m_matches.push_back(NoteFindMatch {b, h.grapheme, h.graphemes});
        }
    }
    if (!m_matches.isEmpty()) {
        m_currentIndex = 0;
        m_byBlock = std::make_shared<ByBlock>();
    }
}

NoteFindModel::NoteFindModel(const QString& query, QList<NoteFindMatch> matches)
    : m_query(query)
    , m_matches(std::move(matches))
{
    if (!m_matches.isEmpty()) {
        m_currentIndex = 0;
        m_byBlock = std::make_shared<ByBlock>();
    }
}

const QHash<qint64, QList<NoteFindMatch>>& NoteFindModel::matchesByBlock() const
{
    static const QHash<qint64, QList<NoteFindMatch>> none;
    if (!m_byBlock)
        return none;
    std::call_once(m_byBlock->once, [this] {
        // The matches come in block order: each block's run is taken whole.
        for (qsizetype i = 0; i < m_matches.size();) {
            qsizetype j = i + 1;
            while (j < m_matches.size() && m_matches[j].blockIndex == m_matches[i].blockIndex)
                ++j;
            if (i == 0 && j == m_matches.size())
                m_byBlock->map.insert(m_matches[i].blockIndex, m_matches);
            else
                m_byBlock->map[m_matches[i].blockIndex] += m_matches.mid(i, j - i);
            i = j;
        }
    });
    return m_byBlock->map;
}

std::optional<NoteFindMatch> NoteFindModel::currentMatch() const
{
    if (!m_currentIndex || *m_currentIndex < 0 || *m_currentIndex >= m_matches.size())
        return std::nullopt;
    return m_matches[*m_currentIndex];
}

NoteFindModel NoteFindModel::advanced() const
{
    if (m_matches.isEmpty())
        return *this;
    NoteFindModel next = *this;
    next.m_currentIndex = (m_currentIndex.value_or(-1) + 1) % m_matches.size();
    ++next.m_seekToken;
    return next;
}

NoteFindModel NoteFindModel::retreated() const
{
    if (m_matches.isEmpty())
        return *this;
    NoteFindModel next = *this;
    qint64 index = m_currentIndex.value_or(0) - 1;
    if (index < 0)
        index = m_matches.size() - 1;
    next.m_currentIndex = index;
    ++next.m_seekToken;
    return next;
}

namespace {

// The reader parses the same text as it opens: its parse is shared rather than made twice.
QList<QString> visibleTextsOf(const QString& text)
{
    return ReaderNoteParse::job(text)->visibleTexts();
}

} // namespace

void ReaderFindBlocks::setTranscriptGrouping(TranscriptGrouping g)
{
    std::lock_guard lock(groupingMutex());
    grouping() = std::move(g);
}

QList<QString> ReaderFindBlocks::resolve(const QString& bodyText, bool isMeetingNote)
{
    static const QString heading = QStringLiteral("## Transcript");
    const qsizetype at = isMeetingNote ? bodyText.indexOf(heading) : -1;
    if (at < 0)
        return visibleTextsOf(bodyText);
    const QString head = bodyText.left(at);
    const QString transcript = bodyText.mid(at + heading.size()).trimmed();
    QList<QString> result = visibleTextsOf(head);
    TranscriptGrouping group;
    {
        std::lock_guard lock(groupingMutex());
        group = grouping();
    }
    const QList<QStringList> turns = group ? group(transcript) : QList<QStringList>();
    if (turns.isEmpty()) {
        result += NoteBlockParser::visibleTexts(transcript);
        return result;
    }
    for (const QStringList& lines : turns)
        result.push_back(lines.join(u' '));
    return result;
}

QList<QString> NoteFindBlockCache::blocks(const QString& bodyText, bool isMeetingNote)
{
    Key key {bodyText, isMeetingNote};
    if (m_lastKey && *m_lastKey == key)
        return m_lastBlocks;
    ++m_resolveCount;
    m_lastBlocks = ReaderFindBlocks::resolve(bodyText, isMeetingNote);
    m_lastKey = std::move(key);
    return m_lastBlocks;
}

bool ReaderFindWork::isNeeded(const std::optional<QString>& pendingSeed, const QString& currentQuery)
{
    if (!normalizedSearchText(pendingSeed.value_or(QString())).isEmpty())
        return true;
    return !normalizedSearchText(currentQuery).isEmpty();
}

NoteFindScanner::NoteFindScanner(const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return;
    m_needle = fold(trimmed).text;
    for (const QChar c : std::as_const(m_needle)) {
        if (c.unicode() >= 0x80)
            m_asciiNeedle = false;
        else if (c.isLetter())
            m_needleHasLetters = true;
    }
}

bool NoteFindScanner::isHardBoundary(QStringView text, int at)
{
    if (at <= 0 || at >= text.size())
        return true;
    const char16_t before = text[at - 1].unicode();
    const char16_t after = text[at].unicode();
    return before < 0x80 && after < 0x80 && !(before == u'\r' && after == u'\n');
}

void NoteFindScanner::scan(QStringView text, int from, int to, int fromGrapheme, std::vector<Hit>& out) const
{
    scan(text, from, to, fromGrapheme, [&out](const Hit& h) { out.push_back(h); });
}

void NoteFindScanner::scan(
    QStringView text, int from, int to, int fromGrapheme, const std::function<void(const Hit&)>& out) const
{
    if (m_needle.isEmpty() || to <= from)
        return;
    const QStringView part = text.mid(from, to - from);
    const int needleSize = int(m_needle.size());
    if (isPlainAscii(part)) {
        // Each character is a grapheme: offsets are grapheme counts, and only letters need folding.
        if (!m_asciiNeedle)
            return;
        if (needleSize == 1) {
            // One character: a pass over the text, no search call per hit (a paragraph of "[" holds one a character).
            const char16_t want = m_needle.front().unicode();
            const char16_t upper = m_needleHasLetters ? char16_t(want - 32) : want;
            const char16_t* d = part.utf16();
            for (int i = 0, n = int(part.size()); i < n; ++i)
                if (d[i] == want || d[i] == upper)
                    out({fromGrapheme + i, 1, from + i, 1});
            return;
        }
        QString lowered;
        QStringView hay = part;
        if (m_needleHasLetters) {
            lowered.resize(part.size());
            QChar* o = lowered.data();
            for (const QChar c : part) {
                const char16_t u = c.unicode();
                *o++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
            }
            hay = lowered;
        }
        for (qsizetype at = hay.indexOf(m_needle); at >= 0; at = hay.indexOf(m_needle, at + needleSize))
            out({fromGrapheme + int(at), needleSize, from + int(at), needleSize});
        return;
    }
    const Folded hay = fold(part);
    // Folded offset to grapheme index, for starts and ends that fall on grapheme boundaries (the starts rise
    // strictly: every grapheme folds to something).
    const auto graphemeAt = [&](int offset) -> std::optional<int> {
        const auto it = std::lower_bound(hay.graphemeStarts.cbegin(), hay.graphemeStarts.cend(), offset);
        if (it == hay.graphemeStarts.cend() || *it != offset)
            return std::nullopt;
        return int(it - hay.graphemeStarts.cbegin());
    };
    int at = 0;
    while (at <= hay.text.size()) {
        at = int(hay.text.indexOf(m_needle, at));
        if (at < 0)
            break;
        const auto s = graphemeAt(at);
        const auto e = graphemeAt(at + needleSize);
        if (!s || !e) {
            ++at;
            continue;
        }
        const int offset = hay.sourceStarts[*s];
        out({fromGrapheme + *s, *e - *s, from + offset, hay.sourceStarts[*e] - offset});
        at += needleSize;
    }
}

NoteFindScanner::Rescan NoteFindScanner::rescan(QStringView text, int editStart, int oldEditEnd, int newEditEnd,
    int oldCount, const std::function<Hit(int)>& oldHit) const
{
    Rescan r;
    if (m_needle.isEmpty())
        return r;
    const int n = int(text.size());
    const int delta = newEditEnd - oldEditEnd;
    // The old hits that end before the edit stay; the scan starts after the last of them that ends on a hard
    // boundary (or at the block's start), where it stood before.
    int lo = 0, hi = oldCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const Hit h = oldHit(mid);
        if (h.offset + h.length <= editStart)
            lo = mid + 1;
        else
            hi = mid;
    }
    int keep = lo;
    int from = 0;
    int fromGrapheme = 0;
    for (int tries = 0; keep > 0; --keep) {
        const Hit h = oldHit(keep - 1);
        if (isHardBoundary(text, h.offset + h.length)) {
            from = h.offset + h.length;
            fromGrapheme = h.grapheme + h.graphemes;
            break;
        }
        if (++tries == 64) {
            keep = 0;
            break;
        }
    }
    r.keep = keep;
    // Past the first hard boundary after the edit the clusters are the old ones moved; a new hit there on an
    // old hit's place puts the scan back in step with the old one.
    int settled = newEditEnd;
    while (settled < n && !isHardBoundary(text, settled))
        ++settled;
    int reach = std::max(64, 4 * int(m_needle.size()));
    int to = settled;
    for (;;) {
        to = int(std::min<qint64>(n, qint64(to) + reach));
        while (to < n && !isHardBoundary(text, to))
            ++to;
        r.found.clear();
        scan(text, from, to, fromGrapheme, r.found);
        for (size_t j = 0; j < r.found.size(); ++j) {
            const Hit& h = r.found[j];
            if (h.offset < settled)
                continue;
            const int oldOffset = h.offset - delta;
            int a = keep, b = oldCount;
            while (a < b) {
                const int mid = (a + b) / 2;
                if (oldHit(mid).offset < oldOffset)
                    a = mid + 1;
                else
                    b = mid;
            }
            if (a < oldCount) {
                const Hit old = oldHit(a);
                if (old.offset == oldOffset && old.length == h.length) {
                    r.resume = a;
                    r.graphemeShift = h.grapheme - old.grapheme;
                    r.found.resize(j);
                    return r;
                }
            }
        }
        if (to >= n) {
            r.resume = oldCount;
            return r;
        }
        reach *= 2;
    }
}

} // namespace tollvane
