#pragma once
#include "markdown/ConcealmentCache.h"
#include "markdown/StyleRunLines.h"

#include <QSet>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {

// The overrides that replace the runs of lines belonging to constructs the line lexer cannot see: pipe tables,
// toggles, table-of-contents markers, dictation session markers and folded headings. Each returns the runs with some
// lines replaced; a later override wins over an earlier one. `lineRanges` are the lines' UTF-16 ranges in the text.

StyleRunLines overrideTableRoles(const StyleRunLines& runs, QStringView text, const std::vector<QStringView>& lines,
    const std::vector<TextRange>& lineRanges, ConcealmentCache* cache, bool structureUnchanged,
    const std::optional<QSet<int>>& changedContentLines);
StyleRunLines overrideToggleRoles(const StyleRunLines& runs, QStringView text, const std::vector<QStringView>& lines,
    const std::vector<TextRange>& lineRanges, const QSet<int>& collapsedToggles);
StyleRunLines overrideTOCRoles(const StyleRunLines& runs, QStringView text, const std::vector<QStringView>& lines,
    const std::vector<TextRange>& lineRanges);
// A dictation note's session marker line is hidden as a collapsed toggle's lines are.
StyleRunLines overrideSessionMarkerRoles(const StyleRunLines& runs, QStringView text,
    const std::vector<QStringView>& lines, const std::vector<TextRange>& lineRanges);
StyleRunLines overrideHeadingFoldRoles(const StyleRunLines& runs, QStringView text,
    const std::vector<QStringView>& lines, const std::vector<TextRange>& lineRanges,
    const QSet<int>& collapsedHeadings);

// Whether edits on these lines cannot create, remove or reshape a table, so a cached table scan holds.
bool tableParseReusable(const QSet<int>& changedLines, const std::vector<QStringView>& lines,
    const std::vector<NoteBlockParser::TableLineRange>& cachedTables);
// A table line's runs: cell text in the role, pipes concealed (a leading pipe keeps its width).
std::vector<StyleRun> tableRowRuns(QStringView line, int lineStart, Role role);
// A toggle summary line's runs: chevron tag, title (with its heading level) and the hidden closing tags.
std::optional<std::vector<StyleRun>> summaryLineRuns(QStringView line, int lineStart);

} // namespace MarkdownEditorStyle

} // namespace tollvane
