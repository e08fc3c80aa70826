#include "markdown/HeadingLine.h"

#include "design/ActiveLineTypingFont.h"
#include "markdown/MarkdownText.h"

namespace tollvane {

std::optional<HeadingLine> HeadingLine::match(QStringView line)
{
    // The design system's typing-font rule is the one definition of a heading line; this adds where its
    // marker lies.
    const auto level = ActiveLineTypingFont::headingLevel(line);
    if (!level)
        return std::nullopt;
    const int start = MarkdownText::leadingSpaceLength(line);
    return HeadingLine {*level, start, start + *level + 1};
}

QStringView HeadingLine::text(QStringView line, const HeadingLine& heading)
{
    QStringView rest = line.mid(heading.markerEnd);
    qsizetype end = rest.size();
    while (end > 0 && rest[end - 1].isSpace())
        --end;
    return rest.first(end);
}

bool HeadingLine::isMarkerOnly(QStringView line, const HeadingLine& heading)
{
    qsizetype end = line.size();
    if (end > 0 && line[end - 1] == u'\r')
        --end;
    return heading.markerEnd == end;
}

} // namespace tollvane
