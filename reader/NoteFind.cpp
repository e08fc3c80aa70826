#include "reader/NoteFind.h"

#include "markdown/NoteBlockParser.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>
#include <mutex>

namespace tollvane {

namespace {

// A text folded for case- and diacritic-insensitive comparison, with where each grapheme begins in it.
struct Folded {
    QString text;
    QList<int> graphemeStarts; // one per grapheme, plus the end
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

Folded fold(const QString& text)
{
    Folded f;
    f.text.reserve(text.size());
    f.graphemeStarts.reserve(text.size() + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const int n = int(text.size());
    int start = 0;
    while (start < text.size()) {
        // An ASCII character that another ASCII character (not CR then LF) or the end follows is a grapheme of its
        // own and folds to itself, lower-cased: most text skips the boundary finder and normalisation.
        const char16_t c = text[start].unicode();
        const char16_t next = start + 1 < n ? text[start + 1].unicode() : 0;
        if (c < 0x80 && next < 0x80 && !(c == u'\r' && next == u'\n')) {
            f.graphemeStarts.push_back(int(f.text.size()));
            f.text += QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            ++start;
            continue;
        }
        finder.setPosition(start);
        int end = int(finder.toNextBoundary());
        if (end <= start)
            end = int(text.size());
        f.graphemeStarts.push_back(int(f.text.size()));
        f.text += foldCluster(QStringView(text).mid(start, end - start));
        start = end;
    }
    f.graphemeStarts.push_back(int(f.text.size()));
    return f;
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

NoteFindModel::NoteFindModel(const QList<QString>& blocks, const QString& query)
    : m_query(query)
{
    const QString trimmedQuery = query.trimmed();
    if (!trimmedQuery.isEmpty()) {
        const QString needle = fold(trimmedQuery).text;
        for (qint64 b = 0; b < blocks.size(); ++b) {
            if (blocks[b].isEmpty())
                continue;
            const Folded hay = fold(blocks[b]);
            // Folded offset to grapheme index, for starts and ends that fall on grapheme boundaries (the starts
            // rise strictly: every grapheme folds to something).
            const auto graphemeAt = [&](int offset) -> std::optional<int> {
                const auto it = std::lower_bound(hay.graphemeStarts.cbegin(), hay.graphemeStarts.cend(), offset);
                if (it == hay.graphemeStarts.cend() || *it != offset)
                    return std::nullopt;
                return int(it - hay.graphemeStarts.cbegin());
            };
            int from = 0;
            while (from <= hay.text.size()) {
                const int at = int(hay.text.indexOf(needle, from));
                if (at < 0)
                    break;
                const auto s = graphemeAt(at);
                const auto e = graphemeAt(at + int(needle.size()));
                if (!s || !e) {
                    from = at + 1;
                    continue;
                }
                m_matches.push_back(NoteFindMatch {b, *s, *e - *s});
                from = at + int(needle.size());
            }
        }
    }
    if (!m_matches.isEmpty())
        m_currentIndex = 0;
    for (const NoteFindMatch& m : m_matches)
        m_matchesByBlock[m.blockIndex].push_back(m);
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
        return NoteBlockParser::visibleTexts(bodyText);
    const QString head = bodyText.left(at);
    const QString transcript = bodyText.mid(at + heading.size()).trimmed();
    QList<QString> result = NoteBlockParser::visibleTexts(head);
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

} // namespace tollvane
