#include "markdown/BlockOverrides.h"

#include "markdown/HeadingFold.h"
#include "markdown/MarkdownText.h"
#include "markdown/SessionMarker.h"
#include "markdown/TableMeta.h"
#include "markdown/TableOfContents.h"
#include "markdown/ToggleBlock.h"

namespace tollvane {

namespace MarkdownEditorStyle {

namespace {

StyleRun concealedRun(TextRange range, Role role)
{
    StyleRun run;
    run.range = range;
    run.role = role;
    run.concealed = true;
    return run;
}

StyleRun plainRun(int from, int to, Role role)
{
    StyleRun run;
    run.range = TextRange::fromBounds(from, to);
    run.role = role;
    return run;
}

bool firstRunIs(const StyleRunLines& runs, int line, Role role)
{
    const auto lineRuns = runs.line(line);
    return !lineRuns.empty() && lineRuns.front().role == role;
}

bool valid(
    int line, const StyleRunLines& runs, const std::vector<QStringView>& lines, const std::vector<TextRange>& ranges)
{
    return line >= 0 && line < runs.lineCount() && line < int(lines.size()) && line < int(ranges.size());
}

} // namespace

bool tableParseReusable(const QSet<int>& changedLines, const std::vector<QStringView>& lines,
    const std::vector<NoteBlockParser::TableLineRange>& cachedTables)
{
    for (int line : changedLines) {
        if (line < 0 || line >= int(lines.size()) || lines[size_t(line)].contains(u'|'))
            return false;
        for (const auto& table : cachedTables)
            if (table.lines.contains(line))
                return false;
    }
    return true;
}

namespace {

// The runs of a table line, appended to `out` through `add`.
template<class Add> void tableRowRunsInto(QStringView line, int lineStart, Role role, Add add)
{
    int d = 0;
    bool anyPipe = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\\') {
            ++i;
            continue;
        }
        if (line[i] != u'|')
            continue;
        const int p = int(i);
        anyPipe = true;
        if (p > d)
            add(plainRun(lineStart + d, lineStart + p, role));
        StyleRun pipe = plainRun(lineStart + p, lineStart + p + 1, role);
        pipe.concealed = true;
        pipe.widthPreserving = p == 0;
        add(pipe);
        d = p + 1;
    }
    if (!anyPipe)
        add(plainRun(lineStart, lineStart + int(line.size()), role));
    else if (d < int(line.size()))
        add(plainRun(lineStart + d, lineStart + int(line.size()), role));
}

void appendTableRowRuns(
    StyleRunLines::Replacements& replaced, int lineIndex, QStringView line, int lineStart, Role role)
{
    replaced.begin(lineIndex);
    tableRowRunsInto(line, lineStart, role, [&](const StyleRun& run) { replaced.append(run); });
}

} // namespace

std::vector<StyleRun> tableRowRuns(QStringView line, int lineStart, Role role)
{
    std::vector<StyleRun> out;
    tableRowRunsInto(line, lineStart, role, [&](const StyleRun& run) { out.push_back(run); });
    return out;
}

std::optional<std::vector<StyleRun>> summaryLineRuns(QStringView line, int lineStart)
{
    const auto inner = ToggleBlock::rawSummaryInner(line);
    if (!inner)
        return std::nullopt;
    const auto chevron = ToggleChevronHit::chevronTagRange(line);
    if (!chevron)
        return std::nullopt;
    const int chevronEnd = chevron->end();
    const qsizetype close = line.lastIndexOf(u"</summary>", -1, Qt::CaseInsensitive);
    if (close < 0 || close < chevronEnd)
        return std::nullopt;
    const int s = int(close);

    std::vector<StyleRun> out;
    auto add = [&](StyleRun run) {
        if (!run.range.isEmpty())
            out.push_back(run);
    };
    StyleRun chevronRun = plainRun(lineStart + chevron->location, lineStart + chevronEnd, Role::toggleChevron);
    chevronRun.concealed = true;
    chevronRun.widthPreserving = true;
    StyleRun closeRun = concealedRun(TextRange {lineStart + s, 10}, Role::syntax);

    if (const auto heading = ToggleBlock::headingUnwrap(*inner)) {
        const QString openTag = QStringLiteral("<h%1>").arg(heading->level);
        const QString closeTag = QStringLiteral("</h%1>").arg(heading->level);
        const QStringView between = line.mid(chevronEnd, s - chevronEnd);
        const qsizetype open = between.indexOf(openTag, 0, Qt::CaseInsensitive);
        const qsizetype shut = between.lastIndexOf(closeTag, -1, Qt::CaseInsensitive);
        if (open >= 0 && shut >= 0 && shut >= open + openTag.size()) {
            const int o = chevronEnd + int(open);
            const int oe = o + int(openTag.size());
            const int c = chevronEnd + int(shut);
            const int ce = c + int(closeTag.size());
            add(chevronRun);
            add(concealedRun(TextRange::fromBounds(lineStart + o, lineStart + oe), Role::syntax));
            StyleRun title = plainRun(lineStart + oe, lineStart + c, Role::toggleTitle);
            title.toggleTitleHeadingLevel = quint8(heading->level);
            add(title);
            add(concealedRun(TextRange::fromBounds(lineStart + c, lineStart + ce), Role::syntax));
            add(closeRun);
            return out;
        }
    }
    add(chevronRun);
    add(plainRun(lineStart + chevronEnd, lineStart + s, Role::toggleTitle));
    add(closeRun);
    return out;
}

StyleRunLines overrideTableRoles(const StyleRunLines& runs, QStringView text, const std::vector<QStringView>& lines,
    const std::vector<TextRange>& ranges, ConcealmentCache* cache, bool structureUnchanged,
    const std::optional<QSet<int>>& changedContentLines)
{
    std::vector<NoteBlockParser::TableLineRange> tables;
    // No table is found inside the frontmatter, so an edit of its "---" lines, which hold no pipe, moves tables.
    const int frontmatterEnd = NoteBlockParser::frontmatterZoneEnd(lines).value_or(-1);
    if (structureUnchanged && cache && cache->tables && changedContentLines
        && cache->tablesFrontmatterEnd == frontmatterEnd
        && tableParseReusable(*changedContentLines, lines, *cache->tables)) {
        tables = *cache->tables;
    } else {
        tables = NoteBlockParser::tableLineRanges(text);
        if (cache) {
            cache->tables = tables;
            cache->tablesFrontmatterEnd = frontmatterEnd;
        }
    }
    const bool hasComments = text.contains(u"<!-- tollvane:table");
    if (tables.empty() && !hasComments)
        return runs;

    StyleRunLines::Replacements replaced;
    QSet<int> tableComments;
    for (const auto& table : tables) {
        for (int line = table.lines.lowerBound; line < table.lines.upperBound; ++line) {
            if (!valid(line, runs, lines, ranges) || lines[size_t(line)].isEmpty())
                continue;
            const int offset = line - table.lines.lowerBound;
            if (offset == 1)
                replaced.set(line, concealedRun(ranges[size_t(line)], Role::tableSeparator));
            else
                appendTableRowRuns(replaced, line, lines[size_t(line)], ranges[size_t(line)].location,
                    offset == 0 ? Role::tableHeaderRow : Role::tableRow);
        }
        if (const auto comment = TableMeta::commentLineIndex(table.lines, lines, tables)) {
            if (valid(*comment, runs, lines, ranges) && !lines[size_t(*comment)].isEmpty()) {
                replaced.set(*comment, concealedRun(ranges[size_t(*comment)], Role::tableMetaComment));
                tableComments.insert(*comment);
            }
        }
    }
    if (hasComments) {
        for (int line = 0; line < int(lines.size()); ++line) {
            if (tableComments.contains(line) || !valid(line, runs, lines, ranges))
                continue;
            if (!TableMeta::isMetaCommentLine(lines[size_t(line)]) || firstRunIs(runs, line, Role::codeBlock))
                continue;
            replaced.set(line, concealedRun(ranges[size_t(line)], Role::tableMetaComment));
        }
    }
    return runs.replacingLines(replaced);
}

StyleRunLines overrideToggleRoles(const StyleRunLines& runs, QStringView text, const std::vector<QStringView>& lines,
    const std::vector<TextRange>& ranges, const QSet<int>& collapsedToggles)
{
    if (!MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<details")))
        return runs;
    const auto toggles = ToggleBlock::editorToggles(lines);
    if (toggles.empty())
        return runs;
    const QSet<int> hidden = ToggleBlock::hiddenLineIndices(toggles, collapsedToggles);
    const QSet<int> markers = ToggleBlock::concealedMarkerLineIndices(toggles) | hidden;
    StyleRunLines::Replacements replaced;
    for (int line : markers) {
        if (!valid(line, runs, lines, ranges))
            continue;
        if (!hidden.contains(line) && firstRunIs(runs, line, Role::codeBlock))
            continue;
        replaced.set(line, concealedRun(ranges[size_t(line)], Role::toggleConcealed));
    }
    const auto summaries = ToggleBlock::summaryLines(toggles);
    for (auto it = summaries.begin(); it != summaries.end(); ++it) {
        const int line = it.key();
        if (!valid(line, runs, lines, ranges) || markers.contains(line) || firstRunIs(runs, line, Role::codeBlock))
            continue;
        if (auto summary = summaryLineRuns(lines[size_t(line)], ranges[size_t(line)].location))
            replaced.set(line, *summary);
    }
    return runs.replacingLines(replaced);
}

StyleRunLines overrideTOCRoles(const StyleRunLines& runs, QStringView text, const std::vector<QStringView>& lines,
    const std::vector<TextRange>& ranges)
{
    if (!MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<!-- toc")))
        return runs;
    StyleRunLines::Replacements replaced;
    for (int line : TableOfContents::markerLineIndices(lines)) {
        if (!valid(line, runs, lines, ranges) || lines[size_t(line)].isEmpty()
            || firstRunIs(runs, line, Role::codeBlock))
            continue;
        StyleRun marker = concealedRun(ranges[size_t(line)], Role::tocMarker);
        marker.widthPreserving = true;
        replaced.set(line, marker);
    }
    return runs.replacingLines(replaced);
}

StyleRunLines overrideSessionMarkerRoles(const StyleRunLines& runs, QStringView text,
    const std::vector<QStringView>& lines, const std::vector<TextRange>& ranges)
{
    if (!SessionMarker::mayContainMarker(text))
        return runs;
    StyleRunLines::Replacements replaced;
    for (int line = 0; line < int(lines.size()); ++line) {
        if (!valid(line, runs, lines, ranges) || !SessionMarker::isMarkerLine(lines[size_t(line)])
            || firstRunIs(runs, line, Role::codeBlock))
            continue;
        replaced.set(line, concealedRun(ranges[size_t(line)], Role::toggleConcealed));
    }
    return runs.replacingLines(replaced);
}

StyleRunLines overrideHeadingFoldRoles(const StyleRunLines& runs, QStringView text,
    const std::vector<QStringView>& lines, const std::vector<TextRange>& ranges, const QSet<int>& collapsedHeadings)
{
    if (collapsedHeadings.isEmpty() || !text.contains(u'#'))
        return runs;
    StyleRunLines::Replacements replaced;
    for (int line : HeadingFold::hiddenLineIndices(lines, collapsedHeadings))
        if (valid(line, runs, lines, ranges))
            replaced.set(line, concealedRun(ranges[size_t(line)], Role::toggleConcealed));
    return runs.replacingLines(replaced);
}

} // namespace MarkdownEditorStyle

} // namespace tollvane
