#include "editor/tables/TableMetaCaret.h"

#include "markdown/MarkdownText.h"
#include "markdown/TableMeta.h"

#include <algorithm>

namespace tollvane {

namespace {

struct Scan {
    std::vector<QStringView> lines;
    std::vector<TextRange> ranges;
    QSet<int> meta;

    bool isMeta(int line) const { return meta.contains(line); }
    int lineOf(int caret) const
    {
        for (size_t i = 0; i < ranges.size(); ++i)
            if (ranges[i].containsOrEnds(caret))
                return int(i);
        return int(ranges.size()) - 1;
    }
};

// Most notes have no comment at all: one substring search decides that.
std::optional<Scan> scan(QStringView text)
{
    if (!MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<")) || !text.contains(u"<!-- tollvane:table"))
        return std::nullopt;
    Scan s;
    s.lines = MarkdownText::splitLines(text);
    s.meta = TableMetaCaret::metaCommentLineIndices(s.lines);
    if (s.meta.isEmpty())
        return std::nullopt;
    s.ranges = MarkdownEditorLineRanges::lineRanges(s.lines);
    return s;
}

std::optional<int> skip(const Scan& s, int caret)
{
    const int line = s.lineOf(caret);
    if (!s.isMeta(line))
        return std::nullopt;
    int below = line;
    while (below < int(s.lines.size()) && s.isMeta(below))
        ++below;
    if (below < int(s.lines.size()))
        return s.ranges[size_t(below)].location;
    int above = line - 1;
    while (above >= 0 && s.isMeta(above))
        --above;
    if (above < 0)
        return std::nullopt;
    return s.ranges[size_t(above)].end();
}

} // namespace

QSet<int> TableMetaCaret::metaCommentLineIndices(const std::vector<QStringView>& lines)
{
    QSet<int> out;
    for (size_t i = 0; i < lines.size(); ++i)
        if (TableMeta::isMetaCommentLine(lines[i]))
            out.insert(int(i));
    return out;
}

std::optional<int> TableMetaCaret::skipDestination(QStringView text, int caret)
{
    const auto s = scan(text);
    if (!s)
        return std::nullopt;
    return skip(*s, std::clamp(caret, 0, int(text.size())));
}

std::optional<TextRange> TableMetaCaret::adjustedRange(QStringView text, TextRange proposed)
{
    const auto s = scan(text);
    if (!s)
        return std::nullopt;
    const int length = int(text.size());
    const int start = std::clamp(proposed.location, 0, length);
    const int end = std::min(length, start + std::max(0, proposed.length));
    QList<int> metaLines(s->meta.begin(), s->meta.end());
    std::sort(metaLines.begin(), metaLines.end());
    for (int line : metaLines) {
        const TextRange r = s->ranges[size_t(line)];
        const bool hit = start == end ? (r.location <= start && start <= r.end())
                                      : (start < r.end() && r.location < end);
        if (hit)
            return TextRange(skip(*s, start).value_or(start), 0);
    }
    return std::nullopt;
}

std::optional<int> TableMetaCaret::boundaryDelete(QStringView text, int caretLocation, bool forward)
{
    const auto s = scan(text);
    if (!s)
        return std::nullopt;
    const int caret = std::clamp(caretLocation, 0, int(text.size()));
    const int j = s->lineOf(caret);
    const int count = int(s->lines.size());
    if (s->isMeta(j))
        return skip(*s, caret).value_or(caret);
    const TextRange r = s->ranges[size_t(j)];
    if (forward && caret == r.end() && j + 1 < count && s->isMeta(j + 1)) {
        int after = j + 1;
        while (after < count && s->isMeta(after))
            ++after;
        return after < count ? s->ranges[size_t(after)].location : caret;
    }
    if (!forward && caret == r.location && j > 0 && s->isMeta(j - 1)) {
        int above = j - 1;
        while (above >= 0 && s->isMeta(above))
            --above;
        return above >= 0 ? s->ranges[size_t(above)].end() : caret;
    }
    return std::nullopt;
}

std::optional<TableMetaCaret::Insertion> TableMetaCaret::ensureTrailingLine(QStringView text)
{
    const auto s = scan(text);
    if (!s || !s->isMeta(int(s->lines.size()) - 1))
        return std::nullopt;
    // The trailing-block materialization: a line feed at the end, caret after it.
    if (text.isEmpty() || text.endsWith(u'\n'))
        return std::nullopt;
    const int length = int(text.size());
    return Insertion {TextRange(length, 0), u"\n"_qs, length + 1};
}

std::optional<int> TableMetaCaret::metaCommentLineEnd(QStringView text, int offset)
{
    const auto s = scan(text);
    if (!s)
        return std::nullopt;
    const int j = s->lineOf(std::clamp(offset, 0, int(text.size())));
    if (s->isMeta(j))
        return s->ranges[size_t(j)].end();
    if (j + 1 < int(s->lines.size()) && s->isMeta(j + 1)) {
        int last = j + 1;
        while (last + 1 < int(s->lines.size()) && s->isMeta(last + 1))
            ++last;
        return s->ranges[size_t(last)].end();
    }
    return std::nullopt;
}

} // namespace tollvane
