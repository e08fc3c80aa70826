#include "markdown/FenceBlockSpan.h"

#include "markdown/MarkdownText.h"

namespace tollvane {

std::optional<LineRange> FenceBlockSpan::coalescedLineRange(
    const std::vector<QStringView>& lines, const std::vector<BlockSpan>& spans, int index)
{
    if (index < 0 || index >= int(spans.size()))
        return std::nullopt;
    const BlockSpan& span = spans[size_t(index)];
    const int s = span.lineRange.lowerBound;
    const int count = int(lines.size());
    if (span.kind != BlockKind::code || s < 0 || s >= count)
        return span.lineRange;
    int open = -1;
    for (int i = 0; i < count; ++i) {
        if (!MarkdownText::isFenceLine(lines[size_t(i)]))
            continue;
        if (open < 0) {
            open = i;
            continue;
        }
        if (open <= s && s <= i)
            return LineRange {open, i + 1};
        open = -1;
    }
    if (open >= 0 && open <= s)
        return LineRange {open, count};
    return span.lineRange;
}

} // namespace tollvane
