#include "editor/blocks/ListContinuation.h"

#include "editor/blocks/BlockOutline.h"
#include "markdown/CalloutBlock.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/ToggleBlock.h"

#include <QMap>

namespace tollvane {

namespace {

int leadingIndent(const QString& line)
{
    int i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return i;
}

struct Ordered {
    qint64 number = 0;
    QChar delimiter;
    int length = 0; // digits + delimiter + space
};

std::optional<Ordered> orderedMarker(QStringView s)
{
    int i = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        ++i;
    if (i == 0 || i + 1 >= s.size() + 0 || (s[i] != u'.' && s[i] != u')') || i + 1 >= s.size() || s[i + 1] != u' ')
        return std::nullopt;
    bool ok = false;
    const qint64 n = s.left(i).toLongLong(&ok);
    if (!ok || n == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return Ordered {n, s[i], i + 2};
}

std::vector<std::pair<int, int>> rangesOf(const QStringList& lines)
{
    std::vector<std::pair<int, int>> r;
    int at = 0;
    for (const QString& l : lines) {
        r.push_back({at, int(l.size())});
        at += int(l.size()) + 1;
    }
    return r;
}

} // namespace

int ListContinuation::containingLineIndex(const QStringList& lines, int caret)
{
    const auto ranges = rangesOf(lines);
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].first <= caret && caret <= ranges[i].first + ranges[i].second)
            return int(i);
    return int(lines.size()) - 1;
}

bool ListContinuation::isFencedLine(const QStringList& lines, int lineIndex)
{
    bool inside = false;
    for (int i = 0; i < lines.size() && i <= lineIndex; ++i) {
        if (MarkdownText::isFenceLine(lines[i])) {
            if (i == lineIndex)
                return true;
            inside = !inside;
        } else if (i == lineIndex)
            return inside;
    }
    return false;
}

std::optional<ListContinuation::ListMatch> ListContinuation::matchListLine(const QString& line)
{
    const int ind = leadingIndent(line);
    const QStringView rest = QStringView(line).mid(ind);
    ListMatch m;
    m.indent = line.left(ind);
    int markerLength = 0;
    if (rest.startsWith(u"- [ ] ") || rest.startsWith(u"- [x] ") || rest.startsWith(u"- [X] ")) {
        m.newMarker = QStringLiteral("- [ ] ");
        markerLength = 6;
    } else if (rest.startsWith(u"- ") || rest.startsWith(u"* ")) {
        m.newMarker = rest.left(2).toString();
        markerLength = 2;
    } else if (const auto o = orderedMarker(rest)) {
        m.newMarker = QString::number(o->number + 1) + o->delimiter + u' ';
        markerLength = o->length;
    } else
        return std::nullopt;
    m.contentAfterMarker = rest.mid(markerLength).toString();
    m.markerEndOffset = ind + markerLength;
    return m;
}

std::optional<ListContinuation::Replacement> ListContinuation::apply(const QString& text, int caretLocation, bool shiftHeld)
{
    if (shiftHeld)
        return std::nullopt;
    const int caret = std::clamp(caretLocation, 0, int(text.size()));
    const QStringList lines = BlockLines::split(text);
    const int li = containingLineIndex(lines, caret);
    if (li < 0 || isFencedLine(lines, li))
        return std::nullopt;
    const auto m = matchListLine(lines[li]);
    if (!m)
        return std::nullopt;
    const int lineStart = BlockLines::lineStartOffset(lines, li);
    if (!MarkdownText::trimmed(m->contentAfterMarker).isEmpty()) {
        if (caret - lineStart <= m->markerEndOffset)
            return std::nullopt;
        const QString insert = u'\n' + m->indent + m->newMarker;
        return Replacement {caret, 0, insert, caret + int(insert.size())};
    }
    if (auto out = ListIndent::decide(text, caret, true))
        return out;
    // Return on an empty item ends the list. Below a list line the next block needs a blank line, or other
    // Markdown readers take what follows for a continuation of the last item.
    if (li > 0 && !MarkdownText::trimmed(lines[li - 1]).isEmpty())
        return Replacement {lineStart, int(lines[li].size()), QStringLiteral("\n"), lineStart + 1};
    return Replacement {lineStart, int(lines[li].size()), QString(), lineStart};
}

namespace {

using PL = ListIndent::ParsedLine;

PL parseLine(const QString& raw)
{
    PL p;
    p.raw = raw;
    const int ind = leadingIndent(raw);
    p.depth = MarkdownEditorStyle::listIndentDepth(QStringView(raw).first(ind));
    const QStringView rest = QStringView(raw).mid(ind);
    p.isBlank = rest.isEmpty();
    static const QStringView markers[] = {u"- [ ] ", u"- [x] ", u"- [X] ", u"- ", u"* "};
    for (QStringView m : markers)
        if (rest.startsWith(m)) {
            p.marker = m.toString();
            break;
        }
    if (!p.marker)
        if (const auto o = orderedMarker(rest)) {
            p.marker = rest.left(o->length).toString();
            p.ordered = std::pair {o->number, o->delimiter};
        }
    const int ml = p.marker ? int(p.marker->size()) : 0;
    p.inlineText = rest.mid(ml).toString();
    p.prefixLength = ind + ml;
    return p;
}

bool tabFence(const QString& line)
{
    return QStringView(line).mid(leadingIndent(line)).startsWith(u"```");
}

bool belongs(const PL& p) { return p.marker || (!p.isBlank && p.depth >= 1); }

} // namespace

std::optional<ListIndent::Document> ListIndent::Document::make(const QString& text, int caretLocation)
{
    Document d;
    d.text = text;
    const QStringList lines = BlockLines::split(text);
    d.lineRanges = rangesOf(lines);
    d.caretLocation = std::clamp(caretLocation, 0, int(text.size()));
    d.caretLine = ListContinuation::containingLineIndex(lines, d.caretLocation);
    std::vector<bool> fenced(size_t(lines.size()), false);
    bool inside = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (tabFence(lines[i])) {
            fenced[size_t(i)] = true;
            inside = !inside;
        } else
            fenced[size_t(i)] = inside;
    }
    if (fenced[size_t(d.caretLine)])
        return std::nullopt;
    for (int i = 0; i < lines.size(); ++i) {
        if (fenced[size_t(i)]) {
            PL p;
            p.raw = lines[i];
            p.inlineText = lines[i];
            p.isBlank = true;
            d.lines.push_back(p);
        } else {
            d.lines.push_back(parseLine(lines[i]));
            // A tab's width in the indent is read with the list above the line.
            if (d.lines.back().marker)
                d.lines.back().depth = MarkdownEditorStyle::listLineDepth(
                    [&lines](int at) { return QStringView(lines[at]); }, i);
        }
    }
    return d;
}

std::optional<ListContinuation::Replacement> ListIndent::decide(const QString& text, int caretLocation, bool shiftHeld)
{
    const auto doc = Document::make(text, caretLocation);
    if (!doc)
        return std::nullopt;
    const int c = doc->caretLine;
    const PL& cl = doc->lines[size_t(c)];
    if (!cl.marker)
        return std::nullopt;
    const int n = int(doc->lines.size());
    int lo = c, hi = c + 1;
    while (lo > 0 && belongs(doc->lines[size_t(lo - 1)]))
        --lo;
    while (hi < n && belongs(doc->lines[size_t(hi)]))
        ++hi;
    int delta = 0;
    if (!shiftHeld) {
        bool allowed = false;
        for (int i = c - 1; i >= lo; --i) {
            const PL& p = doc->lines[size_t(i)];
            if (p.depth > cl.depth)
                continue;
            allowed = p.marker && p.depth == cl.depth;
            break;
        }
        if (!allowed)
            return std::nullopt;
        delta = 1;
    } else {
        if (cl.depth == 0)
            return std::nullopt;
        delta = -1;
    }
    int subEnd = c + 1;
    while (subEnd < hi && doc->lines[size_t(subEnd)].depth > cl.depth)
        ++subEnd;
    // Rewrite the region.
    QStringList rewritten;
    QMap<int, qint64> numbers;
    bool seenOrdered = false;
    for (int i = lo; i < hi; ++i) {
        const PL& p = doc->lines[size_t(i)];
        const bool moving = i >= c && i < subEnd;
        const int depth = std::max(0, p.depth + (moving ? delta : 0));
        const QString pad(depth * 2, u' ');
        if (p.marker) {
            for (auto it = numbers.begin(); it != numbers.end();)
                it = it.key() > depth ? numbers.erase(it) : std::next(it);
            if (p.ordered) {
                qint64 num;
                if (numbers.contains(depth))
                    num = numbers[depth] + 1;
                else
                    num = seenOrdered ? 1 : p.ordered->first;
                numbers[depth] = num;
                seenOrdered = true;
                rewritten << pad + QString::number(num) + p.ordered->second + u' ' + p.inlineText;
            } else {
                numbers.remove(depth);
                rewritten << pad + *p.marker + p.inlineText;
            }
        } else if (p.isBlank)
            rewritten << p.raw;
        else
            rewritten << pad + p.inlineText;
    }
    bool same = true;
    for (int i = lo; i < hi; ++i)
        if (rewritten[i - lo] != doc->lines[size_t(i)].raw)
            same = false;
    if (same)
        return std::nullopt;
    // New caret.
    const int regionStart = doc->lineRanges[size_t(lo)].first;
    const int offset = doc->caretLocation - doc->lineRanges[size_t(c)].first;
    const QString& newLine = rewritten[c - lo];
    const int newPrefix = int(newLine.size()) - int(cl.inlineText.size());
    int newOffset = offset >= cl.prefixLength ? newPrefix + (offset - cl.prefixLength) : newPrefix;
    newOffset = std::clamp(newOffset, 0, int(newLine.size()));
    int newStart = regionStart;
    for (int i = lo; i < c; ++i)
        newStart += int(rewritten[i - lo].size()) + 1;
    const int caret = newStart + newOffset;
    // Splice only the changed lines.
    int first = lo, last = hi - 1;
    while (first <= last && rewritten[first - lo] == doc->lines[size_t(first)].raw)
        ++first;
    while (last >= first && rewritten[last - lo] == doc->lines[size_t(last)].raw)
        --last;
    const int from = doc->lineRanges[size_t(first)].first;
    const int to = doc->lineRanges[size_t(last)].first + doc->lineRanges[size_t(last)].second;
    return ListContinuation::Replacement {from, to - from, rewritten.mid(first - lo, last - first + 1).join(u'\n'), caret};
}

QSet<int> ListIndent::expandedFolds(const QSet<int>& collapsed, const QString& text, int caretLocation)
{
    if (collapsed.isEmpty())
        return collapsed;
    const QStringList lines = BlockLines::split(text);
    const int li = ListContinuation::containingLineIndex(lines, std::clamp(caretLocation, 0, int(text.size())));
    QSet<int> out = collapsed;
    for (const auto& t : ToggleBlock::editorToggles(BlockLines::views(lines)))
        if (t.bodyLines.contains(li))
            out.remove(t.ordinal);
    return out;
}

std::optional<ListCalloutPaste::Plan> ListCalloutPaste::plan(const QString& text, int caretLocation, const QString& pasted)
{
    if (!pasted.contains(u'\n'))
        return std::nullopt;
    const int caret = std::clamp(caretLocation, 0, int(text.size()));
    const QStringList lines = BlockLines::split(text);
    const int li = ListContinuation::containingLineIndex(lines, caret);
    if (ListContinuation::isFencedLine(lines, li))
        return std::nullopt;
    const QStringList parts = pasted.split(u'\n');
    const QString& line = lines[li];
    const int ind = leadingIndent(line);
    const QString indent = line.left(ind);
    const QStringView rest = QStringView(line).mid(ind);
    QStringList prefixes;
    if (rest.startsWith(u"- [ ] ") || rest.startsWith(u"- [x] ") || rest.startsWith(u"- [X] ")) {
        for (int k = 1; k < parts.size(); ++k)
            prefixes << indent + u"- [ ] "_qs;
    } else if (rest.startsWith(u"- ") || rest.startsWith(u"* ")) {
        for (int k = 1; k < parts.size(); ++k)
            prefixes << indent + rest.left(2).toString();
    } else if (const auto o = orderedMarker(rest)) {
        for (int k = 1; k < parts.size(); ++k)
            prefixes << indent + QString::number(o->number + k) + o->delimiter + u' ';
    } else {
        bool inCallout = false;
        for (const auto& p : CalloutBlock::blocks(text))
            if (p.lineRange.contains(li))
                inCallout = true;
        if (!inCallout)
            return std::nullopt;
        for (int k = 1; k < parts.size(); ++k)
            prefixes << QStringLiteral("> ");
    }
    QString insert = parts.first();
    for (int k = 1; k < parts.size(); ++k)
        insert += u'\n' + prefixes[k - 1] + parts[k];
    return Plan {caret, insert, caret + int(insert.size())};
}

} // namespace tollvane
