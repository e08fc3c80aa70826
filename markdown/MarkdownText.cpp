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

std::optional<int> listItemTextStart(QStringView line)
{
    const int lead = leadingSpaceLength(line);
    const QStringView rest = line.mid(lead);
    if (rest.startsWith(u"- ") || rest.startsWith(u"* "))
        return lead + 2;
    const int run = numericRunLength(rest);
    if (run > 0 && rest.size() >= run + 2 && (rest[run] == u'.' || rest[run] == u')') && rest[run + 1] == u' ')
        return lead + run + 2;
    return std::nullopt;
}

namespace {

bool startsWithThree(QStringView t, QChar mark)
{
    return t.size() >= 3 && t[0] == mark && t[1] == mark && t[2] == mark;
}

} // namespace

FenceTrack::Line FenceTrack::step(QStringView line, bool tildes, int* itemText)
{
    if (itemText)
        *itemText = -1;
    const QStringView t = trimmed(line);
    const int lead = leadingSpaceLength(line);
    // The item the fence was opened in ended here, and the fence with it.
    if (inFence && fenceIndent > 0 && !t.isEmpty() && lead < fenceIndent) {
        inFence = false;
        fenceIndent = 0;
    }
    if (inFence) {
        if (!startsWithThree(t, mark))
            return Line::code;
        inFence = false;
        fenceIndent = 0;
        return Line::closing; // the item's next lines may hold another fence of its
    }
    const int item = std::exchange(itemIndent, 0);
    if (t.isEmpty())
        return Line::text;
    if (startsWithThree(t, u'`') || (tildes && startsWithThree(t, u'~'))) {
        inFence = true;
        mark = t[0];
        fenceIndent = item > 0 && lead >= item ? item : 0;
        itemIndent = fenceIndent;
        return Line::opening;
    }
    const std::optional<int> start = listItemTextStart(line);
    if (!start)
        return Line::text;
    itemIndent = *start;
    const QStringView text = trimmed(line.mid(*start));
    const bool backticks = startsWithThree(text, u'`');
    if (!backticks && !(tildes && startsWithThree(text, u'~')))
        return Line::text;
    qsizetype run = 0;
    while (run < text.size() && text[run] == text[0])
        ++run;
    if (backticks && text.mid(run).contains(u'`'))
        return Line::text; // "- ```a``` b" is code spans in an item
    inFence = true;
    mark = text[0];
    fenceIndent = *start;
    if (itemText)
        *itemText = *start;
    return Line::opening;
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
