#include "editor/markdown/LinePaint.h"

#include "markdown/ListMarkers.h"
#include "markdown/StyleRunLines.h"
#include "markdown/TaskLine.h"

#include <algorithm>
#include <optional>

namespace tollvane {

namespace {

using MarkdownEditorStyle::Role;

LinePaint paintOf(std::span<const MarkdownEditorStyle::StyleRun> runs, TextRange lineRange, QStringView text,
    const QMap<int, QString>* orderedRenders)
{
    LinePaint paint;
    const QStringView line = text.mid(lineRange.location, lineRange.length);
    auto relative = [&](TextRange r) { return TextRange(r.location - lineRange.location, r.length); };
    for (const auto& run : runs) {
        switch (run.role) {
        case Role::checkbox:
            if (paint.marker == LinePaint::Marker::none) {
                const auto task = TaskLine::match(line);
                paint.marker = task && task->isDone() ? LinePaint::Marker::checkedBox : LinePaint::Marker::checkbox;
                paint.markerRange = relative(run.range);
            }
            break;
        case Role::listMarker:
            if (paint.marker != LinePaint::Marker::none)
                break;
            if (run.orderedMarkerInk) {
                paint.marker = LinePaint::Marker::ordered;
                paint.markerRange = relative(run.range);
                if (orderedRenders)
                    paint.orderedText = orderedRenders->value(lineRange.location);
            } else if (run.concealed) {
                paint.marker = LinePaint::Marker::bullet;
                paint.markerRange = relative(run.range);
            }
            break;
        case Role::quote:
            paint.quoteBar = paint.quoteBar || run.concealed;
            break;
        case Role::divider:
            paint.dividerRule = paint.dividerRule || run.concealed;
            break;
        case Role::codeBlock:
            paint.codePlate = true;
            break;
        case Role::syntax:
            paint.codePlate = paint.codePlate || run.collapsedFence;
            break;
        default:
            break;
        }
    }
    // A heading line that holds only its marker shows a ghost title.
    static const QStringView marks[] = {u"# ", u"## ", u"### "};
    for (int level = 1; level <= 3; ++level)
        if (line == marks[level - 1] || line == marks[level - 1].chopped(1))
            paint.headingPlaceholderLevel = level;
    return paint;
}

} // namespace

void LinePaintRecords::rebuild(
    const MarkdownEditorStyle::StyleRunLines& runs, const std::vector<TextRange>& lineRanges, QStringView text)
{
    const int count = std::min(runs.lineCount(), int(lineRanges.size()));
    const QMap<int, QString> ordered = MarkdownEditorStyle::orderedMarkerRenders(text);
    m_lines.assign(size_t(count), LinePaint());
    for (int i = 0; i < count; ++i)
        m_lines[size_t(i)] = paintOf(runs.line(i), lineRanges[size_t(i)], text, &ordered);
    debugBuiltLineCount += count;
}

void LinePaintRecords::rebuildLines(const MarkdownEditorStyle::StyleRunLines& runs,
    const std::vector<TextRange>& lineRanges, QStringView text, const std::vector<int>& lines)
{
    const int count = std::min(runs.lineCount(), int(lineRanges.size()));
    if (count != lineCount()) {
        rebuild(runs, lineRanges, text);
        return;
    }
    std::optional<QMap<int, QString>> ordered;
    for (int i : lines) {
        if (i < 0 || i >= count)
            continue;
        // Ordered numbering reads the lines above; worked out only when a rebuilt line needs it.
        const auto lineRuns = runs.line(i);
        if (!ordered && std::any_of(lineRuns.begin(), lineRuns.end(), [](const auto& r) { return r.orderedMarkerInk; }))
            ordered = MarkdownEditorStyle::orderedMarkerRenders(text);
        m_lines[size_t(i)] = paintOf(runs.line(i), lineRanges[size_t(i)], text, ordered ? &*ordered : nullptr);
        ++debugBuiltLineCount;
    }
}

} // namespace tollvane
