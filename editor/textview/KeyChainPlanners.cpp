#include "editor/textview/KeyChainPlanners.h"
#include "editor/blocks/ListContinuation.h"

#include "markdown/CalloutBlock.h"
#include "markdown/MarkdownText.h"
#include "markdown/TableEditing.h"
#include "markdown/ToggleBlock.h"

namespace tollvane {

namespace {

using Outcome = BackspaceChain::Outcome;

bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmedStart(QStringView line)
{
    int i = 0;
    while (i < line.size() && isHorizontalSpace(line[i]))
        ++i;
    return line.sliced(i);
}

int lineStartBefore(const QString& text, int c)
{
    return c == 0 ? 0 : int(text.lastIndexOf(u'\n', c - 1)) + 1;
}

int lineEndFrom(const QString& text, int c)
{
    const qsizetype nl = text.indexOf(u'\n', c);
    return nl < 0 ? int(text.size()) : int(nl);
}

bool isFenceText(QStringView line)
{
    return MarkdownText::trimmed(line).startsWith(u"```");
}

// The caret's position after the last cell's content of a table row line, in document offsets.
int lastCellContentEnd(QStringView line, int lineStart)
{
    const QList<TextRange> cells = TableChromeCaret::cellRanges(line);
    if (cells.isEmpty())
        return lineStart + int(line.size());
    return lineStart + ChainBlocks::cellContentEnd(line, cells.last());
}

int firstCellContentStart(QStringView line, int lineStart)
{
    const QList<TextRange> cells = TableChromeCaret::cellRanges(line);
    if (cells.isEmpty())
        return lineStart;
    return lineStart + ChainBlocks::cellContentStart(line, cells.first());
}

struct Lines {
    std::vector<QStringView> lines;
    std::vector<TextRange> ranges;
    explicit Lines(const QString& text)
        : lines(MarkdownText::splitLines(text))
        , ranges(MarkdownEditorLineRanges::lineRanges(lines))
    {
    }
};

// A callout's lines turned into plain paragraphs; lines that cannot become text stay as they are.
std::optional<Outcome> demoteCallout(const BackspaceChain::State& s)
{
    for (const auto& placement : CalloutBlock::blocks(s.text)) {
        if (!placement.lineRange.contains(s.caretLine))
            continue;
        if (placement.lineRange.lowerBound != s.caretLine)
            return std::nullopt;
        QStringList out;
        for (int i = placement.lineRange.lowerBound; i < placement.lineRange.upperBound; ++i) {
            const QStringView line = s.lines[size_t(i)];
            const int spanIndex = ChainBlocks::spanHolding(s.spans, i);
            const bool usable = spanIndex >= 0 && s.spans[size_t(spanIndex)].lineRange.count() == 1
                && !BackspaceChain::isToggleMarkerLine(line) && s.spans[size_t(spanIndex)].kind != BlockKind::code
                && s.spans[size_t(spanIndex)].kind != BlockKind::table
                && s.spans[size_t(spanIndex)].kind != BlockKind::image
                && s.spans[size_t(spanIndex)].kind != BlockKind::divider;
            if (!usable) {
                out << line.toString();
                continue;
            }
            if (i == placement.lineRange.lowerBound) {
                const auto head = CalloutBlock::parse(line);
                out << line.first(BackspaceChain::indentLength(line)).toString() + (head ? head->title : QString());
            } else if (auto plain = ChainBlocks::plainParagraph(line)) {
                out << *plain;
            } else {
                out << line.toString();
            }
        }
        if (auto r = s.replacement(placement.lineRange, out))
            return Outcome::splice(Outcome::Kind::demote, *r);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Outcome> demote(const BackspaceChain::State& s)
{
    const QStringView line = s.lines[size_t(s.caretLine)];
    if (CalloutBlock::parse(line))
        return demoteCallout(s);
    // An empty item ("- ") parses as a paragraph; its marker still makes it a list line.
    if (s.span.kind != BlockKind::heading && s.span.kind != BlockKind::list && s.span.kind != BlockKind::quote
        && s.span.kind != BlockKind::text)
        return std::nullopt;
    if (s.span.lineRange.count() != 1)
        return std::nullopt;
    const auto plain = ChainBlocks::plainParagraph(line);
    if (!plain)
        return std::nullopt;
    if (auto r = s.replacement(s.span.lineRange, {*plain}))
        return Outcome::splice(Outcome::Kind::demote, *r);
    return std::nullopt;
}

std::optional<Outcome> outdent(const BackspaceChain::State& s, const EditorBlockHooks* hooks)
{
    if (hooks && hooks->listIndent)
        if (auto r = hooks->listIndent(s.text, s.caret, true))
            return Outcome::splice(Outcome::Kind::outdent, *r);
    if (!BackspaceChain::isTextLike(s.span.kind))
        return std::nullopt;
    const QStringView line = s.lines[size_t(s.caretLine)];
    const int indent = BackspaceChain::indentLength(line);
    const int columns = BackspaceChain::indentColumns(line);
    if (BackspaceChain::markerPrefixLength(line) != indent || columns < 1)
        return std::nullopt;
    const QString next = QString(std::max(0, columns - 2), u' ') + line.sliced(indent).toString();
    if (next == line)
        return std::nullopt;
    if (auto r = s.replacement({s.caretLine, s.caretLine + 1}, {next}))
        return Outcome::splice(Outcome::Kind::outdent, *r);
    return std::nullopt;
}

std::optional<Outcome> merge(const BackspaceChain::State& s)
{
    const QStringView caretLineText = s.lines[size_t(s.caretLine)];
    const int lineStart = s.ranges[size_t(s.caretLine)].location;
    const bool atLineStart = s.caret == lineStart;
    if (BackspaceChain::isTextLike(s.span.kind)) {
        const int first = s.span.lineRange.lowerBound;
        if (first == 0)
            return std::nullopt;
        const int previousIndex = ChainBlocks::spanHolding(s.spans, first - 1);
        if (previousIndex < 0)
            return std::nullopt;
        const QStringView previousLine = s.lines[size_t(first - 1)];
        if (BackspaceChain::isToggleMarkerLine(previousLine) || s.guardedLines.contains(first - 1)
            || BackspaceChain::isMetadataLine(previousLine))
            return atLineStart ? std::optional(Outcome::swallow()) : std::nullopt;
        const BlockSpan& previous = s.spans[size_t(previousIndex)];
        if (BackspaceChain::isTextLike(previous.kind)) {
            const int e = s.ranges[size_t(first - 1)].end();
            const int start = lineStart + BackspaceChain::indentLength(caretLineText);
            if (e >= start)
                return std::nullopt;
            return Outcome::splice(Outcome::Kind::merge, {TextRange::fromBounds(e, start), QString(), e});
        }
        if (previous.kind == BlockKind::code || previous.kind == BlockKind::image
            || previous.kind == BlockKind::divider)
            return Outcome::swallow();
        if (previous.kind == BlockKind::table) {
            const int last = previous.lineRange.upperBound - 1;
            return Outcome::caretMove(lastCellContentEnd(s.lines[size_t(last)], s.ranges[size_t(last)].location));
        }
        return std::nullopt;
    }
    if (!atLineStart)
        return std::nullopt;
    switch (s.span.kind) {
    case BlockKind::table:
    case BlockKind::image:
    case BlockKind::divider:
        return Outcome::swallow();
    case BlockKind::code:
        if (isFenceText(caretLineText) || (s.caretLine > 0 && isFenceText(s.lines[size_t(s.caretLine - 1)])))
            return Outcome::swallow();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

// --- line measures

int BackspaceChain::indentLength(QStringView line)
{
    int i = 0;
    while (i < line.size() && isHorizontalSpace(line[i]))
        ++i;
    return i;
}

int BackspaceChain::indentColumns(QStringView line)
{
    int columns = 0;
    for (QChar c : line) {
        if (c == u' ')
            columns += 1;
        else if (c == u'\t')
            columns += 2;
        else
            break;
    }
    return columns;
}

int BackspaceChain::markerPrefixLength(QStringView line)
{
    if (const auto title = CalloutBlock::titleStart(line))
        return *title;
    const int i = indentLength(line);
    const QStringView r = line.sliced(i);
    static const char16_t* const prefixes[] = {u"### ", u"## ", u"# ", u"- [ ] ", u"- [x] ", u"- [X] ", u"- [ ]",
        u"- [x]", u"- [X]", u"- ", u"* ", u"> "};
    for (const char16_t* p : prefixes)
        if (r.startsWith(QStringView(p)))
            return i + int(QStringView(p).size());
    int digits = 0;
    while (digits < r.size() && r[digits] >= u'0' && r[digits] <= u'9')
        ++digits;
    if (digits > 0 && digits + 1 < r.size() && (r[digits] == u'.' || r[digits] == u')') && r[digits + 1] == u' '
        && MarkdownText::asciiInteger(r.first(digits)))
        return i + digits + 2;
    return i;
}

bool BackspaceChain::isToggleMarkerLine(QStringView line)
{
    if (ToggleBlock::isOpenMarkerLine(line))
        return true;
    if (MarkdownText::trimmed(line).compare(u"</details>", Qt::CaseInsensitive) == 0)
        return true;
    return ToggleBlock::rawSummaryInner(line).has_value();
}

bool BackspaceChain::isMetadataLine(QStringView line)
{
    QStringView l = line;
    if (!l.isEmpty() && isHorizontalSpace(l.front()))
        l = MarkdownText::trimmed(l);
    return l.startsWith(u"<!-- tollvane:table") || l.startsWith(u"<!-- toc");
}

bool BackspaceChain::isTextLike(BlockKind kind)
{
    return kind == BlockKind::text || kind == BlockKind::heading || kind == BlockKind::list
        || kind == BlockKind::quote || kind == BlockKind::blank;
}

// --- Backspace

std::optional<ChainReplacement> BackspaceChain::State::replacement(
    LineRange lineRange, const QStringList& newLines) const
{
    if (lineRange.lowerBound < 0 || lineRange.isEmpty() || lineRange.upperBound > int(lines.size())
        || newLines.isEmpty())
        return std::nullopt;
    const int start = ranges[size_t(lineRange.lowerBound)].location;
    const int end = ranges[size_t(lineRange.upperBound - 1)].end();
    return ChainReplacement {TextRange::fromBounds(start, end), newLines.join(u'\n'),
        start + BackspaceChain::indentLength(newLines.first())};
}

std::optional<BackspaceChain::State> BackspaceChain::state(
    const QString& text, TextRange selection, const QSet<int>& collapsedToggles)
{
    const int c = selection.location;
    if (selection.length != 0 || c < 0 || c > text.size())
        return std::nullopt;
    const int start = lineStartBefore(text, c);
    const int end = lineEndFrom(text, c);
    if (c - start > markerPrefixLength(QStringView(text).sliced(start, end - start)))
        return std::nullopt;
    State s;
    s.text = text;
    s.selection = selection;
    s.collapsedToggles = collapsedToggles;
    s.caret = c;
    s.lines = MarkdownText::splitLines(s.text);
    s.ranges = MarkdownEditorLineRanges::lineRanges(s.lines);
    if (s.lines.size() != s.ranges.size())
        return std::nullopt;
    s.caretLine = ChainBlocks::lineHolding(s.ranges, c);
    if (s.caretLine < 0)
        return std::nullopt;
    s.spans = ChainBlocks::outline(s.text);
    const int spanIndex = ChainBlocks::spanHolding(s.spans, s.caretLine);
    if (spanIndex < 0 || s.spans[size_t(spanIndex)].lineRange.lowerBound != s.caretLine)
        return std::nullopt;
    s.span = s.spans[size_t(spanIndex)];
    s.guardedLines = ChainBlocks::guardedLines(s.lines, collapsedToggles);
    const QStringView line = s.lines[size_t(s.caretLine)];
    if (s.guardedLines.contains(s.caretLine) || isToggleMarkerLine(line) || isMetadataLine(line))
        return std::nullopt;
    return s;
}

std::optional<BackspaceChain::Outcome> BackspaceChain::decide(
    const QString& text, TextRange selection, const QSet<int>& collapsedToggles, const EditorBlockHooks* hooks)
{
    const auto s = state(text, selection, collapsedToggles);
    if (!s)
        return std::nullopt;
    if (auto o = demote(*s))
        return o;
    if (auto o = outdent(*s, hooks))
        return o;
    return merge(*s);
}

// --- autoformat hatch

std::optional<TextRange> AutoformatHatch::markerSpan(const QString& text, int caret)
{
    if (caret <= 0 || caret > text.size())
        return std::nullopt;
    const int start = lineStartBefore(text, caret);
    int end = lineEndFrom(text, caret);
    while (end > start && (text[end - 1] == u'\r' || text[end - 1] == u'\n'))
        --end;
    if (caret != end)
        return std::nullopt;
    const QStringView typed = trimmedStart(QStringView(text).sliced(start, caret - start));
    static const char16_t* const markers[] = {u"- ", u"* ", u"1. ", u"[] ", u"# ", u"## ", u"### ", u"> ", u">>> "};
    for (const char16_t* m : markers)
        if (typed == QStringView(m))
            return TextRange(start, caret - start);
    return std::nullopt;
}

std::optional<AutoformatHatch::Deletion> AutoformatHatch::backspaceReplacement(const QString& text, int caret) const
{
    if (!armedCaret || *armedCaret != caret || caret <= 0 || caret > text.size() || text[caret - 1] != u' ')
        return std::nullopt;
    return Deletion {{caret - 1, 1}, caret - 1};
}

// --- forward Delete

std::optional<BackspaceChain::Outcome> DeleteForwardChain::decide(
    const QString& text, TextRange selection, const QSet<int>& collapsedToggles)
{
    const int c = selection.location;
    if (selection.length != 0 || c < 0 || c > text.size())
        return std::nullopt;
    if (lineEndFrom(text, c) != c)
        return std::nullopt;
    const Lines l(text);
    const int caretLine = ChainBlocks::lineHolding(l.ranges, c);
    if (caretLine < 0)
        return std::nullopt;
    const auto spans = ChainBlocks::outline(text);
    const int spanIndex = ChainBlocks::spanHolding(spans, caretLine);
    if (spanIndex < 0 || spans[size_t(spanIndex)].lineRange.upperBound - 1 != caretLine)
        return std::nullopt;
    const QSet<int> guarded = ChainBlocks::guardedLines(l.lines, collapsedToggles);
    const QStringView line = l.lines[size_t(caretLine)];
    if (guarded.contains(caretLine) || BackspaceChain::isToggleMarkerLine(line) || BackspaceChain::isMetadataLine(line))
        return std::nullopt;
    const BlockSpan& span = spans[size_t(spanIndex)];
    if (size_t(spanIndex + 1) >= spans.size())
        return std::nullopt;
    const BlockSpan& next = spans[size_t(spanIndex + 1)];
    const int n = next.lineRange.lowerBound;
    const int a = next.lineRange.upperBound;

    const auto mergeSplice = [&](int outdentBy) -> std::optional<Outcome> {
        if (n < 0 || n >= int(l.lines.size()))
            return std::nullopt;
        const QStringView nextLine = l.lines[size_t(n)];
        if (guarded.contains(n) || BackspaceChain::isToggleMarkerLine(nextLine)
            || BackspaceChain::isMetadataLine(nextLine))
            return Outcome::swallow();
        const int e = l.ranges[size_t(caretLine)].end();
        if (l.ranges[size_t(n)].location < e)
            return std::nullopt;
        QString joined = ChainBlocks::plainParagraph(nextLine).value_or(nextLine.toString());
        joined = trimmedStart(joined).toString();
        int last = a - 1;
        if (outdentBy >= 1) {
            const int depth = BackspaceChain::indentColumns(nextLine);
            for (int i = a; i < int(l.lines.size()) && BackspaceChain::indentColumns(l.lines[size_t(i)]) > depth
                 && !MarkdownText::isBlank(l.lines[size_t(i)]);
                 ++i) {
                const QStringView child = l.lines[size_t(i)];
                joined += u'\n' + QString(std::max(0, BackspaceChain::indentColumns(child) - outdentBy), u' ')
                    + trimmedStart(child).toString();
                last = i;
            }
        }
        return Outcome::splice(
            Outcome::Kind::merge, {TextRange::fromBounds(e, l.ranges[size_t(last)].end()), joined, e});
    };

    // childPull, then merge
    if (BackspaceChain::isTextLike(span.kind) && BackspaceChain::isTextLike(next.kind) && n < int(l.lines.size())) {
        const int d = BackspaceChain::indentColumns(l.lines[size_t(n)]) - BackspaceChain::indentColumns(line);
        if (d > 0)
            return mergeSplice(d);
    }
    if (BackspaceChain::isTextLike(span.kind)) {
        if (BackspaceChain::isTextLike(next.kind))
            return mergeSplice(0);
        if (next.kind == BlockKind::code || next.kind == BlockKind::image || next.kind == BlockKind::divider)
            return Outcome::swallow();
        if (next.kind == BlockKind::table)
            return Outcome::caretMove(firstCellContentStart(l.lines[size_t(n)], l.ranges[size_t(n)].location));
        return std::nullopt;
    }
    if (span.kind == BlockKind::code)
        return isFenceText(l.lines[size_t(n)]) ? std::optional(Outcome::swallow()) : std::nullopt;
    return std::nullopt;
}

std::optional<QString> DeleteReselection::next(const QString& deletedID, const QStringList& orderedIDs)
{
    const qsizetype i = orderedIDs.indexOf(deletedID);
    if (i < 0)
        return std::nullopt;
    if (i + 1 < orderedIDs.size())
        return orderedIDs[i + 1];
    if (i > 0)
        return orderedIDs[i - 1];
    return std::nullopt;
}

// --- Return

std::optional<ChainReplacement> EnterChain::shiftQuoteContinuation(const QString& text, TextRange selection)
{
    const int c = selection.location;
    if (selection.length != 0 || c < 0 || c > text.size())
        return std::nullopt;
    const Lines l(text);
    const int line = ChainBlocks::lineHolding(l.ranges, c);
    if (line < 0)
        return std::nullopt;
    const auto spans = ChainBlocks::outline(text);
    const int spanIndex = ChainBlocks::spanHolding(spans, line);
    if (spanIndex < 0 || spans[size_t(spanIndex)].kind != BlockKind::quote
        || spans[size_t(spanIndex)].lineRange.lowerBound != line)
        return std::nullopt;
    for (const auto& callout : CalloutBlock::blocks(text))
        if (callout.lineRange.contains(line))
            return std::nullopt;
    const QStringView lineText = l.lines[size_t(line)];
    const int marker = BackspaceChain::markerPrefixLength(lineText);
    if (marker >= lineText.size() || MarkdownText::isBlank(lineText.sliced(marker)))
        return std::nullopt;
    if (c < l.ranges[size_t(line)].location + marker)
        return std::nullopt;
    return ChainReplacement {{c, 0}, QStringLiteral("\n> "), c + 3};
}

std::optional<ChainReplacement> EnterChain::decide(
    const QString& text, TextRange selection, const QSet<int>& collapsedToggles, bool shiftHeld)
{
    if (shiftHeld)
        return std::nullopt;
    if (selection.location < 0 || selection.length < 0 || selection.end() > text.size())
        return std::nullopt;
    const Lines l(text);
    const int line = ChainBlocks::lineHolding(l.ranges, selection.location);
    if (line < 0 || l.ranges[size_t(line)].end() < selection.end())
        return std::nullopt;
    const auto spans = ChainBlocks::outline(text);
    const int spanIndex = ChainBlocks::spanHolding(spans, line);
    if (spanIndex < 0 || spans[size_t(spanIndex)].lineRange.lowerBound != line)
        return std::nullopt;
    const BlockSpan& span = spans[size_t(spanIndex)];
    const QStringView lineText = l.lines[size_t(line)];
    if (ChainBlocks::guardedLines(l.lines, collapsedToggles).contains(line)
        || BackspaceChain::isToggleMarkerLine(lineText) || BackspaceChain::isMetadataLine(lineText))
        return std::nullopt;
    switch (span.kind) {
    case BlockKind::list:
    case BlockKind::code:
    case BlockKind::table:
        return std::nullopt;
    default:
        break;
    }
    const TextRange lineRange = l.ranges[size_t(line)];
    const int marker = BackspaceChain::markerPrefixLength(lineText);
    const int indentLength = BackspaceChain::indentLength(lineText);
    const QString indent = lineText.first(indentLength).toString();
    const bool isEmptyBlock = marker >= lineText.size() || MarkdownText::isBlank(lineText.sliced(marker));
    const int column = selection.location - lineRange.location;
    const bool isAtBlockStart = column <= marker;
    const bool isCallout = CalloutBlock::parse(lineText).has_value();
    // The line's own type: a marker on a text-like line makes it a heading or a quote (or a callout head).
    const bool hasMarker = isCallout || ChainBlocks::plainParagraph(lineText).has_value();
    if (!hasMarker && (trimmedStart(lineText).startsWith(u"- ") || trimmedStart(lineText).startsWith(u"* ")))
        return std::nullopt;
    if (selection.length > 0 && column < marker)
        return std::nullopt;

    // The lone line: Return on a wholly selected image or divider opens a line below it.
    if ((span.kind == BlockKind::image || span.kind == BlockKind::divider) && selection == lineRange
        && selection.length > 0)
        return ChainReplacement {{selection.end(), 0}, QStringLiteral("\n"), selection.end() + 1};

    const bool emptyAtStart = isEmptyBlock && isAtBlockStart && selection.length == 0;
    if (emptyAtStart && BackspaceChain::indentColumns(lineText) >= 1) {
        const int columns = BackspaceChain::indentColumns(lineText);
        const QString next = QString(std::max(0, columns - 2), u' ')
            + lineText.sliced(indentLength, std::max(0, marker - indentLength)).toString()
            + lineText.sliced(std::max(marker, indentLength)).toString();
        if (next != lineText)
            return ChainReplacement {lineRange, next, lineRange.location + int(next.size())};
    }
    if (emptyAtStart && hasMarker) {
        QString plain = isCallout ? indent + CalloutBlock::parse(lineText)->title
                                  : ChainBlocks::plainParagraph(lineText).value_or(indent);
        // The empty item that ends a list leaves a blank line under the list's last line: without it other
        // Markdown readers take the next paragraph for a lazy line of that item.
        if (!isCallout && line > 0 && ListContinuation::matchListLine(lineText.toString())
            && !MarkdownText::isBlank(l.lines[size_t(line - 1)]))
            plain.prepend(u'\n');
        return ChainReplacement {lineRange, plain, lineRange.location + int(plain.size())};
    }
    if (!isEmptyBlock) {
        for (const auto& callout : CalloutBlock::blocks(text))
            if (callout.lineRange.contains(line))
                return ChainReplacement {selection, QStringLiteral("\n> "), selection.location + 3};
    }
    if (isEmptyBlock || !hasMarker || (span.kind != BlockKind::heading && span.kind != BlockKind::quote))
        return std::nullopt;
    if (isAtBlockStart) {
        const QString inserted = u'\n' + lineText.first(marker).toString();
        const int at = lineRange.location + marker;
        return ChainReplacement {{at, selection.length}, inserted, at + int(inserted.size())};
    }
    return ChainReplacement {selection, u'\n' + indent, selection.location + 1 + int(indent.size())};
}

} // namespace tollvane
