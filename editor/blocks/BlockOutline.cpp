#include "editor/blocks/BlockOutline.h"

#include "markdown/CalloutBlock.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"

#include <algorithm>

namespace tollvane {

namespace {

bool sameText(const QString& a, const QString& b) { return (a.constData() == b.constData() && a.size() == b.size()) || a == b; }

// A line whose kind reads the same alone as in its place: no fence, table or divider can start, end or hold it.
std::optional<BlockKind> aloneKind(QStringView line)
{
    if (MarkdownText::isFenceLine(line) || line.contains(u'|'))
        return std::nullopt;
    const QStringView t = MarkdownText::trimmed(line);
    if (!t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c == u'-' || c == u':' || c == u' ' || c == u'\t'; }))
        return std::nullopt; // a delimiter row, or a divider
    const auto parsed = NoteBlockParser::parseWithLineRanges(line);
    if (parsed.size() != 1)
        return std::nullopt;
    const BlockKind kind = BlockOutline::kindOf(parsed.front().block);
    if (kind == BlockKind::divider || kind == BlockKind::code || kind == BlockKind::table)
        return std::nullopt;
    return kind;
}

} // namespace

const std::vector<BlockSpan>& BlockOutlineCache::outline(const QString& text, quint64 generation)
{
    if (m_valid && m_generation == generation && sameText(m_text, text))
        return m_spans;
    if (!m_valid || !sameKindsAfterLineEdit(text)) {
        m_spans = BlockOutline::build(text);
        ++m_builds;
    }
    m_text = text;
    m_generation = generation;
    m_valid = true;
    return m_spans;
}

// An edit inside one line that keeps the line's kind (and can neither open nor close a fence or table) leaves
// every span as it was: spans hold line ranges and kinds only.
bool BlockOutlineCache::sameKindsAfterLineEdit(const QString& text) const
{
    const qsizetype prefix = MarkdownText::commonPrefixLength(m_text, text);
    const qsizetype limit = std::min(m_text.size(), text.size()) - prefix;
    const qsizetype suffix = MarkdownText::commonSuffixLength(m_text, text, limit);
    const QStringView removed = QStringView(m_text).mid(prefix, m_text.size() - prefix - suffix);
    const QStringView inserted = QStringView(text).mid(prefix, text.size() - prefix - suffix);
    if (removed.contains(u'\n') || inserted.contains(u'\n'))
        return false;
    const qsizetype start = prefix == 0 ? 0 : m_text.lastIndexOf(u'\n', prefix - 1) + 1;
    qsizetype oldEnd = m_text.indexOf(u'\n', prefix);
    if (oldEnd < 0)
        oldEnd = m_text.size();
    const qsizetype newEnd = oldEnd + (inserted.size() - removed.size());
    const int line = int(QStringView(m_text).left(start).count(u'\n'));
    const auto index = BlockLines::blockIndexForLine(m_spans, line);
    if (!index || m_spans[size_t(*index)].lineRange.count() != 1)
        return false;
    const auto before = aloneKind(QStringView(m_text).mid(start, oldEnd - start));
    const auto after = aloneKind(QStringView(text).mid(start, newEnd - start));
    return before && after && *before == *after && m_spans[size_t(*index)].kind == *before;
}

QStringList BlockLines::split(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(u'\n', start);
        if (nl < 0) {
            lines << text.mid(start).toString();
            break;
        }
        lines << text.mid(start, nl - start).toString();
        start = nl + 1;
    }
    return lines;
}

QString BlockLines::join(const QStringList& lines) { return lines.join(u'\n'); }

std::vector<QStringView> BlockLines::views(const QStringList& lines)
{
    std::vector<QStringView> v;
    v.reserve(size_t(lines.size()));
    for (const QString& l : lines)
        v.push_back(l);
    return v;
}

int BlockLines::lineStartOffset(const QStringList& lines, int lineIndex)
{
    if (lineIndex <= 0 || lines.isEmpty())
        return 0;
    const int n = std::min<int>(lineIndex, int(lines.size()));
    int offset = 0;
    for (int i = 0; i < n; ++i)
        offset += int(lines[i].size()) + (i < int(lines.size()) - 1 ? 1 : 0);
    return offset;
}

std::optional<int> BlockLines::blockIndexForLine(const std::vector<BlockSpan>& spans, int line)
{
    // Spans tile the lines in order: a binary search keeps long notes cheap.
    int lo = 0, hi = int(spans.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const LineRange r = spans[size_t(mid)].lineRange;
        if (line < r.lowerBound)
            hi = mid - 1;
        else if (line >= r.upperBound)
            lo = mid + 1;
        else
            return mid;
    }
    return std::nullopt;
}

} // namespace tollvane
