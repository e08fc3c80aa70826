#include "editor/textview/EditorPlanners.h"

#include "editor/textview/ChainBlocks.h"
#include "markdown/MarkdownText.h"
#include "markdown/TaskLine.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

struct Pair {
    TextRange open;
    TextRange close;
    int openEnd() const { return open.end(); }
    int contentLength() const { return close.location - open.end(); }
    int closeEnd() const { return close.end(); }
};

std::vector<Pair> pairs(const std::vector<TextRange>& ranges)
{
    std::vector<Pair> out;
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
        out.push_back({ranges[i], ranges[i + 1]});
    return out;
}

std::optional<Pair> bordering(int caret, const std::vector<TextRange>& ranges)
{
    for (const Pair& p : pairs(ranges))
        if (caret == p.open.location || caret == p.openEnd() || caret == p.closeEnd())
            return p;
    return std::nullopt;
}

std::vector<BlockSpan> outlineOf(const BlockAtomicDelete::Outline& parse, const QString& text)
{
    return parse ? parse(text) : ChainBlocks::outline(text);
}

std::vector<BlockSpan> proposedOutlineOf(const BlockAtomicDelete::Outline& parse, const QString& text)
{
    return parse ? parse(text) : ChainBlocks::proposedOutline(text);
}

std::vector<TextRange> rangesOf(const QString& text)
{
    return MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
}

int lineOf(const std::vector<TextRange>& ranges, int offset)
{
    const int line = ChainBlocks::lineHolding(ranges, offset);
    return line;
}

} // namespace

// --- emphasis

std::optional<EmphasisBoundaryDelete::Replacement> EmphasisBoundaryDelete::decideBackward(
    int caret, const std::vector<TextRange>& delimiterRanges)
{
    const auto p = bordering(caret, delimiterRanges);
    if (!p)
        return std::nullopt;
    if (caret == p->closeEnd()) {
        if (p->contentLength() <= 1)
            return Replacement {TextRange::fromBounds(p->open.location, caret), {}, p->open.location};
        return Replacement {{p->close.location - 1, 1}, {}, p->close.location - 1};
    }
    if (caret == p->openEnd() && p->contentLength() == 0)
        return Replacement {TextRange::fromBounds(p->open.location, p->closeEnd()), {}, p->open.location};
    return std::nullopt;
}

std::optional<EmphasisBoundaryDelete::Replacement> EmphasisBoundaryDelete::decideForward(
    int caret, const std::vector<TextRange>& delimiterRanges)
{
    const auto p = bordering(caret, delimiterRanges);
    if (!p || caret != p->open.location)
        return std::nullopt;
    if (p->contentLength() <= 1)
        return Replacement {TextRange::fromBounds(caret, p->closeEnd()), {}, caret};
    return Replacement {{p->openEnd(), 1}, {}, p->openEnd()};
}

std::optional<EmphasisBoundaryDelete::Replacement> EmphasisBoundaryDelete::collapsePair(
    TextRange deletionRange, const std::vector<TextRange>& delimiterRanges)
{
    for (const Pair& p : pairs(delimiterRanges))
        if (deletionRange.location == p.openEnd() && deletionRange.length == p.contentLength())
            return Replacement {{p.open.location, p.open.length + p.close.length}, {}, p.open.location};
    return std::nullopt;
}

// --- atomic blocks

std::optional<TextRange> BlockAtomicDelete::checkboxMarkerDeleteTarget(
    const QString& text, TextRange selection, bool forward, const std::vector<TextRange>& lineRanges)
{
    if (selection.length != 0)
        return std::nullopt;
    const std::vector<TextRange> computed = lineRanges.empty() ? rangesOf(text) : std::vector<TextRange> {};
    const auto& ranges = lineRanges.empty() ? computed : lineRanges;
    const int c = selection.location;
    const int line = lineOf(ranges, c);
    if (line < 0)
        return std::nullopt;
    const TextRange lr = ranges[size_t(line)];
    const int i = c - lr.location - (forward ? 0 : 1);
    if (i < 0 || i >= lr.length)
        return std::nullopt;
    const QStringView lineText = QStringView(text).sliced(lr.location, lr.length);
    const auto task = TaskLine::match(lineText);
    if (!task || !task->isCheckbox())
        return std::nullopt;
    if (i < task->markerStart || i >= task->markerEnd)
        return std::nullopt;
    const auto lines = MarkdownText::splitLines(text);
    const auto indices = TaskLine::checkboxLineIndices(lines);
    if (std::find(indices.begin(), indices.end(), line) == indices.end())
        return std::nullopt; // inside a code fence
    return TextRange(lr.location + task->markerStart, task->markerEnd - task->markerStart);
}

std::optional<int> BlockAtomicDelete::imageDeleteTarget(const QString& text, int caretLocation, bool forward,
    const std::vector<TextRange>& lineRanges, const Outline& parse)
{
    const std::vector<TextRange> computed = lineRanges.empty() ? rangesOf(text) : std::vector<TextRange> {};
    const auto& ranges = lineRanges.empty() ? computed : lineRanges;
    const int b = lineOf(ranges, caretLocation);
    if (b < 0)
        return std::nullopt;
    bool embedNear = false;
    for (int i = b - 1; i <= b + 1; ++i)
        if (i >= 0 && i < int(ranges.size())
            && QStringView(text).sliced(ranges[size_t(i)].location, ranges[size_t(i)].length).contains(u"!["))
            embedNear = true;
    if (!embedNear)
        return std::nullopt;
    const auto spans = outlineOf(parse, text);
    const auto imageAt = [&](int line) -> std::optional<int> {
        const int s = ChainBlocks::spanHolding(spans, line);
        if (s >= 0 && spans[size_t(s)].kind == BlockKind::image)
            return spans[size_t(s)].index;
        return std::nullopt;
    };
    if (auto here = imageAt(b))
        return here;
    if (forward && caretLocation == ranges[size_t(b)].end())
        return b + 1 < int(ranges.size()) ? imageAt(b + 1) : std::nullopt;
    if (!forward && caretLocation == ranges[size_t(b)].location && b > 0)
        return imageAt(b - 1);
    return std::nullopt;
}

std::optional<TextRange> BlockAtomicDelete::proposedDeletionRange(
    const QString& text, TextRange selection, bool forward)
{
    if (selection.length > 0)
        return selection;
    const int c = selection.location;
    if (c < 0 || c > text.size())
        return std::nullopt;
    // Grapheme boundaries around the caret only: a cluster always ends after a line feed, so the stretch from
    // just after the line feed before the caret's neighbour to just after the next line feed breaks exactly
    // as the whole text does (finding them over the whole note costs a pass over all of it).
    const int from = c >= 2 ? int(text.lastIndexOf(u'\n', c - 2)) + 1 : 0;
    const qsizetype feed = c + 1 <= text.size() ? text.indexOf(u'\n', c + 1) : -1;
    const int to = feed < 0 ? int(text.size()) : int(feed) + 1;
    const QString stretch = text.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stretch);
    if (forward && c < text.size()) {
        finder.setPosition(c - from);
        const qsizetype next = finder.toNextBoundary();
        return TextRange::fromBounds(c, next < 0 ? to : from + int(next));
    }
    if (!forward && c > 0) {
        finder.setPosition(c - from);
        const qsizetype previous = finder.toPreviousBoundary();
        return TextRange::fromBounds(previous < 0 ? from : from + int(previous), c);
    }
    return std::nullopt;
}

namespace {
// The same window and tests as the post-condition's own gate: the lines of the deletion and one on each side.
bool tableGateOpens(const QString& text, TextRange deleteRange)
{
    const auto lineStartAt = [&](int p) { return p <= 0 ? 0 : int(text.lastIndexOf(u'\n', p - 1) + 1); };
    const auto lineEndAt = [&](int p) {
        const qsizetype e = text.indexOf(u'\n', p);
        return e < 0 ? int(text.size()) : int(e);
    };
    const int lowerStart = lineStartAt(deleteRange.location);
    const int ws = lowerStart > 0 ? lineStartAt(lowerStart - 1) : 0;
    const int endLineEnd = lineEndAt(deleteRange.end());
    const int we = endLineEnd < text.size() ? lineEndAt(endLineEnd + 1) : endLineEnd;
    const QStringView window = QStringView(text).sliced(ws, we - ws);
    if (window.contains(u'|') || window.contains(u"```"))
        return true;
    const TextRange cut = deleteRange.intersection(TextRange::fromBounds(ws, we));
    if (!cut.isEmpty()) {
        QString after = window.toString();
        after.remove(cut.location - ws, cut.length);
        if (after.contains(u"```"))
            return true;
    }
    if (lowerStart == 0 && !(deleteRange.isEmpty() && text.isEmpty()))
        return true;
    return MarkdownText::trimmed(QStringView(text).first(lineEndAt(0))) == u"---";
}
} // namespace

std::optional<int> BlockAtomicDelete::tablePostConditionTarget(
    const QString& text, TextRange deleteRange, const std::vector<TextRange>& lineRanges, const Outline& parse)
{
    if (deleteRange.location < 0 || deleteRange.length < 0 || deleteRange.end() > text.size())
        return std::nullopt;
    // The gate first, over the lines around the deletion found by scanning out from it: splitting a long note
    // into lines on every key costs more than the rest of a keystroke.
    if (lineRanges.empty() && !tableGateOpens(text, deleteRange))
        return std::nullopt;
    const std::vector<TextRange> computed = lineRanges.empty() ? rangesOf(text) : std::vector<TextRange> {};
    const auto& ranges = lineRanges.empty() ? computed : lineRanges;
    const int count = int(ranges.size());
    const int lower = std::max(0, lineOf(ranges, deleteRange.location));
    int endLine = lineOf(ranges, deleteRange.end());
    if (endLine < 0)
        endLine = lower;
    const int upper = endLine + 1;
    const int wLo = std::max(lower - 1, 0);
    const int wHi = std::min(upper + 1, count);
    const QStringView all(text);
    bool gate = false;
    for (int i = wLo; i < wHi && !gate; ++i)
        gate = all.sliced(ranges[size_t(i)].location, ranges[size_t(i)].length).contains(u'|');
    if (!gate) {
        const int ws = ranges[size_t(wLo)].location;
        const int we = std::min(int(text.size()), ranges[size_t(wHi - 1)].end());
        const QString window = all.sliced(ws, we - ws).toString();
        const TextRange cut = deleteRange.intersection(TextRange::fromBounds(ws, we));
        QString after = window;
        if (!cut.isEmpty())
            after.remove(cut.location - ws, cut.length);
        gate = window.contains(u"```") || after.contains(u"```");
    }
    if (!gate)
        gate = (lower == 0 && !(deleteRange.isEmpty() && text.isEmpty()))
            || MarkdownText::trimmed(all.sliced(ranges[0].location, ranges[0].length)) == u"---";
    if (!gate)
        return std::nullopt;
    const auto spans = outlineOf(parse, text);
    std::vector<const BlockSpan*> tables;
    for (const auto& s : spans)
        if (s.kind == BlockKind::table)
            tables.push_back(&s);
    if (tables.empty())
        return std::nullopt;
    // Every character of a table line that the deletion keeps must land on a table line afterwards. The kept
    // stretches of each table line are followed to the lines they land on, so only table lines are visited.
    QString after = text;
    after.remove(deleteRange.location, deleteRange.length);
    const auto afterRanges = rangesOf(after);
    const auto afterSpans = proposedOutlineOf(parse, after);
    const int cutFrom = deleteRange.location;
    const int cutTo = deleteRange.end();
    const auto landing = [&](int q) { return q < cutFrom ? q : q - deleteRange.length; };
    const auto landsOutsideTables = [&](int from, int to) { // kept stretch [from, to) of the old text
        if (from >= to)
            return false;
        const int a = landing(from);
        const int b = landing(to - 1) + 1;
        auto it = std::lower_bound(afterRanges.begin(), afterRanges.end(), a,
            [](const TextRange& r, int at) { return r.end() <= at; });
        for (; it != afterRanges.end() && it->location < b; ++it) {
            if (std::max(it->location, a) >= std::min(it->end(), b))
                continue; // only its line feed lies in the stretch
            const int s = ChainBlocks::spanHolding(afterSpans, int(it - afterRanges.begin()));
            if (!(s >= 0 && afterSpans[size_t(s)].kind == BlockKind::table))
                return true;
        }
        return false;
    };
    bool breaks = false;
    for (const BlockSpan* t : tables)
        for (int l = t->lineRange.lowerBound; l < t->lineRange.upperBound && !breaks; ++l) {
            const TextRange r = ranges[size_t(l)];
            breaks = landsOutsideTables(r.location, std::min(r.end(), cutFrom))
                || landsOutsideTables(std::max(r.location, cutTo), r.end());
        }
    if (!breaks)
        return std::nullopt;
    const BlockSpan* best = nullptr;
    int bestGap = 0;
    for (const BlockSpan* t : tables) {
        if (t->lineRange.lowerBound < upper && lower < t->lineRange.upperBound)
            return t->index;
        const int gap = t->lineRange.lowerBound >= upper ? t->lineRange.lowerBound - upper : lower - t->lineRange.upperBound;
        if (!best || gap < bestGap) {
            best = t;
            bestGap = gap;
        }
    }
    return best ? std::optional(best->index) : std::nullopt;
}

std::optional<TextRange> BlockAtomicDelete::tableSafeDeletion(const QString& text, TextRange deleteRange)
{
    auto target = tablePostConditionTarget(text, deleteRange, {});
    if (!target)
        return std::nullopt;
    TextRange range = deleteRange;
    // Each round keeps one more table whole; a few tables at most meet one deletion.
    for (int round = 0; round < 8 && target; ++round) {
        const auto spans = ChainBlocks::outline(text);
        const auto ranges = rangesOf(text);
        const BlockSpan& table = spans[size_t(*target)];
        const int tableStart = ranges[size_t(table.lineRange.lowerBound)].location;
        const int tableEnd = ranges[size_t(table.lineRange.upperBound - 1)].end();
        // The table's lines keep the line feeds around them, so nothing outside joins a row.
        const int keepFrom = std::max(0, tableStart - 1);
        const int keepTo = std::min(int(text.size()), tableEnd + 1);
        if (range.location < keepFrom)
            range = TextRange::fromBounds(range.location, std::min(range.end(), keepFrom));
        else if (range.end() > keepTo)
            range = TextRange::fromBounds(std::max(range.location, keepTo), range.end());
        else
            return TextRange(range.location, 0);
        if (range.isEmpty())
            return TextRange(deleteRange.location, 0);
        target = tablePostConditionTarget(text, range, {});
    }
    return target ? std::optional(TextRange(deleteRange.location, 0)) : std::optional(range);
}

std::optional<TrailingBlock::Materialization> TrailingBlock::materialization(const QString& text)
{
    if (text.isEmpty() || text.endsWith(u'\n'))
        return std::nullopt;
    const int n = int(text.size());
    return Materialization {{n, 0}, QStringLiteral("\n"), n + 1};
}

// --- caret skips

std::optional<int> ConcealedCaretSkip::adjustedOffset(
    int proposed, Direction direction, const std::vector<TextRange>& ranges)
{
    for (const TextRange& r : ranges) {
        if (r.location < proposed && proposed < r.end()) {
            switch (direction) {
            case Direction::left:
                return r.location;
            case Direction::right:
                return r.end();
            case Direction::none:
                return (r.end() - proposed < proposed - r.location) ? r.end() : r.location;
            }
        }
    }
    return std::nullopt;
}

std::optional<int> ConcealedCaretSkip::visibleCharacterAdvance(
    int origin, int proposed, Direction direction, const std::vector<TextRange>& ranges)
{
    if (direction == Direction::none)
        return std::nullopt;
    int i = adjustedOffset(proposed, direction, ranges).value_or(proposed);
    for (int guard = 0; guard < 10000; ++guard) {
        const int lo = std::min(i, origin);
        const int hi = std::max(i, origin);
        bool visibleBetween = false;
        if (lo < hi) {
            int c = lo;
            while (c < hi) {
                const TextRange* hit = nullptr;
                for (const TextRange& r : ranges)
                    if (r.location <= c && c < r.end()) {
                        hit = &r;
                        break;
                    }
                if (!hit) {
                    visibleBetween = true;
                    break;
                }
                c = hit->end();
            }
        }
        if (visibleBetween)
            break;
        int next = direction == Direction::right ? i + 1 : i - 1;
        if (next < 0)
            break;
        for (const TextRange& r : ranges)
            if (r.location < next && next < r.end()) {
                next = direction == Direction::left ? r.location : r.end();
                break;
            }
        if (next == i)
            break;
        i = next;
    }
    if (i == proposed)
        return std::nullopt;
    return i;
}

// --- column

EditorMeasure::Layout EditorMeasure::pageLayout(double width)
{
    if (!std::isfinite(width))
        return {64, 0, 720};
    const double available = std::max(0.0, width - 64);
    if (available <= 720)
        return {64, 0, available};
    const double extra = (available - 720) / 2;
    return {64 + extra, extra, 720};
}

EditorMeasure::Layout EditorMeasure::compactLayout(double width)
{
    if (!std::isfinite(width))
        return {4, 4, 712};
    return {4, 4, std::max(0.0, width - 8)};
}

EditorMeasure::Layout EditorMeasure::layout(Mode mode, double width)
{
    return mode == Mode::compact ? compactLayout(width) : pageLayout(width);
}

// --- find

QStringList EditorFindCore::blocks(const QString& text)
{
    return text.split(u'\n');
}

std::vector<int> EditorFindCore::lineUTF16Starts(const QString& text)
{
    std::vector<int> starts;
    int start = 0;
    for (const QString& block : blocks(text)) {
        starts.push_back(start);
        start += int(block.size()) + 1;
    }
    return starts;
}

std::vector<EditorFindRange> EditorFindCore::documentRanges(
    const std::vector<EditorFindMatch>& matches, const QString& text)
{
    std::vector<EditorFindRange> out(matches.size());
    if (matches.empty())
        return out;
    const QStringList all = blocks(text);
    const std::vector<int> starts = lineUTF16Starts(text);
    const int n = int(text.size());
    // Matches are taken by block and start, so each block's grapheme boundaries are walked once, not from the
    // block's start for every match: a long line with many matches stays linear.
    std::vector<size_t> order(matches.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::pair(matches[a].blockIndex, matches[a].start) < std::pair(matches[b].blockIndex, matches[b].start);
    });
    int walked = -1; // the block whose boundaries are in `bounds`
    std::vector<int> bounds; // UTF-16 offset of each grapheme boundary walked so far, from 0
    std::optional<QTextBoundaryFinder> finder;
    for (const size_t i : order) {
        const EditorFindMatch& m = matches[i];
        if (m.blockIndex < 0 || m.blockIndex >= all.size()) {
            out[i] = {n, 0};
            continue;
        }
        const QString& block = all[m.blockIndex];
        const int blockStart = starts[size_t(m.blockIndex)];
        if (walked != m.blockIndex) {
            walked = m.blockIndex;
            bounds.assign(1, 0);
            finder.emplace(QTextBoundaryFinder::Grapheme, block);
        }
        // The offset of the grapheme boundary at `index`, none past the block's end.
        const auto boundary = [&](qint64 index) -> std::optional<int> {
            while (qint64(bounds.size()) <= index && bounds.back() < block.size()) {
                const qsizetype next = finder->toNextBoundary();
                bounds.push_back(next < 0 ? int(block.size()) : int(next));
            }
            if (index < 0 || qint64(bounds.size()) <= index)
                return std::nullopt;
            return bounds[size_t(index)];
        };
        const auto l = boundary(m.start);
        const auto e = l && m.length >= 0 ? boundary(qint64(m.start) + m.length) : std::nullopt;
        if (!l || !e) {
            out[i] = {std::min(n, blockStart + int(block.size())), 0};
            continue;
        }
        const int c = std::min(n, blockStart + *l);
        out[i] = {c, std::min(*e - *l, std::max(0, n - c))};
    }
    return out;
}

} // namespace tollvane
