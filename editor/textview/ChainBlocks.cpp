#include "editor/textview/ChainBlocks.h"

#include "editor/blocks/BlockOutline.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/ToggleBlock.h"

namespace tollvane {

namespace {

int orderedMarkerLength(QStringView rest)
{
    int digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
        ++digits;
    if (digits == 0 || digits + 1 >= rest.size() || !MarkdownText::asciiInteger(rest.first(digits)))
        return 0;
    if ((rest[digits] != u'.' && rest[digits] != u')') || rest[digits + 1] != u' ')
        return 0;
    return digits + 2;
}

} // namespace

namespace ChainBlocks {

const std::vector<BlockSpan>& outline(const QString& text)
{
    // The cache compares the text itself, so one generation for every text is safe; an edit inside one line
    // that keeps the line's kind is answered without a parse.
    thread_local BlockOutlineCache cache;
    return cache.outline(text, 0);
}

const std::vector<BlockSpan>& proposedOutline(const QString& text)
{
    thread_local BlockOutlineCache cache;
    return cache.outline(text, 0);
}

int spanHolding(const std::vector<BlockSpan>& spans, int line)
{
    // The spans tile the lines in order.
    int lo = 0;
    int hi = int(spans.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const LineRange r = spans[size_t(mid)].lineRange;
        if (line < r.lowerBound)
            hi = mid - 1;
        else if (line >= r.upperBound)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

QSet<int> guardedLines(const std::vector<QStringView>& lines, const QSet<int>& collapsedToggles)
{
    const auto toggles = ToggleBlock::editorToggles(lines);
    if (toggles.empty())
        return {};
    QSet<int> out = ToggleBlock::concealedMarkerLineIndices(toggles);
    out.unite(ToggleBlock::hiddenLineIndices(toggles, collapsedToggles));
    return out;
}

std::optional<QString> plainParagraph(QStringView line)
{
    int indent = 0;
    while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t'))
        ++indent;
    const QStringView rest = line.sliced(indent);
    static const char16_t* const markers[] = {u"### ", u"## ", u"# ", u"- [ ] ", u"- [x] ", u"- [X] ", u"- [ ]",
        u"- [x]", u"- [X]", u"- ", u"* ", u"+ ", u"> "};
    int marker = 0;
    for (const char16_t* m : markers)
        if (rest.startsWith(QStringView(m))) {
            marker = int(QStringView(m).size());
            break;
        }
    if (marker == 0)
        marker = orderedMarkerLength(rest);
    if (marker == 0 && rest.startsWith(u'>'))
        marker = 1;
    if (marker == 0)
        return std::nullopt;
    return line.first(indent).toString() + rest.sliced(marker).toString();
}

int lineHolding(const std::vector<TextRange>& ranges, int offset)
{
    int lo = 0;
    int hi = int(ranges.size()) - 1;
    int found = -1;
    // First range with end >= offset, then check it starts at or before.
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (ranges[size_t(mid)].end() >= offset) {
            found = mid;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    if (found >= 0 && ranges[size_t(found)].location <= offset)
        return found;
    return -1;
}

int cellContentStart(QStringView line, TextRange cell)
{
    int i = cell.location;
    while (i < cell.end() && line[i] == u' ')
        ++i;
    return i == cell.end() ? cell.location : i;
}

int cellContentEnd(QStringView line, TextRange cell)
{
    int i = cell.end();
    while (i > cell.location && line[i - 1] == u' ')
        --i;
    return i == cell.location ? cell.location : i;
}

} // namespace ChainBlocks

} // namespace tollvane
