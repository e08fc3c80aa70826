#include "editor/blocks/BlockMove.h"

#include "editor/blocks/BlockOutline.h"
#include "foundation/TextRange.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/TableMeta.h"
#include "markdown/ToggleBlock.h"

#include <QMap>
#include <algorithm>

namespace tollvane {

bool isContiguous(const QSet<int>& indices)
{
    if (indices.isEmpty())
        return false;
    const auto [lo, hi] = std::minmax_element(indices.begin(), indices.end());
    return *hi - *lo + 1 == int(indices.size());
}

namespace {

bool tiles(const QStringList& lines, const std::vector<BlockSpan>& spans)
{
    if (spans.empty())
        return lines.isEmpty();
    int at = 0;
    for (const BlockSpan& s : spans) {
        if (s.lineRange.lowerBound != at || s.lineRange.isEmpty())
            return false;
        at = s.lineRange.upperBound;
    }
    return at == lines.size();
}

} // namespace

std::optional<BlockMove::Moved> BlockMove::moveReportingLine(
    const QStringList& lines, const std::vector<BlockSpan>& spans, int from, int to)
{
    const int n = int(spans.size());
    if (n == 0 || from < 0 || from >= n || to < 0 || to > n)
        return std::nullopt;
    if (!tiles(lines, spans))
        return std::nullopt;
    if (to == from || to == from + 1)
        return std::nullopt;
    std::vector<int> order;
    for (int i = 0; i < n; ++i)
        if (i != from)
            order.push_back(i);
    const int at = to > from ? to - 1 : to;
    order.insert(order.begin() + at, from);
    Moved m;
    for (int i : order) {
        if (i == from)
            m.movedFirstLine = int(m.lines.size());
        const LineRange r = spans[size_t(i)].lineRange;
        m.lines.append(lines.mid(r.lowerBound, r.count()));
    }
    return m;
}

std::optional<QStringList> BlockMove::move(
    const QStringList& lines, const std::vector<BlockSpan>& spans, int from, int to)
{
    auto m = moveReportingLine(lines, spans, from, to);
    if (!m)
        return std::nullopt;
    return std::move(m->lines);
}

std::vector<LineRange> BlockMove::fenceSpanRanges(const QStringList& lines, const std::vector<BlockSpan>& spans)
{
    std::vector<LineRange> ranges;
    // Pair the fence lines once.
    std::vector<LineRange> blocks;
    int open = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (!MarkdownText::isFenceLine(lines[i]))
            continue;
        if (open < 0)
            open = i;
        else {
            blocks.push_back({open, i + 1});
            open = -1;
        }
    }
    if (open >= 0)
        blocks.push_back({open, int(lines.size())});
    auto fenceOf = [&](const BlockSpan& s) {
        const int d = s.lineRange.lowerBound;
        for (const LineRange& b : blocks)
            if (b.contains(d))
                return b;
        return s.lineRange;
    };
    const int n = int(spans.size());
    for (int i = 0; i < n;) {
        if (spans[size_t(i)].kind != BlockKind::code) {
            ++i;
            continue;
        }
        const LineRange block = fenceOf(spans[size_t(i)]);
        int j = i + 1;
        while (j < n && spans[size_t(j)].kind == BlockKind::code && fenceOf(spans[size_t(j)]) == block)
            ++j;
        ranges.push_back({i, j});
        i = j;
    }
    return ranges;
}

std::vector<LineRange> BlockMove::toggleSpanRanges(const QStringList& lines, const std::vector<BlockSpan>& spans)
{
    std::vector<LineRange> ranges;
    const auto views = BlockLines::views(lines);
    for (const auto& t : ToggleBlock::editorToggles(views)) {
        if (!t.closeLine)
            continue;
        const auto first = BlockLines::blockIndexForLine(spans, t.openLine);
        const auto last = BlockLines::blockIndexForLine(spans, *t.closeLine);
        if (first && last)
            ranges.push_back({*first, *last + 1});
    }
    return ranges;
}

BlockMove::Logical BlockMove::logicalBlocks(
    const QStringList& lines, const std::vector<BlockSpan>& spans, const std::vector<LineRange>& atomicSpanRanges)
{
    Q_UNUSED(lines);
    QMap<int, LineRange> byLower;
    for (const LineRange& r : atomicSpanRanges)
        byLower[r.lowerBound] = r;
    Logical result;
    result.spanToLogical.assign(spans.size(), 0);
    const int n = int(spans.size());
    for (int i = 0; i < n;) {
        const int logical = int(result.spans.size());
        auto it = byLower.find(i);
        if (it != byLower.end() && it->upperBound > i) {
            const int end = std::min(it->upperBound, n);
            result.spans.push_back({logical,
                {spans[size_t(i)].lineRange.lowerBound, spans[size_t(end - 1)].lineRange.upperBound},
                spans[size_t(i)].kind});
            for (int k = i; k < end; ++k)
                result.spanToLogical[size_t(k)] = logical;
            i = end;
        } else {
            result.spans.push_back({logical, spans[size_t(i)].lineRange, spans[size_t(i)].kind});
            result.spanToLogical[size_t(i)] = logical;
            ++i;
        }
    }
    return result;
}

BlockMove::Logical BlockMove::logicalBlocks(const QStringList& lines, const std::vector<BlockSpan>& spans)
{
    return logicalBlocks(lines, spans, fenceSpanRanges(lines, spans));
}

std::optional<int> BlockMove::snapFenceGap(
    int gap, const std::optional<LineRange>& sourceFence, const std::vector<LineRange>& fenceRanges)
{
    for (const LineRange& r : fenceRanges) {
        if (r.lowerBound < gap && gap < r.upperBound) {
            gap = (r.upperBound - gap < gap - r.lowerBound) ? r.upperBound : r.lowerBound;
            break;
        }
    }
    if (sourceFence && (gap == sourceFence->lowerBound || gap == sourceFence->upperBound))
        return std::nullopt;
    return gap;
}

QSet<int> BlockMove::remapAfterMove(const QSet<int>& indices, int from, int to)
{
    QSet<int> out;
    for (int j : indices) {
        if (j == from) {
            out.insert(to);
            continue;
        }
        int k = j > from ? j - 1 : j;
        if (k >= to)
            ++k;
        out.insert(k);
    }
    return out;
}

QSet<int> BlockMove::remapCollapsedAfterDelete(const QSet<int>& collapsed, int deletedOrdinal)
{
    QSet<int> out;
    for (int o : collapsed)
        if (o != deletedOrdinal)
            out.insert(o > deletedOrdinal ? o - 1 : o);
    return out;
}

std::optional<int> BlockEdit::tableCommentLine(const QStringList& lines, const BlockSpan& table)
{
    const int below = table.lineRange.upperBound;
    if (below < lines.size() && TableMeta::isCommentLine(lines[below]))
        return below;
    return TableMeta::adjacentCommentLineIndexAbove(table.lineRange, BlockLines::views(lines));
}

std::optional<QStringList> BlockEdit::delete_(const QStringList& lines, const std::vector<BlockSpan>& spans, int index)
{
    if (index < 0 || index >= int(spans.size()))
        return std::nullopt;
    const BlockSpan& s = spans[size_t(index)];
    QSet<int> remove;
    for (int l = s.lineRange.lowerBound; l < s.lineRange.upperBound; ++l)
        remove.insert(l);
    if (s.kind == BlockKind::table)
        if (const auto c = tableCommentLine(lines, s))
            remove.insert(*c);
    QStringList out;
    for (int i = 0; i < lines.size(); ++i)
        if (!remove.contains(i))
            out << lines[i];
    return out;
}

QSet<int> BlockDragSet::forDrag(int source, const QSet<int>& selection)
{
    if (selection.contains(source) && isContiguous(selection))
        return selection;
    return {source};
}

namespace {

struct Snippet {
    QStringList lines;
    bool multiLine = false;
    int caretLine = 0;
    int caretColumn = 0;
    int caretOffset() const
    {
        int off = 0;
        for (int i = 0; i < caretLine; ++i)
            off += int(lines[i].size()) + 1;
        return off + caretColumn;
    }
};

Snippet snippet(BlockInsertion::Kind kind)
{
    using K = BlockInsertion::Kind;
    switch (kind) {
    case K::h1: return {{u"# "_qs}, false, 0, 2};
    case K::h2: return {{u"## "_qs}, false, 0, 3};
    case K::h3: return {{u"### "_qs}, false, 0, 4};
    case K::todo: return {{u"- [ ] "_qs}, false, 0, 6};
    case K::bullet: return {{u"- "_qs}, false, 0, 2};
    case K::ordered: return {{u"1. "_qs}, false, 0, 3};
    case K::quote: return {{u"> "_qs}, false, 0, 2};
    case K::codeFence: return {{u"```"_qs, QString(), u"```"_qs}, true, 1, 0};
    case K::divider: return {{u"---"_qs, QString()}, true, 1, 0};
    }
    return {};
}

} // namespace

BlockInsertion::Result BlockInsertion::apply(const QString& text, int caretLocation, Kind kind)
{
    const int caret = std::clamp(caretLocation, 0, int(text.size()));
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    TextRange line {0, 0};
    bool found = false;
    for (const TextRange& r : ranges)
        if (r.location <= caret && caret <= r.location + r.length) {
            line = r;
            found = true;
            break;
        }
    if (!found && !ranges.empty())
        line = ranges.back();
    const Snippet s = snippet(kind);
    QString out = text;
    if (caret == line.location) {
        const QString insert = s.multiLine ? s.lines.join(u'\n') + u'\n' : s.lines.first();
        out.insert(caret, insert);
        return {out, caret + s.caretOffset()};
    }
    const int at = int(line.location + line.length);
    out.insert(at, u'\n' + s.lines.join(u'\n'));
    return {out, at + s.caretOffset() + 1};
}

const QString& BlockClipboard::blocksType()
{
    static const QString type = QStringLiteral("com.tollvane.markdown-blocks");
    return type;
}

std::optional<BlockPaste::Plan> BlockPaste::plan(
    const std::optional<QString>& pasteboardMarkdown, const std::optional<QString>& plainText, int caretBlockStart)
{
    QString md;
    if (pasteboardMarkdown && !pasteboardMarkdown->isEmpty())
        md = *pasteboardMarkdown;
    else if (plainText && plainText->contains(u'\n'))
        md = *plainText;
    else
        return std::nullopt;
    if (!md.endsWith(u'\n'))
        md += u'\n';
    return Plan {caretBlockStart, md};
}

} // namespace tollvane
