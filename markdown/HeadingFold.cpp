#include "markdown/HeadingFold.h"

#include "markdown/HeadingLine.h"
#include "markdown/MarkdownText.h"

namespace tollvane {

std::optional<int> HeadingFold::headingLevel(QStringView line)
{
    if (const auto heading = HeadingLine::match(line))
        return heading->level;
    return std::nullopt;
}

std::vector<HeadingFold::Heading> HeadingFold::headings(const std::vector<QStringView>& lines)
{
    // One walk: a heading's section ends at the first later heading of the same or a higher rank, so the
    // headings still open form a stack of strictly increasing levels.
    std::vector<Heading> result;
    std::vector<size_t> open;
    const int count = int(lines.size());
    auto close = [&](size_t index, int end) {
        Heading& h = result[index];
        if (end > h.lineIndex + 1)
            h.bodyLines = LineRange {h.lineIndex + 1, end};
    };
    MarkdownText::FenceTrack fences;
    for (int i = 0; i < count; ++i) {
        const QStringView line = lines[size_t(i)];
        if (fences.step(line) != MarkdownText::FenceTrack::Line::text)
            continue;
        const auto level = headingLevel(line);
        if (!level)
            continue;
        while (!open.empty() && result[open.back()].level >= *level) {
            close(open.back(), i);
            open.pop_back();
        }
        result.push_back({int(result.size()), i, *level, std::nullopt});
        open.push_back(result.size() - 1);
    }
    for (size_t index : open)
        close(index, count);
    return result;
}

QSet<int> HeadingFold::hiddenLineIndices(const std::vector<Heading>& headings, const QSet<int>& collapsed)
{
    QSet<int> hidden;
    if (collapsed.isEmpty())
        return hidden;
    for (const Heading& heading : headings) {
        if (!collapsed.contains(heading.ordinal) || !heading.bodyLines)
            continue;
        for (int line = heading.bodyLines->lowerBound; line < heading.bodyLines->upperBound; ++line)
            hidden.insert(line);
    }
    return hidden;
}

QSet<int> HeadingFold::hiddenLineIndices(const std::vector<QStringView>& lines, const QSet<int>& collapsed)
{
    if (collapsed.isEmpty())
        return {};
    return hiddenLineIndices(headings(lines), collapsed);
}

} // namespace tollvane
