#pragma once
#include "markdown/LineRunCache.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/StyleRunLines.h"

#include <QSet>
#include <map>
#include <optional>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {

// What the style-run builder keeps between passes, beside the line-run cache and with the same owner: the
// runs of each line before the block overrides, which lines depended on the caller's closures, and the
// block structure it found. A plain record; the builder reads and rewrites it on every pass.
struct ConcealmentCache {
    StyleRunLines outputs;
    std::vector<bool> closureDependent;
    QSet<int> effectiveActiveLines;
    QSet<int> composingDividerLines;
    quint64 resolverGeneration = 0; // of the pass that filled outputs
    std::optional<std::vector<CodeBlockRange>> codeBlockRanges;
    int codeBlockRangesLineCount = -1;
    std::optional<std::vector<NoteBlockParser::TableLineRange>> tables;
    int tablesFrontmatterEnd = -1; // the frontmatter's last line when tables were found, -1 for none
    // The last pass's result after the overrides, with the line starts it was made for and the line-run
    // cache pass it read, so a pass whose changes stay inside plain lines moves the other lines instead of
    // walking them again.
    StyleRunLines finalOutputs;
    const LineRunCache* lexer = nullptr;
    quint64 lexerPass = 0;
    std::vector<int> lineStarts;
    int debugLineLocalPassCount = 0; // passes that took that road
    // The folds the last pass hid lines for.
    QSet<int> collapsedToggles;
    QSet<int> collapsedHeadings;
    // Whether the last pass's text holds a toggle ("<details" in any case); a line-local pass cannot change it.
    bool containsToggles = false;
    // Such passes leave `outputs` behind, to be brought up to date only when a later pass reads it: it was
    // made for the line starts `outputsLineStarts` (empty: it is current), and `outputsPatched` holds the lines
    // built since, their runs relative to the line's start.
    std::vector<int> outputsLineStarts;
    std::map<int, std::vector<StyleRun>> outputsPatched;
    int debugConcealmentRebuiltLineCount = 0;
    int debugConcealmentReusedLineCount = 0;
};

} // namespace MarkdownEditorStyle

} // namespace tollvane
