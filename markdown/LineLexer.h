#pragma once
#include "markdown/CodeSyntaxHighlight.h"
#include "markdown/StyleRun.h"

#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {

// The state carried from one line to the next: only fence lines and lines inside fences change it.
struct LineLexerState {
    bool inFence = false;
    std::optional<CodeSyntaxHighlight::Language> fenceLanguage; // absent outside a fence and after it closed
    CodeSyntaxHighlight::State codeState;
    // A fence opened in a list item ends with the item, at a line indented less than the item's text: that
    // indentation, 0 for a fence of its own.
    int fenceIndent = 0;
    // Where the text of the list item on the line before starts, while its lines (a fence under it) go on; else 0.
    int itemIndent = 0;

    bool operator==(const LineLexerState&) const = default;
};

// The runs of one line (without its "\n"), reading and updating the state in place. A trailing CR of a CRLF
// line end is part of no run.
std::vector<LineRun> runs(QStringView line, LineLexerState& state);
// Appends the runs instead of returning them, for callers that reuse storage.
void appendRuns(QStringView line, LineLexerState& state, std::vector<LineRun>& out);

// The inline scan of [from, to) of a line: body runs with emphasis, code spans, links and wikilinks.
void scanInline(QStringView line, int from, int to, std::vector<LineRun>& out);

struct LinkSpanShape {
    int labelStart = 0; // after the "["
    int labelEnd = 0; // at the "]"
    int end = 0; // after the ")"
    bool operator==(const LinkSpanShape&) const = default;
};
std::optional<LinkSpanShape> standardLinkSpan(QStringView line, int open, int upperBound);

// The marker of an ordered item at the start of a text ("12. ", "3) "), or none; any Unicode numerals.
std::optional<QStringView> orderedListPrefix(QStringView rest);

bool lineIsDivider(QStringView line);
// Leading spaces and tabs, then at least three backticks.
bool isFenceDelimiterLine(QStringView line);

} // namespace MarkdownEditorStyle

} // namespace tollvane
