#include "editor/markdown/ChromeReuse.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

// UTF-8 length of a stretch of UTF-16 text.
int utf8Length(QStringView text, int from, int length)
{
    int n = 0;
    const int end = std::min(int(text.size()), from + length);
    for (int i = std::max(0, from); i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < end && QChar::isLowSurrogate(text[i + 1].unicode())) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

bool overlaps(LineRange span, LineRange changed)
{
    return !span.isEmpty() && span.lowerBound < changed.upperBound && changed.lowerBound < span.upperBound;
}

} // namespace

bool ChromeGeometryReuse::runsDiffer(std::span<const MarkdownEditorStyle::StyleRun> a,
    std::span<const MarkdownEditorStyle::StyleRun> b, QStringView previousText, QStringView currentText)
{
    if (a.size() != b.size())
        return true;
    if (a.empty())
        return false;
    const int baseA = a.front().range.location;
    const int baseB = b.front().range.location;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& x = a[i];
        const auto& y = b[i];
        if (x.role != y.role || x.concealed != y.concealed || x.toned != y.toned
            || x.widthPreserving != y.widthPreserving || x.orderedMarkerInk != y.orderedMarkerInk
            || x.collapsedFence != y.collapsedFence)
            return true;
        const int startA = x.range.location >= baseA ? utf8Length(previousText, baseA, x.range.location - baseA)
                                                     : -utf8Length(previousText, x.range.location, baseA - x.range.location);
        const int startB = y.range.location >= baseB ? utf8Length(currentText, baseB, y.range.location - baseB)
                                                     : -utf8Length(currentText, y.range.location, baseB - y.range.location);
        if (startA != startB
            || utf8Length(previousText, x.range.location, x.range.length)
                != utf8Length(currentText, y.range.location, y.range.length))
            return true;
    }
    return false;
}

std::optional<ChromeGeometryReuse::BlockPlan> ChromeGeometryReuse::spanRequeryPlan(
    const std::vector<BlockSpan>& previous, const std::vector<BlockSpan>& current, LineRange changed,
    bool structurallyUnchanged)
{
    if (previous.empty() || previous.size() != current.size())
        return std::nullopt;
    if (changed.isEmpty()) {
        if (previous == current)
            return BlockPlan {0, 0, std::nullopt};
        return std::nullopt;
    }
    const int n = int(current.size());
    int first = -1;
    int last = -1;
    for (int i = 0; i < n; ++i)
        if (overlaps(current[size_t(i)].lineRange, changed) || overlaps(previous[size_t(i)].lineRange, changed)) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return std::nullopt;
    if (!structurallyUnchanged)
        for (int i = 0; i < n; ++i)
            if ((i < first || i > last) && !(previous[size_t(i)] == current[size_t(i)]))
                return std::nullopt;
    if (last + 1 < n)
        return BlockPlan {first, last + 2, last + 1};
    return BlockPlan {first, last + 1, std::nullopt};
}

bool ChromeGeometryReuse::spansInOutlineOrder(const std::vector<BlockSpan>& spans)
{
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].index != int(i))
            return false;
        if (i > 0
            && (spans[i].lineRange.lowerBound < spans[i - 1].lineRange.lowerBound
                || spans[i].lineRange.upperBound < spans[i - 1].lineRange.upperBound))
            return false;
    }
    return true;
}

std::optional<ChromeGeometryReuse::BlockPlan> ChromeGeometryReuse::spanRequeryPlanInOrder(
    const std::vector<BlockSpan>& spans, LineRange changed)
{
    if (spans.empty())
        return std::nullopt;
    if (changed.isEmpty())
        return BlockPlan {0, 0, std::nullopt};
    // The spans reaching past the change's start and starting before its end; of those, the empty ones touch
    // nothing.
    const auto lo = std::partition_point(spans.begin(), spans.end(),
        [&](const BlockSpan& s) { return s.lineRange.upperBound <= changed.lowerBound; });
    const auto hi = std::partition_point(
        lo, spans.end(), [&](const BlockSpan& s) { return s.lineRange.lowerBound < changed.upperBound; });
    auto first = lo;
    while (first != hi && first->lineRange.isEmpty())
        ++first;
    if (first == hi)
        return std::nullopt;
    auto last = hi - 1;
    while (last->lineRange.isEmpty())
        --last;
    const int n = int(spans.size());
    const int f = int(first - spans.begin());
    const int l = int(last - spans.begin());
    if (l + 1 < n)
        return BlockPlan {f, l + 2, l + 1};
    return BlockPlan {f, l + 1, std::nullopt};
}

std::optional<double> ChromeGeometryReuse::verticalShift(
    const BlockHover::BlockGeometry& cached, const BlockHover::BlockGeometry& fresh)
{
    auto same = [](double a, double b) { return std::abs(a - b) <= 0.01; };
    const double dy = fresh.frame.top() - cached.frame.top();
    if (!same(cached.frame.width(), fresh.frame.width()) || !same(cached.frame.height(), fresh.frame.height())
        || !same(cached.glyphFrame.width(), fresh.glyphFrame.width())
        || !same(cached.glyphFrame.height(), fresh.glyphFrame.height())
        || !same(cached.frame.left(), fresh.frame.left()) || !same(cached.glyphFrame.left(), fresh.glyphFrame.left())
        || !same(fresh.glyphFrame.top() - cached.glyphFrame.top(), dy))
        return std::nullopt;
    return dy;
}

std::optional<std::vector<ChromeGeometryReuse::TableReuse>> ChromeGeometryReuse::tableReusePlan(
    const std::vector<TableShape>& previous, const std::vector<TableShape>& current, TextRange changed)
{
    if (previous.size() != current.size())
        return std::nullopt;
    std::vector<TableReuse> plan;
    for (size_t i = 0; i < current.size(); ++i) {
        const auto& p = previous[i];
        const auto& c = current[i];
        if (c.blockRange.intersection(changed).length > 0 || p.blockRange.intersection(changed).length > 0) {
            plan.push_back(TableReuse::rebuild);
            continue;
        }
        if (p.columnBoundaries != c.columnBoundaries || p.rowCount != c.rowCount
            || p.rowExtraHeights != c.rowExtraHeights)
            return std::nullopt;
        plan.push_back(changed.location < c.blockRange.end() ? TableReuse::shift : TableReuse::verbatim);
    }
    return plan;
}

TableHover::BlockGeometry ChromeGeometryReuse::shifted(const TableHover::BlockGeometry& geometry, double dy)
{
    TableHover::BlockGeometry out = geometry;
    out.frame.translate(0, dy);
    for (Band& band : out.rowYBands) {
        band.lower += dy;
        band.upper += dy;
    }
    for (double& y : out.rowRuleYs)
        y += dy;
    return out;
}

WidgetCacheReuse::Snapshot WidgetCacheReuse::shifted(const Snapshot& snapshot, int oldEditEnd, int delta)
{
    auto move = [&](TextRange r) { return r.location >= oldEditEnd ? TextRange(r.location + delta, r.length) : r; };
    Snapshot out = snapshot;
    for (auto& r : out.bulletMarkers)
        r = move(r);
    for (auto& m : out.orderedMarkers)
        m.range = move(m.range);
    for (auto& r : out.quoteBars)
        r = move(r);
    for (auto& r : out.dividerRules)
        r = move(r);
    for (auto& h : out.headingPlaceholders)
        h.range = move(h.range);
    for (auto& c : out.checkboxMarkers)
        if (c.location >= oldEditEnd)
            c.location += delta;
    return out;
}

} // namespace tollvane
