#include "editor/markdown/HeadingLine.h"

#include "editor/markdown/MarkdownText.h"

namespace tollvane {

std::optional<HeadingLine> HeadingLine::match(QStringView line)
{
    const int start = MarkdownText::leadingSpaceLength(line);
    const QStringView rest = line.mid(start);
    int level = 0;
    if (rest.startsWith(u"### "))
        level = 3;
    else if (rest.startsWith(u"## "))
        level = 2;
    else if (rest.startsWith(u"# "))
        level = 1;
    else
        return std::nullopt;
    return HeadingLine {level, start, start + level + 1};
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
