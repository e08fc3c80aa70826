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
    MarkdownText::FenceTrack fences;
    for (int i = 0; i < count; ++i) {
        const bool wasInFence = fences.inFence;
        const MarkdownText::FenceTrack::Line kind = fences.step(lines[size_t(i)]);
        // A fence of a list item that ended with the item runs to the line before.
        if (wasInFence && !fences.inFence && kind != MarkdownText::FenceTrack::Line::closing) {
            if (open >= 0 && open <= s && s < i)
                return LineRange {open, i};
            open = -1;
        }
        if (kind == MarkdownText::FenceTrack::Line::opening) {
            open = i;
        } else if (kind == MarkdownText::FenceTrack::Line::closing) {
            if (open <= s && s <= i)
                return LineRange {open, i + 1};
            open = -1;
        }
    }
    if (open >= 0 && open <= s)
        return LineRange {open, count};
    return span.lineRange;
}

} // namespace tollvane
