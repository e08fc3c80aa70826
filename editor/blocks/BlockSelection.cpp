#include "editor/blocks/BlockSelection.h"

#include "editor/blocks/BlockMove.h"
#include "editor/blocks/BlockOutline.h"
#include "markdown/FenceBlockSpan.h"
#include "markdown/ToggleBlock.h"

#include <algorithm>

namespace tollvane {

namespace {

using State = BlockSelection::State;
using Case = State::Case;
using Ev = BlockSelection::Event;

QSet<int> rangeSet(int a, int b)
{
    QSet<int> s;
    for (int i = std::min(a, b); i <= std::max(a, b); ++i)
        s.insert(i);
    return s;
}

bool validIndices(const QSet<int>& indices, int count)
{
    if (indices.isEmpty())
        return false;
    for (int i : indices)
        if (i < 0 || i >= count)
            return false;
    return true;
}

std::vector<int> sorted(const QSet<int>& s)
{
    std::vector<int> v(s.begin(), s.end());
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

State BlockSelection::sanitized(const State& state, int blockCount)
{
    if (state.kind != Case::blocks)
        return state;
    QSet<int> kept;
    for (int i : state.indices)
        if (i >= 0 && i < blockCount)
            kept.insert(i);
    if (kept.isEmpty())
        return State::none();
    int anchor = state.anchor;
    if (!kept.contains(anchor) && (anchor < 0 || anchor >= blockCount))
        anchor = *std::min_element(kept.begin(), kept.end());
    return State::blocks(kept, anchor);
}

State BlockSelection::transition(const State& input, const Event& e, int n)
{
    const State state = sanitized(input, n);
    const bool isText = state.kind == Case::textCaret || state.kind == Case::textRange || state.kind == Case::none;
    const int c = e.currentBlock;
    const int b = e.block;
    int lo = 0, hi = 0;
    if (state.kind == Case::blocks) {
        lo = *std::min_element(state.indices.begin(), state.indices.end());
        hi = *std::max_element(state.indices.begin(), state.indices.end());
    }
    const int a = state.anchor;
    switch (e.kind) {
    case Ev::Case::escape:
        if (isText)
            return n >= 1 ? State::blocks({c}, c) : State::none();
        return State::none();
    case Ev::Case::commandA:
        if (state.kind == Case::blocks)
            return n >= 1 ? State::blocks(rangeSet(0, n - 1), a) : state;
        if (state.kind == Case::marqueeInProgress)
            return state;
        if (state.kind == Case::textRange)
            return n >= 1 ? State::blocks(rangeSet(0, n - 1), c) : state;
        return State::textRange();
    case Ev::Case::arrow:
        if (state.kind != Case::blocks)
            return state;
        if (e.direction == Direction::down) {
            const int t = std::min(n - 1, hi + 1);
            return State::blocks({t}, t);
        } else {
            const int t = std::max(0, lo - 1);
            return State::blocks({t}, t);
        }
    case Ev::Case::shiftArrow:
        if (state.kind != Case::blocks)
            return state;
        if (e.direction == Direction::down) {
            if (a == hi && lo < hi)
                return State::blocks(rangeSet(lo + 1, hi), a);
            return State::blocks(rangeSet(lo, std::min(n - 1, hi + 1)), a);
        } else {
            if (a == lo && lo < hi)
                return State::blocks(rangeSet(lo, hi - 1), a);
            return State::blocks(rangeSet(std::max(0, lo - 1), hi), a);
        }
    case Ev::Case::shiftClick:
        if (state.kind == Case::blocks)
            return State::blocks(rangeSet(a, b), a);
        if (state.kind == Case::marqueeInProgress)
            return State::blocks(rangeSet(c, b), c);
        return b == c ? State::textRange() : State::blocks(rangeSet(c, b), c);
    case Ev::Case::commandShiftClick:
        if (state.kind == Case::blocks) {
            QSet<int> s = state.indices;
            if (s.contains(b))
                s.remove(b);
            else
                s.insert(b);
            if (s.isEmpty())
                return State::none();
            const int anchor = s.contains(a) ? a : *std::min_element(s.begin(), s.end());
            return State::blocks(s, anchor);
        }
        return b == c ? State::blocks({b}, c) : State::blocks({c, b}, c);
    }
    return state;
}

std::optional<QStringList> BlockSelectionOps::deleteBlocks(
    const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices)
{
    if (!validIndices(indices, int(spans.size())))
        return std::nullopt;
    QSet<int> remove;
    for (int i : indices) {
        const BlockSpan& s = spans[size_t(i)];
        for (int l = s.lineRange.lowerBound; l < s.lineRange.upperBound; ++l)
            remove.insert(l);
        if (s.kind == BlockKind::table)
            if (const auto c = BlockEdit::tableCommentLine(lines, s))
                remove.insert(*c);
    }
    QStringList out;
    for (int i = 0; i < lines.size(); ++i)
        if (!remove.contains(i))
            out << lines[i];
    return out;
}

namespace {

struct LogicalView {
    std::vector<BlockSpan> spans;
    BlockMove::Logical logical;
};

LogicalView logicalOf(const QStringList& lines)
{
    LogicalView v;
    v.spans = BlockOutline::build(BlockLines::join(lines));
    auto atomic = BlockMove::toggleSpanRanges(lines, v.spans);
    const auto fences = BlockMove::fenceSpanRanges(lines, v.spans);
    atomic.insert(atomic.end(), fences.begin(), fences.end());
    v.logical = BlockMove::logicalBlocks(lines, v.spans, atomic);
    return v;
}

} // namespace

std::optional<BlockSelectionOps::Result> BlockSelectionOps::moveSelection(const QStringList& lines,
    const std::vector<BlockSpan>& spans, const QSet<int>& indices, BlockSelection::Direction direction)
{
    if (!validIndices(indices, int(spans.size())))
        return std::nullopt;
    const bool down = direction == BlockSelection::Direction::down;
    LogicalView v = logicalOf(lines);
    if (v.spans.size() != spans.size())
        return std::nullopt;
    QSet<int> logicalSet;
    for (int i : indices)
        logicalSet.insert(v.logical.spanToLogical[size_t(i)]);
    std::vector<int> order = sorted(logicalSet);
    const int logicalCount = int(v.logical.spans.size());
    if (down && order.back() == logicalCount - 1)
        return std::nullopt;
    if (!down && order.front() == 0)
        return std::nullopt;
    if (down)
        std::reverse(order.begin(), order.end());
    QStringList current = lines;
    for (int h : order) {
        const LogicalView cur = logicalOf(current);
        auto moved = BlockMove::move(current, cur.logical.spans, h, down ? h + 2 : h - 1);
        if (!moved)
            return std::nullopt;
        current = *moved;
    }
    const LogicalView after = logicalOf(current);
    Result r {current, {}};
    for (int c : logicalSet) {
        const int d = down ? c + 1 : c - 1;
        if (d < 0 || d >= int(after.logical.spans.size()))
            continue;
        const int first = after.logical.spans[size_t(d)].lineRange.lowerBound;
        for (const BlockSpan& s : after.spans)
            if (s.lineRange.lowerBound == first) {
                r.newIndices.insert(s.index);
                break;
            }
    }
    return r;
}

namespace {

std::optional<LineRange> toggleUnit(const QStringList& lines, LineRange r)
{
    return BlockSelectionOps::toggleDisclosureLineRange(r, lines);
}

QSet<int> blocksStartingIn(const std::vector<BlockSpan>& spans, int from, int to)
{
    QSet<int> s;
    for (const BlockSpan& b : spans)
        if (b.lineRange.lowerBound >= from && b.lineRange.lowerBound < to)
            s.insert(b.index);
    return s;
}

} // namespace

std::optional<BlockSelectionOps::Result> BlockSelectionOps::moveContiguousBlocks(
    const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices, int gap)
{
    const int n = int(spans.size());
    if (!validIndices(indices, n) || !isContiguous(indices))
        return std::nullopt;
    const int lo = *std::min_element(indices.begin(), indices.end());
    const int hi = *std::max_element(indices.begin(), indices.end());
    if (gap < 0 || gap > n || (gap >= lo && gap <= hi + 1))
        return std::nullopt;
    auto atomic = BlockMove::toggleSpanRanges(lines, spans);
    const auto fences = BlockMove::fenceSpanRanges(lines, spans);
    atomic.insert(atomic.end(), fences.begin(), fences.end());
    for (const LineRange& r : atomic)
        if (r.lowerBound < gap && gap < r.upperBound) {
            gap = (r.upperBound - gap < gap - r.lowerBound) ? r.upperBound : r.lowerBound;
            break;
        }
    const auto views = BlockLines::views(lines);
    auto unitStart = [&](int i) {
        if (auto t = toggleUnit(lines, spans[size_t(i)].lineRange))
            return t->lowerBound;
        if (auto f = FenceBlockSpan::coalescedLineRange(views, spans, i))
            return f->lowerBound;
        return spans[size_t(i)].lineRange.lowerBound;
    };
    auto unitEnd = [&](int i) {
        if (auto t = toggleUnit(lines, spans[size_t(i)].lineRange))
            return t->upperBound;
        if (auto f = FenceBlockSpan::coalescedLineRange(views, spans, i))
            return f->upperBound;
        return spans[size_t(i)].lineRange.upperBound;
    };
    const int start = unitStart(lo);
    const int end = unitEnd(hi);
    if (!(0 <= start && start <= end && end <= lines.size()))
        return std::nullopt;
    int target = gap == n ? int(lines.size()) : spans[size_t(gap)].lineRange.lowerBound;
    const int moved = end - start;
    if (start < target)
        target -= moved;
    QStringList rest = lines;
    const QStringList chunk = lines.mid(start, moved);
    rest.remove(start, moved);
    if (target < 0 || target > rest.size())
        return std::nullopt;
    for (int k = 0; k < chunk.size(); ++k)
        rest.insert(target + k, chunk[k]);
    const auto after = BlockOutline::build(BlockLines::join(rest));
    return Result {rest, blocksStartingIn(after, target, target + moved)};
}

std::optional<BlockSelectionOps::Result> BlockSelectionOps::duplicateBlocks(
    const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices)
{
    if (!validIndices(indices, int(spans.size())))
        return std::nullopt;
    const QString text = BlockLines::join(lines);
    const auto views = BlockLines::views(lines);
    const auto runs = QuoteRunProjection::spanRanges(text, spans);
    auto unit = [&](int i) -> LineRange {
        const LineRange own = spans[size_t(i)].lineRange;
        if (auto t = toggleUnit(lines, own))
            return *t;
        for (const LineRange& run : runs)
            if (run.contains(i))
                return {spans[size_t(run.lowerBound)].lineRange.lowerBound,
                    spans[size_t(run.upperBound - 1)].lineRange.upperBound};
        if (auto f = FenceBlockSpan::coalescedLineRange(views, spans, i))
            return *f;
        return own;
    };
    const std::vector<int> order = sorted(indices);
    QStringList copy;
    for (int i : order) {
        const LineRange u = unit(i);
        copy.append(lines.mid(u.lowerBound, u.count()));
    }
    const int at = unit(order.back()).upperBound;
    QStringList out = lines;
    for (int k = 0; k < copy.size(); ++k)
        out.insert(at + k, copy[k]);
    const auto after = BlockOutline::build(BlockLines::join(out));
    return Result {out, blocksStartingIn(after, at, at + int(copy.size()))};
}

std::optional<QString> BlockSelectionOps::markdownForSelection(
    const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices)
{
    if (!validIndices(indices, int(spans.size())))
        return std::nullopt;
    QStringList pieces;
    for (int i : sorted(indices)) {
        const LineRange r = spans[size_t(i)].lineRange;
        pieces << lines.mid(r.lowerBound, r.count()).join(u'\n');
    }
    return pieces.join(u'\n') + u'\n';
}

std::optional<QStringList> BlockSelectionOps::indentSelection(
    const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices, bool shiftHeld)
{
    if (!validIndices(indices, int(spans.size())))
        return std::nullopt;
    QStringList out = lines;
    bool changed = false;
    for (int i : indices) {
        const LineRange r = spans[size_t(i)].lineRange;
        for (int l = r.lowerBound; l < r.upperBound && l < out.size(); ++l) {
            QString& line = out[l];
            if (!shiftHeld) {
                line.prepend(u"  ");
                changed = true;
            } else {
                for (int k = 0; k < 2 && line.startsWith(u' '); ++k) {
                    line.remove(0, 1);
                    changed = true;
                }
            }
        }
    }
    if (!changed)
        return std::nullopt;
    return out;
}

std::optional<QStringList> BlockSelectionOps::typedReplacement(
    const QStringList& lines, const std::vector<LineRange>& selectedBlockLineRanges, const QString& typed)
{
    if (selectedBlockLineRanges.empty())
        return std::nullopt;
    int lo = INT_MAX, hi = INT_MIN;
    for (const LineRange& r : selectedBlockLineRanges) {
        lo = std::min(lo, r.lowerBound);
        hi = std::max(hi, r.upperBound);
    }
    if (!(0 <= lo && lo < hi && hi <= lines.size()))
        return std::nullopt;
    QSet<int> remove;
    for (const LineRange& r : selectedBlockLineRanges)
        for (int l = std::max(0, r.lowerBound); l < std::min<int>(r.upperBound, int(lines.size())); ++l)
            remove.insert(l);
    QStringList out;
    for (int i = 0; i < lines.size(); ++i) {
        if (i == lo)
            out << typed;
        if (!remove.contains(i))
            out << lines[i];
    }
    return out;
}

std::optional<LineRange> BlockSelectionOps::toggleDisclosureLineRange(LineRange blockLines, const QStringList& lines)
{
    if (blockLines.isEmpty())
        return std::nullopt;
    const int first = blockLines.lowerBound;
    // Cheap exit: only a toggle's open or summary line heads a unit.
    if (first >= lines.size())
        return std::nullopt;
    const QString& line = lines[first];
    if (!ToggleBlock::isOpenMarkerLine(line) && !ToggleBlock::rawSummaryInner(line))
        return std::nullopt;
    for (const auto& t : ToggleBlock::editorToggles(BlockLines::views(lines))) {
        if (!t.closeLine)
            continue;
        const int head = t.summaryLine.value_or(t.openLine);
        if (head == first || t.openLine == first)
            return LineRange {t.openLine, *t.closeLine + 1};
    }
    return std::nullopt;
}

QSet<int> BlockSelectionOps::remapCollapsedAfterDuplicate(
    const QSet<int>& collapsed, int sourceOrdinal, int copiedToggleCount)
{
    if (copiedToggleCount <= 0)
        return collapsed;
    QSet<int> out;
    for (int o : collapsed) {
        if (o < sourceOrdinal)
            out.insert(o);
        else if (o < sourceOrdinal + copiedToggleCount) {
            out.insert(o);
            out.insert(o + copiedToggleCount);
        } else
            out.insert(o + copiedToggleCount);
    }
    return out;
}

} // namespace tollvane
