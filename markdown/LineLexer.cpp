#include "markdown/LineLexer.h"

#include "markdown/CalloutBlock.h"
#include "markdown/CharacterBoundaries.h"
#include "markdown/HeadingLine.h"
#include "markdown/MarkdownText.h"
#include "markdown/TaskLine.h"

#include <algorithm>

namespace tollvane {

namespace MarkdownEditorStyle {

namespace {

LineRun run(int from, int to, Role role)
{
    LineRun r;
    r.range = TextRange::fromBounds(from, to);
    r.role = role;
    return r;
}

LineRun delimiter(int from, int to)
{
    LineRun r = run(from, to, Role::syntax);
    r.concealable = true;
    r.alwaysConceals = true;
    r.isEmphasisDelimiter = true;
    return r;
}

// The first match of a needle at or after a position, within [.., end), on character boundaries. The inline
// walk only moves forward, so a search that starts where an earlier one already looked reuses its answer;
// this keeps every line linear in its length whatever its brackets and stars.
class Finder {
public:
    Finder(QStringView line, const CharacterBoundaries& bounds, QStringView needle, int end)
        : m_line(line)
        , m_bounds(bounds)
        , m_needle(needle)
        , m_end(end)
    {
    }

    int find(int from)
    {
        if (m_lastFrom >= 0 && from >= m_lastFrom && (m_lastFound < 0 || from <= m_lastFound))
            return m_lastFound;
        m_lastFrom = from;
        m_lastFound = -1;
        const QStringView window = m_line.first(m_end);
        for (qsizetype at = window.indexOf(m_needle, from); at >= 0; at = window.indexOf(m_needle, at + 1)) {
            if (m_bounds.isBoundary(at) && m_bounds.isBoundary(at + m_needle.size())) {
                m_lastFound = int(at);
                break;
            }
        }
        return m_lastFound;
    }

private:
    QStringView m_line;
    const CharacterBoundaries& m_bounds;
    QStringView m_needle;
    int m_end;
    int m_lastFrom = -1;
    int m_lastFound = -1;
};

std::optional<LinkSpanShape> linkSpan(QStringView line, const CharacterBoundaries& bounds, int open, int upper)
{
    int pos = int(bounds.next(open));
    const int labelStart = pos;
    while (pos < upper && !bounds.isChar(line, pos, u']')) {
        if (bounds.isChar(line, pos, u'['))
            return std::nullopt;
        pos = int(bounds.next(pos));
    }
    if (pos >= upper || pos == labelStart)
        return std::nullopt;
    const int labelEnd = pos;
    const int paren = int(bounds.next(labelEnd));
    if (paren >= upper || !bounds.isChar(line, paren, u'('))
        return std::nullopt;
    const int urlStart = int(bounds.next(paren));
    pos = urlStart;
    while (pos < upper && !bounds.isChar(line, pos, u')')) {
        if (bounds.isChar(line, pos, u' ') || bounds.isChar(line, pos, u'\t') || bounds.isChar(line, pos, u'('))
            return std::nullopt;
        pos = int(bounds.next(pos));
    }
    if (pos >= upper || pos == urlStart)
        return std::nullopt;
    return LinkSpanShape {labelStart, labelEnd, int(bounds.next(pos))};
}

void scan(QStringView line, const CharacterBoundaries& bounds, int from, int to, std::vector<LineRun>& out)
{
    if (from >= to)
        return;
    Finder backtick(line, bounds, u"`", to);
    Finder star(line, bounds, u"*", to);
    Finder doubleStar(line, bounds, u"**", to);
    Finder tildes(line, bounds, u"~~", to);
    Finder equals(line, bounds, u"==", to);
    Finder closeWiki(line, bounds, u"]]", to);
    Finder openWiki(line, bounds, u"[[", to);

    int pending = from;
    int pos = from;
    auto flush = [&](int constructStart) {
        if (pending < constructStart)
            out.push_back(run(pending, constructStart, Role::body));
    };
    auto isChar = [&](int p, char16_t c) { return p < to && bounds.isChar(line, p, c); };
    auto next = [&](int p) { return std::min(int(bounds.next(p)), to); };
    // Delimiter, content and delimiter, then the walk resumes after the construct.
    auto emphasis = [&](int open, int openEnd, int close, int closeEnd, Role role) {
        flush(open);
        out.push_back(delimiter(open, openEnd));
        out.push_back(run(openEnd, close, role));
        out.push_back(delimiter(close, closeEnd));
        pending = pos = closeEnd;
    };

    while (pos < to) {
        const int c = pos;
        const int c1 = next(c);
        if (isChar(c, u'`')) {
            const int t = backtick.find(c1);
            if (t >= 0) {
                emphasis(c, c1, t, t + 1, Role::inlineCode);
                continue;
            }
            pos = c1;
            continue;
        }
        if (isChar(c, u'*')) {
            if (c1 >= to) {
                pos = c1;
                continue;
            }
            if (!isChar(c1, u'*')) {
                const int t = star.find(c1);
                if (t >= 0) {
                    emphasis(c, c1, t, t + 1, Role::italic);
                    continue;
                }
                pos = c1;
                continue;
            }
            const int c2 = next(c1);
            const int t = c2 < to ? doubleStar.find(c2) : -1;
            if (t >= 0) {
                emphasis(c, c2, t, t + 2, Role::bold);
                continue;
            }
            pos = c2;
            continue;
        }
        if ((isChar(c, u'~') && isChar(c1, u'~')) || (isChar(c, u'=') && isChar(c1, u'='))) {
            const int c2 = next(c1);
            if (c2 < to) {
                const int t = line[c] == u'~' ? tildes.find(c2) : equals.find(c2);
                if (t >= 0) {
                    emphasis(c, c2, t, t + 2, line[c] == u'~' ? Role::strikethrough : Role::highlight);
                    continue;
                }
            }
            pos = c1;
            continue;
        }
        if (isChar(c, u'[')) {
            const bool afterBang = c > 0 && bounds.isBoundary(c - 1) && line[c - 1] == u'!';
            if (afterBang) {
                pos = c1;
                continue;
            }
            if (isChar(c1, u'[')) {
                const int targetStart = next(c1);
                const int t = closeWiki.find(targetStart);
                if (t > targetStart) {
                    const int nested = openWiki.find(targetStart);
                    if (nested < 0 || nested + 2 > t) {
                        flush(c);
                        LineRun open = run(c, targetStart, Role::wikilinkBracket);
                        open.concealable = true;
                        LineRun close = run(t, t + 2, Role::wikilinkBracket);
                        close.concealable = true;
                        out.push_back(open);
                        out.push_back(run(targetStart, t, Role::wikilink));
                        out.push_back(close);
                        pending = pos = t + 2;
                        continue;
                    }
                }
                pos = c1;
                continue;
            }
            if (const auto link = linkSpan(line, bounds, c, to)) {
                flush(c);
                LineRun open = delimiter(c, link->labelStart);
                out.push_back(open);
                out.push_back(run(link->labelStart, link->labelEnd, Role::link));
                out.push_back(delimiter(link->labelEnd, link->end));
                pending = pos = link->end;
                continue;
            }
            pos = c1;
            continue;
        }
        pos = c1;
    }
    flush(to);
}

LineRun marker(int from, int to, Role role)
{
    LineRun r = run(from, to, role);
    r.concealable = true;
    return r;
}

} // namespace

bool lineIsDivider(QStringView line)
{
    const QStringView t = MarkdownText::trimmed(line);
    if (t.size() <= 2)
        return false;
    const QChar first = t[0];
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    return std::all_of(t.begin(), t.end(), [first](QChar c) { return c == first; });
}

std::optional<QStringView> orderedListPrefix(QStringView rest)
{
    const int run = MarkdownText::numericRunLength(rest);
    if (run == 0 || rest.size() < run + 2)
        return std::nullopt;
    if ((rest[run] != u'.' && rest[run] != u')') || rest[run + 1] != u' ')
        return std::nullopt;
    return rest.first(run + 2);
}

std::optional<LinkSpanShape> standardLinkSpan(QStringView line, int open, int upperBound)
{
    const CharacterBoundaries bounds(line);
    return linkSpan(line, bounds, open, upperBound);
}

void scanInline(QStringView line, int from, int to, std::vector<LineRun>& out)
{
    const CharacterBoundaries bounds(line);
    scan(line, bounds, from, to, out);
}

void appendRuns(QStringView fullLine, LineLexerState& state, std::vector<LineRun>& out)
{
    const QStringView line = fullLine.endsWith(u'\r') ? fullLine.chopped(1) : fullLine;
    const int end = int(line.size());
    const QStringView trimmed = MarkdownText::trimmed(line);
    const bool wasInFence = state.inFence;
    int itemText = -1;
    const MarkdownText::FenceTrack::Line kind = state.step(line, false, &itemText);
    if (kind == MarkdownText::FenceTrack::Line::opening || kind == MarkdownText::FenceTrack::Line::closing
        || (wasInFence && !state.inFence)) {
        const QStringView info = itemText >= 0 ? MarkdownText::trimmed(line.mid(itemText)) : trimmed;
        state.fenceLanguage = kind == MarkdownText::FenceTrack::Line::opening
            ? std::optional(CodeSyntaxHighlight::language(info.mid(3)))
            : std::nullopt;
        state.codeState = {};
    }
    if (end == 0)
        return;
    if (itemText >= 0) {
        // A list item's line that opens a fence of its own: the marker stays, the fence is concealed on the line.
        LineRun mark = marker(0, itemText, Role::listMarker);
        mark.orderedMarkerInk = MarkdownText::numericRunLength(line.mid(MarkdownText::leadingSpaceLength(line))) > 0;
        out.push_back(mark);
        LineRun fence = marker(itemText, end, Role::syntax);
        fence.alwaysConceals = true;
        out.push_back(fence);
        return;
    }
    if (kind == MarkdownText::FenceTrack::Line::opening || kind == MarkdownText::FenceTrack::Line::closing) {
        LineRun fence = marker(0, end, Role::syntax);
        fence.collapsedFence = true;
        fence.alwaysConceals = true;
        out.push_back(fence);
        return;
    }
    if (state.inFence) {
        if (state.fenceLanguage && *state.fenceLanguage != CodeSyntaxHighlight::Language::plain) {
            const auto tokens = CodeSyntaxHighlight::tokens(line, *state.fenceLanguage, state.codeState);
            state.codeState = tokens.next;
            if (!tokens.tokens.empty()) {
                for (const auto& token : tokens.tokens) {
                    LineRun code = run(token.range.location, token.range.end(), Role::codeBlock);
                    code.codeTokenClass = token.kind;
                    out.push_back(code);
                }
                return;
            }
        }
        out.push_back(run(0, end, Role::codeBlock));
        return;
    }
    if (trimmed.isEmpty())
        return;
    if (lineIsDivider(line)) {
        LineRun divider = marker(0, end, Role::divider);
        divider.alwaysConceals = true;
        out.push_back(divider);
        return;
    }

    const int first = MarkdownText::leadingSpaceLength(line);
    const QStringView rest = line.mid(first);
    const CharacterBoundaries bounds(line);

    if (const auto heading = HeadingLine::match(line)) {
        const int m = heading->markerEnd;
        LineRun mark = marker(0, m, Role::syntax);
        mark.alwaysConceals = true;
        mark.widthPreserving = m == end;
        out.push_back(mark);
        if (m < end)
            out.push_back(run(m, end,
                heading->level == 1       ? Role::heading1
                    : heading->level == 2 ? Role::heading2
                                          : Role::heading3));
        return;
    }
    if (const auto task = TaskLine::match(line); task && task->isCheckbox()) {
        out.push_back(run(0, task->markerEnd, Role::checkbox));
        scan(line, bounds, task->markerEnd, end, out);
        return;
    }
    if (const auto title = CalloutBlock::titleStart(line)) {
        const int t = std::min(*title, end);
        LineRun mark = marker(0, t, Role::callout);
        mark.alwaysConceals = true;
        mark.widthPreserving = t == end;
        out.push_back(mark);
        if (t < end)
            out.push_back(run(t, end, Role::callout));
        return;
    }
    if (rest.startsWith(u"> ")) {
        LineRun mark = marker(0, first + 2, Role::quote);
        mark.alwaysConceals = true;
        out.push_back(mark);
        scan(line, bounds, first + 2, end, out);
        return;
    }
    if (rest.startsWith(u"- ") || rest.startsWith(u"* ")) {
        out.push_back(marker(0, first + 2, Role::listMarker));
        scan(line, bounds, first + 2, end, out);
        return;
    }
    if (const auto prefix = orderedListPrefix(rest)) {
        const int m = first + int(prefix->size());
        LineRun mark = marker(0, m, Role::listMarker);
        mark.orderedMarkerInk = true;
        out.push_back(mark);
        scan(line, bounds, m, end, out);
        return;
    }
    scan(line, bounds, 0, end, out);
}

std::vector<LineRun> runs(QStringView line, LineLexerState& state)
{
    std::vector<LineRun> out;
    appendRuns(line, state, out);
    return out;
}

} // namespace MarkdownEditorStyle

} // namespace tollvane
