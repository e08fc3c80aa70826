#include "markdown/ListMarkers.h"

#include "markdown/HeadingLine.h"
#include "markdown/LineLexer.h"
#include "markdown/MarkdownText.h"
#include "markdown/OrderedListMarker.h"
#include "markdown/TaskLine.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <limits>
#include <map>

namespace tollvane {

namespace MarkdownEditorStyle {

namespace {

int g_kernScanned = 0;

// Metrics of the 16-point system font, made once on the main thread and kept for the process (left to the
// process's end rather than destroyed after the application object).
const QFontMetricsF& body16()
{
    static const QFontMetricsF* metrics = new QFontMetricsF(EditorFonts::font(FontSpec::system(16)));
    return *metrics;
}

} // namespace

BulletGlyphShape bulletGlyphShape(int depth)
{
    if (depth <= 0)
        return BulletGlyphShape::disc;
    return depth == 1 ? BulletGlyphShape::circle : BulletGlyphShape::square;
}

double toggleBodyIndent()
{
    static const double value = EditorFonts::width(u"<summary>", FontSpec::system(5));
    return value;
}

double tocRowLineHeight()
{
    static const double value = body16().ascent() + body16().descent();
    return value;
}

double companionHintLineHeight()
{
    static const double value = body16().ascent() + body16().descent() + body16().leading();
    return value;
}

double bodyNaturalLineHeight()
{
    static const double value = EditorFonts::defaultLineHeight(FontSpec::system(16));
    return value;
}

double markerOnlyHeadingLineHeight(int level)
{
    static const double heights[] = {EditorFonts::defaultLineHeight(FontSpec::system(30, FontSpec::Weight::semibold)),
        EditorFonts::defaultLineHeight(FontSpec::system(24, FontSpec::Weight::semibold)),
        EditorFonts::defaultLineHeight(FontSpec::system(20, FontSpec::Weight::semibold))};
    return heights[std::clamp(level, 1, 3) - 1];
}

double orderedMarkerTextGap()
{
    return EditorFonts::width(u" ", FontSpec::system(16));
}

int listIndentDepth(QStringView whitespace)
{
    int units = 0;
    int column = 0;
    for (QChar c : whitespace) {
        if (c == u'\t') {
            // A tab runs to the next stop of four columns: the spaces before it inside that stop add nothing.
            units += 2 - column % 4;
            column += 4 - column % 4;
        } else if (c == u' ') {
            ++units;
            ++column;
        }
    }
    return units / 2;
}

int bulletGlyphDepth(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return listIndentDepth(line.first(i));
}

namespace {

qsizetype leadingIndentLength(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return i;
}

// The column after leading whitespace, tabs running to the next stop of four; `taken` says whether a tab there
// takes in spaces before it.
int indentColumn(QStringView whitespace, bool* taken = nullptr)
{
    int column = 0;
    for (qsizetype i = 0; i < whitespace.size(); ++i) {
        if (whitespace[i] == u'\t') {
            if (taken && column % 4 != 0 && i > 0 && whitespace[i - 1] == u' ')
                *taken = true;
            column += 4 - column % 4;
        } else {
            ++column;
        }
    }
    return column;
}

// Where an item's text starts, as a column, when the line is a list item.
std::optional<int> itemTextColumn(QStringView line, qsizetype lead, int column)
{
    const QStringView rest = line.mid(lead);
    if (rest.startsWith(u"- ") || rest.startsWith(u"* ") || rest.startsWith(u"+ "))
        return column + 2;
    if (const auto prefix = orderedListPrefix(rest))
        return column + int(prefix->size());
    return std::nullopt;
}

} // namespace

int listLineDepth(const LineAt& lineAt, int line)
{
    // Each step goes to an earlier line; a list walked that far back is read by its whitespace alone.
    constexpr int farthest = 400;
    const int first = std::max(0, line - farthest);
    int deeper = 0;
    int current = line;
    for (;;) {
        const QStringView text = lineAt(current);
        const QStringView whitespace = text.first(leadingIndentLength(text));
        bool taken = false;
        const int column = indentColumn(whitespace, &taken);
        if (!taken)
            return listIndentDepth(whitespace) + deeper;
        std::optional<int> anchor;
        bool nested = false;
        for (int j = current - 1; j >= first; --j) {
            const QStringView above = lineAt(j);
            const qsizetype lead = leadingIndentLength(above);
            if (lead == above.size())
                continue; // a blank line inside the list
            const int aboveColumn = indentColumn(above.first(lead));
            const std::optional<int> textColumn = itemTextColumn(above, lead, aboveColumn);
            if (!textColumn) {
                if (aboveColumn == 0)
                    break; // text at the margin ends the list
                continue; // a line of an item's text
            }
            if (aboveColumn > column)
                continue; // an item deeper than this line
            anchor = j;
            nested = *textColumn <= column;
            break;
        }
        if (!anchor)
            return listIndentDepth(whitespace) + deeper;
        deeper += nested ? 1 : 0;
        current = *anchor;
    }
}

double listMarkerColumnWidth(const FontSpec& font)
{
    return EditorFonts::ascender(font) - EditorFonts::descender(font) + EditorFonts::width(u" ", font);
}

MarkerSpread listMarkerSpread(QStringView marker, const FontSpec& font)
{
    MarkerSpread spread;
    if (marker.isEmpty())
        return spread;
    const double column = listMarkerColumnWidth(font);
    const qsizetype tabs = marker.count(u'\t');
    if (tabs == 0) {
        spread.kern = (column - EditorFonts::width(marker, font)) / double(marker.size());
        spread.kerns.assign(size_t(marker.size()), spread.kern);
        return spread;
    }
    // The spaces a tab takes in (those before it inside its stop of four columns) stand for nothing.
    std::vector<bool> absorbed(size_t(marker.size()), false);
    int at = 0;
    for (qsizetype i = 0; i < marker.size(); ++i) {
        if (marker[i] != u'\t') {
            ++at;
            continue;
        }
        for (qsizetype j = i - 1, left = at % 4; j >= 0 && left > 0 && marker[j] == u' '; --j, --left)
            absorbed[size_t(j)] = true;
        at += 4 - at % 4;
    }
    QString rest;
    for (qsizetype i = 0; i < marker.size(); ++i)
        if (marker[i] != u'\t' && !absorbed[size_t(i)])
            rest += marker[i];
    const double space = EditorFonts::width(u" ", font);
    const double restWidth = EditorFonts::width(rest, font);
    // As the marker with each tab written as two spaces and its taken-in spaces left out.
    spread.kern = (column - restWidth - 2 * double(tabs) * space) / double(rest.size() + 2 * tabs);
    // A stop at or behind the tab's start would send it on to the next: each tab keeps some room.
    constexpr double leastTab = 1;
    double tab = 2 * (space + spread.kern);
    if (tab < leastTab) {
        tab = leastTab;
        spread.kern = rest.isEmpty() ? 0 : (column - restWidth - double(tabs) * tab) / double(rest.size());
    }
    double x = 0;
    spread.kerns.assign(size_t(marker.size()), spread.kern);
    for (qsizetype i = 0; i < marker.size(); ++i) {
        if (marker[i] == u'\t') {
            spread.kerns[size_t(i)] = 0;
            x += tab;
            spread.tabStops.push_back(x);
        } else if (absorbed[size_t(i)]) {
            spread.kerns[size_t(i)] = -space;
        } else {
            x += EditorFonts::width(marker.sliced(i, 1), font) + spread.kern;
        }
    }
    return spread;
}

QMap<int, QString> orderedMarkerRenders(QStringView text)
{
    QMap<int, QString> renders;
    std::map<int, qint64> last; // never cleared
    std::map<int, bool> running;
    MarkdownText::FenceTrack fences;
    int u = 0;
    const auto lines = MarkdownText::splitLines(text);
    const LineAt lineAt = [&lines](int i) { return QStringView(lines[size_t(i)]); };
    for (int index = 0; index < int(lines.size()); ++index) {
        const QStringView line = lines[size_t(index)];
        const int start = u;
        u += int(line.size()) + 1;
        const bool inItemsFence = fences.inFence && fences.fenceDepth > 0;
        const MarkdownText::FenceTrack::Line kind = fences.step(line);
        if (kind != MarkdownText::FenceTrack::Line::text) {
            // A fence in an item is the item's: its list runs on after it.
            if (!(kind == MarkdownText::FenceTrack::Line::opening ? fences.fenceDepth > 0 : inItemsFence))
                running.clear();
            continue;
        }
        if (MarkdownText::isBlank(line)) {
            running.clear();
            continue;
        }
        const int lead = MarkdownText::leadingSpaceLength(line);
        const int depth = listLineDepth(lineAt, index);
        const QStringView rest = line.mid(lead);
        std::optional<qint64> written;
        if (const auto prefix = orderedListPrefix(rest))
            written = MarkdownText::asciiInteger(rest.first(MarkdownText::numericRunLength(rest)));
        if (written) {
            for (auto& [d, on] : running)
                if (d > depth)
                    on = false;
            qint64 ordinal = *written;
            if (running[depth]) {
                const auto it = last.find(depth);
                const qint64 base = it != last.end() ? it->second : *written;
                ordinal = base == std::numeric_limits<qint64>::max() ? base : base + 1;
            }
            last[depth] = ordinal;
            running[depth] = true;
            renders.insert(start, OrderedListMarker::render(depth, ordinal));
        } else if (rest.startsWith(u"- ") || rest.startsWith(u"* ")) {
            for (auto& [d, on] : running)
                if (d >= depth)
                    on = false;
        } else if (depth == 0) {
            running.clear();
        }
    }
    return renders;
}

QMap<int, QMap<int, double>> listMarkerKernOffsetsByLine(QStringView text, const std::vector<TextRange>& lineRanges,
    const StyleRunLines& runsByLine, const std::optional<QSet<int>>& restrictToLines)
{
    QMap<int, QMap<int, double>> kerns;
    const std::vector<int> visit = linesToVisit(runsByLine.lineCount(), restrictToLines);
    for (int line : visit) {
        ++g_kernScanned;
        if (line < 0 || line >= runsByLine.lineCount() || line >= int(lineRanges.size()))
            continue;
        const auto runs = runsByLine.line(line);
        if (runs.empty() || (runs.front().role != Role::listMarker && runs.front().role != Role::checkbox))
            continue;
        const TextRange marker = runs.front().range;
        if (marker.length <= 0 || marker.end() > text.size())
            continue;
        const QStringView markerText = text.mid(marker.location, marker.length);
        const MarkerSpread spread = listMarkerSpread(markerText, FontSpec::system(16));
        QMap<int, double>& lineKerns = kerns[line];
        for (int j = 0; j < marker.length; ++j) {
            const int k = marker.location + j - lineRanges[size_t(line)].location;
            if (k >= 0 && markerText[j] != u'\t')
                lineKerns.insert(k, spread.kerns[size_t(j)]);
        }
    }
    return kerns;
}

int debugListMarkerKernScannedLineCount()
{
    return g_kernScanned;
}

std::optional<HangingIndentPrefix> hangingIndentPrefix(QStringView line)
{
    const int lead = MarkdownText::leadingSpaceLength(line);
    if (lead == line.size())
        return std::nullopt;
    const QStringView rest = line.mid(lead);
    QStringView marker;
    if (const auto task = TaskLine::match(rest); task && task->isCheckbox())
        marker = rest.first(task->markerEnd);
    else if (rest.startsWith(u"> ") || rest.startsWith(u"- ") || rest.startsWith(u"* "))
        marker = rest.first(2);
    else if (const auto prefix = orderedListPrefix(rest))
        marker = *prefix;
    else
        return std::nullopt;
    return HangingIndentPrefix {line.first(lead).toString(), marker.toString()};
}

std::pair<double, double> hangingIndent(QStringView leadingWhitespace, double markerWidth, double markerColumnWidth)
{
    const double first = markerColumnWidth * listIndentDepth(leadingWhitespace);
    return {first, first + markerWidth};
}

std::pair<double, double> hangingIndent(QStringView leadingWhitespace, QStringView markerPrefix, const FontSpec& font)
{
    return hangingIndent(leadingWhitespace, EditorFonts::width(markerPrefix, font), listMarkerColumnWidth(font));
}

std::pair<double, double> hangingIndentAtDepth(int depth, QStringView markerPrefix, const FontSpec& font)
{
    const double first = listMarkerColumnWidth(font) * depth;
    return {first, first + EditorFonts::width(markerPrefix, font)};
}

std::optional<int> markerOnlyHeadingLevel(QStringView line)
{
    const auto heading = HeadingLine::match(line);
    if (heading && HeadingLine::isMarkerOnly(line, *heading))
        return heading->level;
    return std::nullopt;
}

ParagraphKind paragraphKind(QStringView line, std::span<const StyleRun> runs)
{
    if (runs.empty())
        return ParagraphKind::unstyled;
    const Role first = runs.front().role;
    if (first == Role::toggleConcealed)
        return ParagraphKind::body;
    auto any = [&](auto pred) { return std::any_of(runs.begin(), runs.end(), pred); };
    if (any([](const StyleRun& r) { return r.role == Role::codeBlock; }))
        return ParagraphKind::unstyled;
    if (MarkdownText::isFenceLine(line))
        return ParagraphKind::unstyled;
    if (any([](const StyleRun& r) {
            return r.role == Role::heading1 || r.role == Role::heading2 || r.role == Role::heading3;
        }))
        return ParagraphKind::heading;
    if (markerOnlyHeadingLevel(line)
        && std::all_of(runs.begin(), runs.end(), [](const StyleRun& r) { return r.role == Role::syntax; }))
        return ParagraphKind::heading;
    if (first == Role::tableRow || first == Role::tableHeaderRow || first == Role::tableSeparator)
        return ParagraphKind::table;
    if (first == Role::listMarker || first == Role::checkbox || first == Role::quote)
        return ParagraphKind::marker;
    if (first == Role::divider)
        return ParagraphKind::divider;
    return ParagraphKind::body;
}

BlockRhythm::Family rhythmFamily(ParagraphKind kind, std::span<const StyleRun> runs, bool isImageEmbedLine)
{
    using F = BlockRhythm::Family;
    if (runs.empty())
        return F::blank;
    const Role first = runs.front().role;
    switch (kind) {
    case ParagraphKind::heading:
        return F::heading;
    case ParagraphKind::marker:
        return first == Role::quote ? F::quote : F::list;
    case ParagraphKind::body:
        if (first == Role::tableMetaComment)
            return F::table;
        if (first == Role::toggleConcealed)
            return F::blank;
        return isImageEmbedLine ? F::embed : F::prose;
    case ParagraphKind::unstyled:
        return F::code;
    case ParagraphKind::table:
        return F::table;
    case ParagraphKind::divider:
        return F::divider;
    }
    return F::prose;
}

void applyToggleBodyLead(ParagraphMetrics& style, std::span<const StyleRun> runs, bool isToggleBodyLead)
{
    if (!isToggleBodyLead)
        return;
    if (!runs.empty() && runs.front().role == Role::toggleConcealed && runs.front().concealed)
        return;
    style.paragraphSpacingBefore = 6;
    style.lineSpacing = std::max(style.lineSpacing, 8.0);
    style.minimumLineHeight = std::max(style.minimumLineHeight, body16().ascent() + body16().descent());
}

} // namespace MarkdownEditorStyle

} // namespace tollvane
