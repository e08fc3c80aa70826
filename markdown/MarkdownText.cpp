#include "markdown/MarkdownText.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

namespace tollvane {

namespace MarkdownText {

bool isSpace(QChar c)
{
    return c.isSpace();
}

QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].isSpace())
        ++start;
    while (end > start && text[end - 1].isSpace())
        --end;
    return text.mid(start, end - start);
}

QStringView trimmedLeading(QStringView text)
{
    return text.mid(leadingSpaceLength(text));
}

int leadingSpaceLength(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return int(i);
}

bool isBlank(QStringView text)
{
    return leadingSpaceLength(text) == text.size();
}

std::vector<QStringView> splitLines(QStringView text)
{
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(u'\n', start);
        if (nl < 0) {
            lines.push_back(text.mid(start));
            return lines;
        }
        lines.push_back(text.mid(start, nl - start));
        start = nl + 1;
    }
}

bool isFenceLine(QStringView line)
{
    return trimmedLeading(line).startsWith(u"```");
}

namespace {

bool startsWithThree(QStringView t, QChar mark)
{
    return t.size() >= 3 && t[0] == mark && t[1] == mark && t[2] == mark;
}

// The spaces and tabs from `unit` on, which starts at `column`: where they end, in units and in columns.
struct Indent {
    int unit = 0;
    int column = 0;
};

Indent indentFrom(QStringView line, int unit, int column)
{
    while (unit < line.size()) {
        if (line[unit] == u' ')
            ++column;
        else if (line[unit] == u'\t')
            column += 4 - column % 4;
        else
            break;
        ++unit;
    }
    return {unit, column};
}

int runLength(QStringView t, QChar mark)
{
    qsizetype n = 0;
    while (n < t.size() && t[n] == mark)
        ++n;
    return int(n);
}

// The run of marks a fence opens with at the start of `t`: three backticks or more with no backtick after them on the
// line, or three tildes or more where asked; 0 for none.
int openingRun(QStringView t, bool tildes)
{
    if (t.isEmpty() || (t[0] != u'`' && !(tildes && t[0] == u'~')))
        return 0;
    const int run = runLength(t, t[0]);
    if (run < 3 || (t[0] == u'`' && t.mid(run).contains(u'`')))
        return 0;
    return run;
}

// "***", "- - -", "___": three or more of one mark with only blanks between them.
bool isThematicBreak(QStringView t)
{
    if (t.isEmpty() || (t[0] != u'-' && t[0] != u'*' && t[0] != u'_'))
        return false;
    int marks = 0;
    for (QChar c : t) {
        if (c == t[0])
            ++marks;
        else if (!isSpace(c))
            return false;
    }
    return marks >= 3;
}

bool isAtxHeading(QStringView t)
{
    const int run = runLength(t, u'#');
    return run >= 1 && run <= 6 && (run == t.size() || t[run] == u' ' || t[run] == u'\t' || isBlank(t.mid(run)));
}

// The line under a paragraph that makes it a heading: "===" or "---", any number of them.
bool isSetextUnderline(QStringView t)
{
    const QStringView marks = trimmed(t);
    return !marks.isEmpty() && (marks[0] == u'=' || marks[0] == u'-') && runLength(marks, marks[0]) == marks.size();
}

struct ItemMarker {
    int end = 0; // the unit after the marker
    bool mayInterrupt = false; // whether it may end a paragraph: a bullet or "1." with text after it
};

// A list item's marker at the start of `t`: "-", "+" or "*", or numerals and "." or ")", then a blank or the end.
std::optional<ItemMarker> itemMarker(QStringView t)
{
    if (t.isEmpty())
        return std::nullopt;
    int end = 0;
    bool first = true;
    if (t[0] == u'-' || t[0] == u'+' || t[0] == u'*') {
        end = 1;
    } else {
        const int run = numericRunLength(t);
        if (run == 0 || run >= t.size() || (t[run] != u'.' && t[run] != u')'))
            return std::nullopt;
        first = t.first(run) == u"1";
        end = run + 1;
    }
    if (end < t.size() && t[end] != u' ' && t[end] != u'\t' && !isBlank(t.mid(end)))
        return std::nullopt;
    return ItemMarker {end, first && !isBlank(t.mid(end))};
}

} // namespace

// Nothing of a fence outlives it, so the states after two spellings of one fence are equal again.
void FenceTrack::endFence()
{
    inFence = false;
    mark = QChar();
    fenceRun = 0;
    fenceDepth = 0;
}

void FenceTrack::closeItemsFrom(int count)
{
    for (int i = count; i < depth; ++i)
        columns[size_t(i)] = 0;
    depth = quint8(std::min<int>(depth, count));
}

void FenceTrack::openItem(int column)
{
    if (depth < maxDepth)
        columns[depth++] = quint16(std::min(column, 0xffff));
}

FenceTrack::Line FenceTrack::step(QStringView line, bool tildes, int* itemText)
{
    if (itemText)
        *itemText = -1;
    const bool blank = isBlank(line);
    const Indent lead = indentFrom(line, 0, 0);
    if (inFence && fenceDepth == 0) {
        if (!startsWithThree(trimmed(line), mark))
            return Line::code;
        endFence();
        return Line::closing;
    }
    if (inFence) {
        const int column = columns[fenceDepth - 1];
        if (blank)
            return Line::code;
        if (lead.column >= column) {
            const QStringView rest = trimmed(line.mid(lead.unit));
            if (lead.column - column <= 3 && runLength(rest, mark) == rest.size() && rest.size() >= fenceRun) {
                endFence();
                return Line::closing;
            }
            return Line::code;
        }
        // The item the fence lies in ended here, and the fence with it.
        endFence();
    }
    if (blank) {
        if (emptyItem)
            closeItemsFrom(depth - 1); // an item begins with one blank line at most
        emptyItem = false;
        paragraph = false;
        return Line::text;
    }

    // The open items this line is indented into; a less indented line continues the innermost paragraph lazily unless
    // it starts a block of its own, and closes the other items otherwise.
    int within = 0;
    while (within < depth && columns[size_t(within)] <= lead.column)
        ++within;
    if (within < depth) {
        const int base = within > 0 ? columns[size_t(within) - 1] : 0;
        const QStringView rest = line.mid(lead.unit);
        const bool startsBlock = lead.column - base < 4
            && (openingRun(rest, tildes) > 0 || isAtxHeading(rest) || isThematicBreak(rest) || itemMarker(rest)
                || rest.startsWith(u'>'));
        if (paragraph && !startsBlock)
            return Line::text;
        closeItemsFrom(within);
        paragraph = false;
        emptyItem = false;
    }

    int unit = lead.unit;
    int column = lead.column;
    bool onItemLine = false;
    for (;;) {
        const QStringView rest = line.mid(unit);
        const int indent = column - (depth > 0 ? columns[depth - 1] : 0);
        if (depth == 0) {
            const QStringView t = trimmed(line);
            if (startsWithThree(t, u'`') || (tildes && startsWithThree(t, u'~'))) {
                inFence = true;
                mark = t[0];
                fenceRun = 3;
                fenceDepth = 0;
                paragraph = false;
                return Line::opening;
            }
        } else if (indent >= 4) {
            // Indented code, or more of the paragraph: neither opens a fence or an item.
            emptyItem = false;
            return Line::text;
        } else if (const int run = openingRun(rest, tildes)) {
            inFence = true;
            mark = rest[0];
            fenceRun = quint16(std::min(run, 0xffff));
            fenceDepth = depth;
            paragraph = false;
            emptyItem = false;
            if (onItemLine && itemText)
                *itemText = unit;
            return Line::opening;
        }
        emptyItem = false;
        if (depth == 0 && indent >= 4 && paragraph)
            return Line::text;
        if (isAtxHeading(rest) || isThematicBreak(rest) || (paragraph && isSetextUnderline(rest))) {
            paragraph = false;
            return Line::text;
        }
        const std::optional<ItemMarker> marker = itemMarker(rest);
        if (!marker || (paragraph && !marker->mayInterrupt)) {
            paragraph = true;
            return Line::text;
        }
        const int markerColumn = column + marker->end;
        const Indent after = indentFrom(line, unit + marker->end, markerColumn);
        const bool empty = isBlank(line.mid(after.unit));
        const bool indentedCode = !empty && after.column - markerColumn >= 5;
        openItem(empty || indentedCode ? markerColumn + 1 : after.column);
        paragraph = false;
        emptyItem = empty;
        if (empty || indentedCode)
            return Line::text;
        onItemLine = true;
        unit = after.unit;
        column = after.column;
    }
}

bool isCharacterBoundary(QStringView text, qsizetype pos)
{
    if (pos <= 0 || pos >= text.size())
        return true;
    const char16_t next = text[pos].unicode();
    const char16_t prev = text[pos - 1].unicode();
    if (next < 0x300 && prev < 0x300 && !(prev == u'\r' && next == u'\n'))
        return true;
    // A small window is enough: whether a boundary lies here depends on the characters around it, and
    // the rules that look further (emoji sequences, regional indicators) are answered by the finder.
    const qsizetype from = std::max<qsizetype>(0, pos - 16);
    const qsizetype to = std::min<qsizetype>(text.size(), pos + 4);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.mid(from, to - from));
    finder.setPosition(pos - from);
    return finder.isAtBoundary();
}

int numericRunLength(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t cp = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (!QChar::isNumber(cp))
            break;
        i += width;
    }
    return int(i);
}

std::optional<qint64> asciiInteger(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int d = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

qsizetype commonPrefixLength(QStringView a, QStringView b)
{
    constexpr qsizetype block = 512;
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* x = a.data();
    const QChar* y = b.data();
    qsizetype i = 0;
    while (i + block <= n && std::memcmp(x + i, y + i, block * sizeof(QChar)) == 0)
        i += block;
    while (i < n && x[i] == y[i])
        ++i;
    return i;
}

qsizetype commonSuffixLength(QStringView a, QStringView b, qsizetype limit)
{
    constexpr qsizetype block = 512;
    limit = std::min({limit, a.size(), b.size()});
    const QChar* x = a.data() + a.size();
    const QChar* y = b.data() + b.size();
    qsizetype i = 0;
    while (i + block <= limit && std::memcmp(x - i - block, y - i - block, block * sizeof(QChar)) == 0)
        i += block;
    while (i < limit && x[-i - 1] == y[-i - 1])
        ++i;
    return i;
}

namespace {

// "<" alone: toggles, the contents marker and the table comment all begin with one, so a note without any
// skips all their checks.
constexpr QLatin1StringView kCensusMarkers[MarkerCensus::markerCount]
    = {QLatin1StringView("<details"), QLatin1StringView("<!-- toc"), QLatin1StringView("<")};

bool markerAt(QStringView text, qsizetype at, QLatin1StringView marker)
{
    if (at < 0 || at + marker.size() > text.size())
        return false;
    for (qsizetype k = 0; k < marker.size(); ++k) {
        char16_t c = text[at + k].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != char16_t(marker.at(k).unicode()))
            return false;
    }
    return true;
}

// Occurrences starting in [from, to).
qsizetype markerStarts(QStringView text, QLatin1StringView marker, qsizetype from, qsizetype to)
{
    qsizetype n = 0;
    from = std::max<qsizetype>(0, from);
    to = std::min(to, text.size());
    for (qsizetype at = from; at < to; ++at)
        if (text[at] == marker.front() && markerAt(text, at, marker))
            ++n;
    return n;
}

// The censuses alive, looked up by the text they keep. Few (one per open editor), so a list.
std::mutex g_censusLock;
std::vector<const MarkerCensus*>& censuses()
{
    static std::vector<const MarkerCensus*> all;
    return all;
}

} // namespace

MarkerCensus::MarkerCensus()
{
    const std::lock_guard lock(g_censusLock);
    censuses().push_back(this);
}

MarkerCensus::~MarkerCensus()
{
    const std::lock_guard lock(g_censusLock);
    auto& all = censuses();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void MarkerCensus::record(const QString& text)
{
    m_data = text.constData();
    m_size = text.size();
}

void MarkerCensus::reset(const QString& text)
{
    const std::lock_guard lock(g_censusLock);
    for (int m = 0; m < markerCount; ++m)
        m_counts[m] = markerStarts(text, kCensusMarkers[m], 0, text.size());
    record(text);
}

// An occurrence the edit touches starts less than a marker's length before the edited range or inside it; the
// rest only shift.
void MarkerCensus::beforeEdit(const QString& text, qsizetype location, qsizetype length)
{
    for (int m = 0; m < markerCount; ++m) {
        const qsizetype reach = kCensusMarkers[m].size() - 1;
        m_windowBefore[m] = markerStarts(text, kCensusMarkers[m], location - reach, location + length);
    }
}

void MarkerCensus::afterEdit(const QString& text, qsizetype location, qsizetype insertedLength)
{
    const std::lock_guard lock(g_censusLock);
    for (int m = 0; m < markerCount; ++m) {
        const qsizetype reach = kCensusMarkers[m].size() - 1;
        m_counts[m] += markerStarts(text, kCensusMarkers[m], location - reach, location + insertedLength)
            - m_windowBefore[m];
    }
    record(text);
}

std::optional<bool> MarkerCensus::known(QStringView text, QLatin1StringView lowerMarker)
{
    int m = 0;
    while (m < markerCount && kCensusMarkers[m] != lowerMarker)
        ++m;
    if (m == markerCount || text.isEmpty())
        return std::nullopt;
    const std::lock_guard lock(g_censusLock);
    for (const MarkerCensus* c : censuses())
        if (c->m_data == text.data() && c->m_size == text.size())
            return c->m_counts[m] > 0;
    return std::nullopt;
}

bool containsMarkerIgnoringCase(QStringView text, QLatin1StringView marker)
{
    if (marker.isEmpty())
        return true;
    if (const std::optional<bool> kept = MarkerCensus::known(text, marker))
        return *kept;
    const QChar first = marker.front();
    for (qsizetype at = text.indexOf(first); at >= 0; at = text.indexOf(first, at + 1)) {
        if (at + marker.size() > text.size())
            return false;
        if (markerAt(text, at, marker))
            return true;
    }
    return false;
}

int characterCount(QStringView text)
{
    bool simple = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x300) {
            simple = false;
            break;
        }
    }
    if (simple)
        return int(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace MarkdownText

std::vector<TextRange> MarkdownEditorLineRanges::lineRanges(const std::vector<QStringView>& lines)
{
    std::vector<TextRange> ranges;
    ranges.reserve(lines.size());
    int location = 0;
    for (QStringView line : lines) {
        ranges.push_back({location, int(line.size())});
        location += int(line.size()) + 1;
    }
    return ranges;
}

} // namespace tollvane
