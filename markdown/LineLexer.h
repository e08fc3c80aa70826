#pragma once
#include "markdown/CodeSyntaxHighlight.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRun.h"

#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {

// The state carried from one line to the next: where fenced code runs (the fence tracking every reader of fences
// shares, which list items' lines move too) and the open fence's language.
struct LineLexerState : MarkdownText::FenceTrack {
    std::optional<CodeSyntaxHighlight::Language> fenceLanguage; // absent outside a fence and after it closed
    CodeSyntaxHighlight::State codeState;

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

} // namespace MarkdownEditorStyle

} // namespace tollvane
