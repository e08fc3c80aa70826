#include "markdown/SessionMarker.h"

#include "markdown/MarkdownText.h"

namespace tollvane {

bool SessionMarker::isMarkerLine(QStringView line)
{
    const QStringView t = MarkdownText::trimmed(line);
    constexpr QStringView open = u"<!-- session:";
    constexpr QStringView close = u"-->";
    if (!t.startsWith(open) || !t.endsWith(close) || t.size() < open.size() + close.size())
        return false;
    const QStringView id = MarkdownText::trimmed(t.mid(open.size(), t.size() - open.size() - close.size()));
    // One id, nothing after it: a comment that says more is the author's and stays.
    return !id.isEmpty() && !id.contains(u' ') && !id.contains(u"--");
}

} // namespace tollvane
