#include "editor/blocks/TableOfContentsScan.h"

#include "markdown/MarkdownText.h"
#include "markdown/TableOfContents.h"
#include "markdown/ToggleBlock.h"

#include <algorithm>

namespace tollvane {

namespace {

constexpr QLatin1StringView marker("<!-- toc");

std::vector<QStringView> viewsOf(const QStringList& lines)
{
    std::vector<QStringView> v;
    v.reserve(size_t(lines.size()));
    for (const QString& l : lines)
        v.emplace_back(l);
    return v;
}

std::optional<TableOfContentsScan::Heading> headingOf(QStringView line, int index)
{
    const QStringView t = MarkdownText::trimmed(line);
    int level = 0;
    QStringView rest;
    if (t.startsWith(u"### ")) {
        level = 3;
        rest = t.mid(4);
    } else if (t.startsWith(u"## ")) {
        level = 2;
        rest = t.mid(3);
    } else if (t.startsWith(u"# ")) {
        level = 1;
        rest = t.mid(2);
    }
    QString title;
    if (level > 0) {
        title = rest.toString();
    } else if (const auto inner = ToggleBlock::rawSummaryInner(line)) {
        const auto h = ToggleBlock::headingUnwrap(*inner);
        if (!h)
            return std::nullopt;
        level = h->level;
        title = h->title;
    } else {
        return std::nullopt;
    }
    title = TableOfContentsScan::cleanTitle(title);
    if (title.isEmpty())
        return std::nullopt;
    return TableOfContentsScan::Heading {level, title, index};
}

struct Doc {
    explicit Doc(const QString& text)
        : views(MarkdownText::splitLines(text))
        , ranges(MarkdownEditorLineRanges::lineRanges(views))
    {
    }
    std::vector<QStringView> views;
    std::vector<TextRange> ranges;
    int count() const { return int(views.size()); }
};

// The first line with start <= caret <= end.
std::optional<int> containingLine(const std::vector<TextRange>& ranges, int caret)
{
    for (int i = 0; i < int(ranges.size()); ++i)
        if (ranges[size_t(i)].containsOrEnds(caret))
            return i;
    return std::nullopt;
}

std::optional<int> skipFrom(int i, const Doc& doc, const QSet<int>& markers)
{
    int j = i;
    while (j < doc.count() && markers.contains(j))
        ++j;
    if (j < doc.count())
        return doc.ranges[size_t(j)].location;
    j = i - 1;
    while (j >= 0 && markers.contains(j))
        --j;
    if (j >= 0)
        return doc.ranges[size_t(j)].end();
    return std::nullopt;
}

} // namespace

bool TableOfContentsScan::mayHaveMarker(QStringView text) { return MarkdownText::containsMarkerIgnoringCase(text, marker); }

QString TableOfContentsScan::cleanTitle(const QString& title)
{
    QString t = title;
    for (;;) {
        const qsizetype open = t.indexOf(u"[[");
        if (open < 0)
            break;
        const qsizetype close = t.indexOf(u"]]", open + 2);
        if (close < 0)
            break;
        t = t.left(open) + t.mid(open + 2, close - open - 2) + t.mid(close + 2);
    }
    return MarkdownText::trimmed(t).toString();
}

QSet<int> TableOfContentsScan::markerLineIndices(const QStringList& lines)
{
    return TableOfContents::markerLineIndices(viewsOf(lines));
}

std::vector<TableOfContentsScan::Heading> TableOfContentsScan::headings(const QStringList& lines)
{
    std::vector<Heading> out;
    bool inFence = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (MarkdownText::isFenceLine(lines[i])) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        if (auto h = headingOf(lines[i], i))
            out.push_back(std::move(*h));
    }
    return out;
}

std::vector<TableOfContentsScan::EditorEntry> TableOfContentsScan::editorEntries(const QStringList& lines)
{
    const auto hs = headings(lines);
    if (hs.empty())
        return {};
    int smallest = hs.front().level;
    for (const auto& h : hs)
        smallest = std::min(smallest, h.level);
    std::vector<EditorEntry> out;
    out.reserve(hs.size());
    for (const auto& h : hs)
        out.push_back({h.level, h.level - smallest, h.title, h.lineIndex});
    return out;
}

std::vector<TableOfContentsScan::EditorBlock> TableOfContentsScan::editorBlocks(const QString& text)
{
    if (!mayHaveMarker(text))
        return {};
    const QStringList lines = text.split(u'\n');
    QList<int> markers = markerLineIndices(lines).values();
    if (markers.isEmpty())
        return {};
    std::sort(markers.begin(), markers.end());
    const Doc doc(text);
    const auto entries = editorEntries(lines);
    std::vector<EditorBlock> out;
    for (int m : markers)
        if (m >= 0 && m < doc.count())
            out.push_back({doc.ranges[size_t(m)], int(entries.size()), entries});
    return out;
}

std::vector<TableOfContentsScan::Entry> TableOfContentsScan::entries(const std::vector<NoteBlock>& blocks)
{
    std::vector<Entry> out;
    for (int i = 0; i < int(blocks.size()); ++i) {
        const NoteBlock& b = blocks[size_t(i)];
        int level = 0;
        QString title;
        if (const auto* h = b.as<NoteBlock::H1>()) {
            level = 1;
            title = h->text;
        } else if (const auto* h2 = b.as<NoteBlock::H2>()) {
            level = 2;
            title = h2->text;
        } else if (const auto* h3 = b.as<NoteBlock::H3>()) {
            level = 3;
            title = h3->text;
        } else if (const auto* p = b.as<NoteBlock::Para>()) {
            const auto inner = ToggleBlock::rawSummaryInner(MarkdownText::trimmed(p->text));
            const auto h = inner ? ToggleBlock::headingUnwrap(*inner) : std::nullopt;
            if (!h)
                continue;
            level = h->level;
            title = h->title;
        } else {
            continue;
        }
        title = cleanTitle(title);
        if (!title.isEmpty())
            out.push_back({level, 0, title, i});
    }
    if (out.empty())
        return out;
    int smallest = out.front().level;
    for (const auto& e : out)
        smallest = std::min(smallest, e.level);
    for (auto& e : out)
        e.depth = e.level - smallest;
    return out;
}

TableOfContentsScan::Applied TableOfContentsScan::apply(const QString& text, TextRange triggerRange)
{
    QString t = text;
    const int lo = std::clamp(triggerRange.location, 0, int(t.size()));
    const int hi = std::clamp(triggerRange.end(), lo, int(t.size()));
    t.remove(lo, hi - lo);
    const int caret = std::clamp(triggerRange.location, 0, int(t.size()));
    const Doc doc(t);
    const int line = containingLine(doc.ranges, caret).value_or(doc.count() - 1);
    const TextRange r = doc.ranges[size_t(line)];
    if (caret == r.location) {
        t.insert(caret, u"<!-- toc -->\n\n"_qs);
        return {t, caret + 13};
    }
    t.insert(r.end(), u"\n<!-- toc -->\n"_qs);
    return {t, r.end() + 14};
}

QSet<int> TOCCaret::guardedLineIndices(const QString& text)
{
    if (!TableOfContentsScan::mayHaveMarker(text))
        return {};
    return TableOfContents::markerLineIndices(MarkdownText::splitLines(text));
}

std::optional<int> TOCCaret::skipDestination(const QString& text, int caret)
{
    const QSet<int> markers = guardedLineIndices(text);
    if (markers.isEmpty())
        return std::nullopt;
    const Doc doc(text);
    const auto i = containingLine(doc.ranges, std::clamp(caret, 0, int(text.size())));
    if (!i || !markers.contains(*i))
        return std::nullopt;
    return skipFrom(*i, doc, markers);
}

std::optional<TextRange> TOCCaret::adjustedRange(const QString& text, TextRange proposed)
{
    const QSet<int> markers = guardedLineIndices(text);
    if (markers.isEmpty())
        return std::nullopt;
    const Doc doc(text);
    const int location = std::clamp(proposed.location, 0, int(text.size()));
    const int end = std::min(int(text.size()), location + std::max(proposed.length, 0));
    QList<int> sorted = markers.values();
    std::sort(sorted.begin(), sorted.end());
    for (int m : sorted) {
        if (m >= doc.count())
            continue;
        const TextRange r = doc.ranges[size_t(m)];
        const bool touches = location >= end ? (r.location <= location && location <= r.end())
                                              : (location < r.end() && r.location < end);
        if (touches)
            return TextRange(skipDestination(text, location).value_or(location), 0);
    }
    return std::nullopt;
}

std::optional<int> TOCCaret::boundaryDelete(const QString& text, int caret, bool forward)
{
    const QSet<int> markers = guardedLineIndices(text);
    if (markers.isEmpty())
        return std::nullopt;
    const Doc doc(text);
    const int c = std::clamp(caret, 0, int(text.size()));
    const auto i = containingLine(doc.ranges, c);
    if (!i)
        return std::nullopt;
    if (markers.contains(*i))
        return skipFrom(*i, doc, markers).value_or(c);
    const TextRange line = doc.ranges[size_t(*i)];
    if (forward && c == line.end() && markers.contains(*i + 1)) {
        int j = *i + 1;
        while (j < doc.count() && markers.contains(j))
            ++j;
        return j < doc.count() ? doc.ranges[size_t(j)].location : c;
    }
    if (!forward && c == line.location && *i > 0 && markers.contains(*i - 1)) {
        int j = *i - 1;
        while (j >= 0 && markers.contains(j))
            --j;
        return j >= 0 ? doc.ranges[size_t(j)].end() : c;
    }
    return std::nullopt;
}

std::vector<OutlineRail::Row> OutlineRail::rows(const std::vector<TableOfContentsScan::EditorEntry>& entries, std::optional<int> activeLineIndex)
{
    std::vector<Row> out;
    out.reserve(entries.size());
    for (const auto& e : entries)
        out.push_back({e.lineIndex, e.depth, e.title, activeLineIndex == e.lineIndex});
    return out;
}

double OutlineRail::railLeft(double viewWidth, double pageColumnRight)
{
    const double w = std::max(viewWidth, 0.0);
    return std::max(std::min(std::max(w - stripWidth, 0.0), pageColumnRight), w - maxWidth);
}

double OutlineRail::tickWidth(int depth) { return std::max(16.0 - 4.0 * depth, 4.0); }

double OutlineRail::interactiveLeft(double railWidth, bool revealed)
{
    if (revealed || railWidth < stripWidth)
        return 0;
    return railWidth - stripWidth;
}

std::optional<OutlineRail::Exclusion> OutlineRail::reservation(double visibleWidth, double originX, double containerWidth)
{
    const double left = std::max(std::max(visibleWidth, 0.0) - stripWidth, 0.0);
    const double usable = containerWidth <= 1'000'000 ? containerWidth : std::max(visibleWidth - originX, 0.0);
    const double x = std::max(left - originX, 0.0);
    const double width = usable - x;
    if (width <= 0.5)
        return std::nullopt;
    return Exclusion {x, width};
}

std::optional<int> ScrollSpy::activeHeading(const std::vector<Offset>& offsets, double visibleMinY, double slop)
{
    const double threshold = visibleMinY + slop;
    const auto it = std::upper_bound(offsets.begin(), offsets.end(), threshold, [](double t, const Offset& o) { return t < o.y; });
    if (it == offsets.begin())
        return std::nullopt;
    return std::prev(it)->headingID;
}

} // namespace tollvane
