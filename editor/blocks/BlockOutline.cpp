#include "editor/blocks/BlockOutline.h"

#include "markdown/CalloutBlock.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"

namespace tollvane {

namespace {

BlockKind kindOf(NoteBlock::Kind kind)
{
    switch (kind) {
    case NoteBlock::Kind::h1:
    case NoteBlock::Kind::h2:
    case NoteBlock::Kind::h3:
        return BlockKind::heading;
    case NoteBlock::Kind::bullet:
    case NoteBlock::Kind::ordered:
    case NoteBlock::Kind::todo:
        return BlockKind::list;
    case NoteBlock::Kind::quote:
        return BlockKind::quote;
    case NoteBlock::Kind::para:
        return BlockKind::text;
    case NoteBlock::Kind::image:
    case NoteBlock::Kind::attachment:
        return BlockKind::image;
    case NoteBlock::Kind::code:
        return BlockKind::code;
    case NoteBlock::Kind::table:
        return BlockKind::table;
    case NoteBlock::Kind::space:
        return BlockKind::blank;
    case NoteBlock::Kind::divider:
        return BlockKind::divider;
    }
    return BlockKind::text;
}

} // namespace

std::vector<BlockSpan> BlockOutline::build(QStringView text)
{
    const auto parsed = NoteBlockParser::parseWithLineRanges(text);
    std::vector<BlockSpan> spans;
    spans.reserve(parsed.size());
    for (size_t i = 0; i < parsed.size(); ++i)
        spans.push_back({int(i), parsed[i].lineRange, kindOf(parsed[i].block.kind())});
    if (spans.empty())
        spans.push_back({0, {0, 1}, BlockKind::blank});
    return spans;
}

const std::vector<BlockSpan>& BlockOutlineCache::outline(const QString& text, quint64 generation)
{
    if (m_valid && m_generation == generation && m_text == text)
        return m_spans;
    m_spans = BlockOutline::build(text);
    m_text = text;
    m_generation = generation;
    m_valid = true;
    ++m_builds;
    return m_spans;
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

std::vector<LineRange> QuoteRunProjection::spanRanges(QStringView text)
{
    return spanRanges(text, BlockOutline::build(text));
}

std::vector<LineRange> QuoteRunProjection::spanRanges(QStringView text, const std::vector<BlockSpan>& spans)
{
    std::vector<LineRange> runs;
    if (!text.contains(u'>'))
        return runs;
    // Callouts first: their head and body lines form one run.
    std::vector<LineRange> calloutLines;
    for (const auto& p : CalloutBlock::blocks(text))
        calloutLines.push_back(p.lineRange);
    auto calloutAt = [&](int line) -> const LineRange* {
        for (const LineRange& r : calloutLines)
            if (r.contains(line))
                return &r;
        return nullptr;
    };
    const int n = int(spans.size());
    for (int i = 0; i < n;) {
        const BlockSpan& s = spans[size_t(i)];
        if (const LineRange* c = calloutAt(s.lineRange.lowerBound)) {
            int j = i;
            while (j < n && c->contains(spans[size_t(j)].lineRange.lowerBound))
                ++j;
            if (j - i >= 2)
                runs.push_back({i, j});
            i = std::max(j, i + 1);
            continue;
        }
        if (s.kind == BlockKind::quote) {
            int j = i;
            while (j < n && spans[size_t(j)].kind == BlockKind::quote && !calloutAt(spans[size_t(j)].lineRange.lowerBound))
                ++j;
            if (j - i >= 2)
                runs.push_back({i, j});
            i = j;
            continue;
        }
        ++i;
    }
    return runs;
}

std::optional<LineRange> QuoteRunProjection::runLineRange(QStringView text, int spanIndex)
{
    const auto spans = BlockOutline::build(text);
    for (const LineRange& run : spanRanges(text, spans))
        if (run.contains(spanIndex))
            return LineRange {spans[size_t(run.lowerBound)].lineRange.lowerBound,
                spans[size_t(run.upperBound - 1)].lineRange.upperBound};
    return std::nullopt;
}

} // namespace tollvane
