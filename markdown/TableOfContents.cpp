#include "markdown/TableOfContents.h"

#include "markdown/MarkdownText.h"

namespace tollvane {

QSet<int> TableOfContents::markerLineIndices(const std::vector<QStringView>& lines)
{
    QSet<int> markers;
    bool inFence = false;
    for (int i = 0; i < int(lines.size()); ++i) {
        const QStringView line = lines[size_t(i)];
        if (MarkdownText::isFenceLine(line)) {
            inFence = !inFence;
            continue;
        }
        if (!inFence && MarkdownText::trimmed(line).compare(u"<!-- toc -->", Qt::CaseInsensitive) == 0)
            markers.insert(i);
    }
    return markers;
}

} // namespace tollvane
