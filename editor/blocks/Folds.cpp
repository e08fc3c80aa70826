#include "editor/blocks/Folds.h"

#include "editor/blocks/BlockConvert.h"
#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/blocks/TextScan.h"
#include "markdown/MarkdownText.h"
#include "markdown/TaskLine.h"

#include <algorithm>

namespace tollvane {

namespace {

std::vector<HeadingFold::Heading> headingsOf(const QStringList& lines)
{
    return HeadingFold::headings(BlockLines::views(lines));
}

// The line whose range holds the caret (end included), or none.
std::optional<int> lineOf(const QStringList& lines, int caret)
{
    int at = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (at <= caret && caret <= at + lines[i].size())
            return i;
        at += int(lines[i].size()) + 1;
    }
    return std::nullopt;
}

// The line whose range holds the caret (end included), or none.
std::optional<int> lineOf(const TextScan& scan, int caret)
{
    const auto it = std::lower_bound(scan.ranges.begin(), scan.ranges.end(), caret, [](const TextRange& r, int v) { return r.end() < v; });
    if (it == scan.ranges.end() || !it->containsOrEnds(caret))
        return std::nullopt;
    return int(it - scan.ranges.begin());
}

} // namespace

std::optional<int> HeadingFolds::markerLength(QStringView line)
{
    if (!HeadingFold::headingLevel(line))
        return std::nullopt;
    int i = 0;
    while (i < line.size() && line[i] == u' ')
        ++i;
    while (i < line.size() && line[i] == u'#')
        ++i;
    return i + 1;
}

std::vector<HeadingFolds::Chevron> HeadingFolds::chevrons(const QString& text, const QSet<int>& collapsed)
{
    std::vector<Chevron> out;
    if (!text.contains(u'#'))
        return out;
    const TextScan& scan = TextScan::of(text);
    const QSet<int> hidden = HeadingFold::hiddenLineIndices(scan.headings, collapsed);
    for (const auto& h : scan.headings) {
        if (hidden.contains(h.lineIndex) || h.lineIndex >= scan.count())
            continue;
        const auto len = markerLength(scan.line(h.lineIndex));
        if (!len)
            continue;
        out.push_back({h.ordinal, scan.ranges[size_t(h.lineIndex)].location, *len, collapsed.contains(h.ordinal)});
    }
    return out;
}

std::vector<int> HeadingFolds::ordinalsToExpand(const QStringList& lines, int lineIndex)
{
    std::vector<HeadingFold::Heading> owning;
    for (const auto& h : headingsOf(lines))
        if (h.bodyLines && h.bodyLines->contains(lineIndex))
            owning.push_back(h);
    std::stable_sort(owning.begin(), owning.end(), [](const auto& a, const auto& b) { return a.level > b.level; });
    std::vector<int> out;
    for (const auto& h : owning)
        out.push_back(h.ordinal);
    return out;
}

std::optional<int> HeadingFolds::enclosingOrdinal(const QStringList& lines, int lineIndex)
{
    std::optional<int> best;
    int bestLine = -1;
    for (const auto& h : headingsOf(lines)) {
        if (h.lineIndex == lineIndex)
            return h.ordinal;
        if (h.bodyLines && h.bodyLines->contains(lineIndex) && h.lineIndex > bestLine) {
            best = h.ordinal;
            bestLine = h.lineIndex;
        }
    }
    return best;
}

std::optional<int> HeadingFolds::cmdEnterTarget(const QString& text, int caret)
{
    if (!text.contains(u'#'))
        return std::nullopt;
    const QStringList lines = BlockLines::split(text);
    const auto line = lineOf(lines, std::max(0, caret));
    if (!line)
        return std::nullopt;
    const auto ord = enclosingOrdinal(lines, *line);
    if (!ord)
        return std::nullopt;
    for (const auto& h : headingsOf(lines))
        if (h.ordinal == *ord && h.bodyLines)
            return *ord;
    return std::nullopt;
}

std::optional<int> HeadingFolds::skipDestination(const QString& text, int caret, const QSet<int>& collapsed)
{
    if (collapsed.isEmpty() || !text.contains(u'#'))
        return std::nullopt;
    const TextScan& scan = TextScan::of(text);
    const QSet<int> hidden = HeadingFold::hiddenLineIndices(scan.headings, collapsed);
    if (hidden.isEmpty())
        return std::nullopt;
    const auto line = lineOf(scan, std::max(0, caret));
    if (!line || !hidden.contains(*line))
        return std::nullopt;
    for (int i = *line + 1; i < scan.count(); ++i)
        if (!hidden.contains(i))
            return scan.ranges[size_t(i)].location;
    for (int i = *line - 1; i >= 0; --i)
        if (!hidden.contains(i))
            return scan.ranges[size_t(i)].end();
    return std::nullopt;
}

std::optional<int> HeadingFolds::adjustedRange(const QString& text, int location, int length, const QSet<int>& collapsed)
{
    if (collapsed.isEmpty() || !text.contains(u'#'))
        return std::nullopt;
    const TextScan& scan = TextScan::of(text);
    const QSet<int> hidden = HeadingFold::hiddenLineIndices(scan.headings, collapsed);
    if (hidden.isEmpty())
        return std::nullopt;
    const int loc = std::clamp(location, 0, int(text.size()));
    const int end = std::min(int(text.size()), loc + std::max(0, length));
    std::vector<int> ordered(hidden.begin(), hidden.end());
    std::sort(ordered.begin(), ordered.end());
    for (int i : ordered) {
        if (i >= scan.count())
            continue;
        const int s = scan.ranges[size_t(i)].location;
        const int e = scan.ranges[size_t(i)].end();
        const bool touched = end == loc ? (s <= loc && loc <= e) : (loc < e && s < end);
        if (touched)
            return skipDestination(text, loc, collapsed).value_or(loc);
    }
    return std::nullopt;
}

std::optional<int> ToggleFolds::enclosingOrdinal(const QStringList& lines, int lineIndex)
{
    std::optional<ToggleBlock::EditorToggle> best;
    for (const auto& t : ToggleBlock::editorToggles(BlockLines::views(lines)))
        if (t.bodyLines.contains(lineIndex) && (!best || t.depth > best->depth))
            best = t;
    if (!best)
        return std::nullopt;
    return best->ordinal;
}

std::vector<int> ToggleFolds::ordinalsToExpand(const QStringList& lines, int lineIndex)
{
    std::vector<ToggleBlock::EditorToggle> owning;
    for (const auto& t : ToggleBlock::editorToggles(BlockLines::views(lines)))
        if (t.bodyLines.contains(lineIndex))
            owning.push_back(t);
    std::stable_sort(owning.begin(), owning.end(), [](const auto& a, const auto& b) { return a.depth > b.depth; });
    std::vector<int> out;
    for (const auto& t : owning)
        out.push_back(t.ordinal);
    return out;
}

std::optional<int> ToggleFolds::gfmSeparatorLine(const ToggleBlock::EditorToggle& t, const QStringList& lines)
{
    if (t.bodyLines.isEmpty())
        return std::nullopt;
    const int first = t.bodyLines.lowerBound;
    if (first >= lines.size() || !MarkdownText::isBlank(lines[first]) || t.bodyLines.count() < 2)
        return std::nullopt;
    return first;
}

ToggleFolds::ChromeRows ToggleFolds::chromeRows(const QStringList& lines, const QSet<int>& collapsed)
{
    const auto toggles = ToggleBlock::editorToggles(BlockLines::views(lines));
    if (toggles.empty())
        return {};
    ChromeRows rows;
    rows.suppressedLines = ToggleBlock::concealedMarkerLineIndices(toggles) + ToggleBlock::hiddenLineIndices(toggles, collapsed);
    for (const auto& t : toggles) {
        if (t.bodyLines.isEmpty())
            continue;
        const auto sep = gfmSeparatorLine(t, lines);
        for (int j = t.bodyLines.lowerBound; j < t.bodyLines.upperBound && j < lines.size(); ++j) {
            if (rows.suppressedLines.contains(j) || (sep && *sep == j))
                continue;
            if (MarkdownText::isBlank(lines[j]))
                rows.blankBodyLines.insert(j);
        }
    }
    return rows;
}

namespace {

ToggleFolds::Inserted insertToggle(const QString& text, int loc, int len, const QString& summary, int titleOffset)
{
    QString t = text;
    const int from = std::clamp(loc, 0, int(t.size()));
    t.remove(from, std::clamp(len, 0, int(t.size()) - from));
    const QString tmpl = QStringList {u"<details>"_qs, summary, QString(), QString(), u"</details>"_qs}.join(u'\n');
    const int g = std::clamp(loc, 0, int(t.size()));
    const QStringList lines = BlockLines::split(t);
    const int li = ListContinuation::containingLineIndex(lines, g);
    const int start = BlockLines::lineStartOffset(lines, li);
    if (g == start) {
        t.insert(g, tmpl + u'\n');
        return {t, g + titleOffset};
    }
    const int end = start + int(lines[li].size());
    t.insert(end, u'\n' + tmpl);
    return {t, end + titleOffset + 1};
}

} // namespace

ToggleFolds::Inserted ToggleFolds::apply(const QString& text, int loc, int len)
{
    return insertToggle(text, loc, len, u"<summary></summary>"_qs, 19);
}

ToggleFolds::Inserted ToggleFolds::applyHeading(int level, const QString& text, int loc, int len)
{
    return insertToggle(text, loc, len, BlockConvert::headingSummaryLine(level, QString()), 23);
}

QSet<int> ToggleFolds::initialCollapse(const QString& text)
{
    QSet<int> out;
    if (!text.contains(u"Show raw transcript"))
        return out;
    const QStringList lines = BlockLines::split(text);
    for (const auto& t : ToggleBlock::editorToggles(BlockLines::views(lines)))
        if (t.title == u"Show raw transcript")
            out.insert(t.ordinal);
    return out;
}

std::optional<CmdEnterPlanner::CmdEnterTarget> CmdEnterPlanner::cmdEnterTarget(const QString& text, int caret)
{
    const int c = std::clamp(caret, 0, int(text.size()));
    const QStringList lines = BlockLines::split(text);
    const auto line = lineOf(lines, c);
    if (!line)
        return std::nullopt;
    if (const auto task = TaskLine::match(lines[*line]); task && task->isCheckbox()) {
        const QStringView after = QStringView(lines[*line]).mid(task->boxEnd);
        if (after.isEmpty() || after.startsWith(u' '))
            return CmdEnterTarget {CmdEnterTarget::Case::todo, *line};
    }
    for (const auto& t : ToggleBlock::editorToggles(BlockLines::views(lines)))
        if (t.summaryLine && *t.summaryLine == *line)
            return CmdEnterTarget {CmdEnterTarget::Case::toggle, t.ordinal};
    if (const auto o = ToggleFolds::enclosingOrdinal(lines, *line))
        return CmdEnterTarget {CmdEnterTarget::Case::toggle, *o};
    if (const auto h = HeadingFolds::cmdEnterTarget(text, c))
        return CmdEnterTarget {CmdEnterTarget::Case::heading, *h};
    return std::nullopt;
}

void FoldPlannerCache::refresh(const QString& text, quint64 generation)
{
    if (m_valid && m_generation == generation && ((m_text.constData() == text.constData() && m_text.size() == text.size()) || m_text == text))
        return;
    const TextScan& scan = TextScan::of(text);
    m_headings = scan.headings;
    m_toggles = scan.toggles;
    m_text = text;
    m_generation = generation;
    m_valid = true;
    ++m_scans;
}

const std::vector<HeadingFold::Heading>& FoldPlannerCache::headings(const QString& text, quint64 generation)
{
    refresh(text, generation);
    return m_headings;
}

const std::vector<ToggleBlock::EditorToggle>& FoldPlannerCache::toggles(const QString& text, quint64 generation)
{
    refresh(text, generation);
    return m_toggles;
}

namespace {

std::optional<QString> paragraphMarkerForm(const NoteBlock& block)
{
    const auto* para = block.as<NoteBlock::Para>();
    if (!para)
        return std::nullopt;
    return MarkdownText::trimmed(para->text).toString().toLower();
}

} // namespace

std::vector<ToggleFolds::Row> ToggleFolds::rows(const std::vector<NoteBlock>& blocks, const QSet<int>& flipped)
{
    std::vector<Row> out;
    std::vector<bool> hides; // one per open toggle: true when it hides what it holds
    std::optional<std::pair<qint64, int>> run; // start block, depth
    int ordinal = 0;
    const qint64 count = qint64(blocks.size());
    auto hidden = [&] { return std::find(hides.begin(), hides.end(), true) != hides.end(); };
    auto closeRun = [&](qint64 at) {
        if (run && at > run->first) {
            Row r;
            r.kind = Row::Case::run;
            r.lo = run->first;
            r.hi = at;
            r.depth = run->second;
            out.push_back(r);
        }
        run.reset();
    };
    qint64 i = 0;
    while (i < count) {
        const auto form = paragraphMarkerForm(blocks[size_t(i)]);
        if (form && (*form == u"<details>" || *form == u"<details open>")) {
            closeRun(i);
            const int own = ordinal++;
            const bool collapsed = (*form == u"<details open>") == flipped.contains(own);
            QString title = u"Toggle"_qs;
            qint64 step = 1;
            if (i + 1 < count) {
                if (const auto* next = blocks[size_t(i + 1)].as<NoteBlock::Para>()) {
                    if (const auto inner = ToggleBlock::rawSummaryInner(next->text)) {
                        step = 2;
                        title = *inner;
                        if (const auto heading = ToggleBlock::headingUnwrap(*inner))
                            title = heading->title;
                        if (title.isEmpty())
                            title = u"Toggle"_qs;
                    }
                }
            }
            if (!hidden()) {
                Row r;
                r.kind = Row::Case::header;
                r.ordinal = own;
                r.title = title;
                r.collapsed = collapsed;
                r.depth = int(hides.size());
                r.blockIndex = i;
                out.push_back(r);
                hides.push_back(collapsed);
            } else {
                hides.push_back(true);
            }
            i += step;
            continue;
        }
        if (form && *form == u"</details>" && !hides.empty()) {
            closeRun(i);
            hides.pop_back();
            ++i;
            continue;
        }
        if (hidden()) {
            closeRun(i);
        } else {
            const int depth = int(hides.size());
            if (!run) {
                run = std::make_pair(i, depth);
            } else if (run->second != depth) {
                closeRun(i);
                run = std::make_pair(i, depth);
            }
        }
        ++i;
    }
    closeRun(count);
    return out;
}

QSet<int> ToggleFolds::expandedFlips(const QStringList& lines, int lineIndex, const QSet<int>& flipped)
{
    const auto enclosing = ordinalsToExpand(lines, lineIndex);
    if (enclosing.empty())
        return flipped;
    const auto toggles = ToggleBlock::editorToggles(BlockLines::views(lines));
    QSet<int> out = flipped;
    for (const int ordinal : enclosing) {
        const auto it = std::find_if(toggles.begin(), toggles.end(), [&](const auto& t) { return t.ordinal == ordinal; });
        if (it == toggles.end())
            continue;
        if (it->startsExpanded)
            out.remove(ordinal);
        else
            out.insert(ordinal);
    }
    return out;
}

} // namespace tollvane
