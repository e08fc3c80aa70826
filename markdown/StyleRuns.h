#pragma once
#include "markdown/ConcealmentCache.h"
#include "markdown/StyleRunLines.h"

#include <QMap>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

namespace MarkdownEditorStyle {

// The inputs of a styling pass besides the text. The closures are called during the pass and not kept.
struct StyleRunsRequest {
    QSet<int> activeLines;
    // An embedded image's natural size by its name, or none when it cannot be shown.
    std::function<std::optional<QSizeF>(QStringView name)> imageNaturalSize;
    // Whether a wikilink target names an existing note.
    std::function<bool(QStringView title)> wikilinkResolves;
    QSet<int> collapsedToggles;
    QSet<int> collapsedHeadings;
    QSet<int> composingDividerLines; // lines where a divider is being typed
    LineRunCache* lineRunCache = nullptr;
    ConcealmentCache* concealmentCache = nullptr;
    // The caller could bound the change since the last pass to known dirty lines, so cached block structure
    // may be trusted.
    bool structureUnchanged = false;
    // Names the closures' answers: while it stays the same non-zero value from pass to pass, a line whose runs
    // depended on them is reused like any other. 0 says the answers may have changed, so such lines are rebuilt.
    quint64 resolverGeneration = 0;
    // When the caller knows it: the stretch of the text outside which it equals the last pass's text.
    std::optional<TextRange> changedStretch;
};

// The style runs of a text for the current caret: concealment decided per line (reusing every line whose
// result cannot have changed), then the block overrides.
StyleRunLines styleRuns(const QString& text, const StyleRunsRequest& request);
// The style runs of a text with nothing concealed and no overrides.
StyleRunLines styleRuns(const QString& text);

// Per line whose first run is a ticked task marker, the range of its label (UTF-16, in the text).
QMap<int, TextRange> completedTaskLabelRangesByLine(QStringView text, const std::vector<TextRange>& lineRanges,
    const StyleRunLines& runsByLine, const std::optional<QSet<int>>& restrictToLines = std::nullopt);

// The image a line embeds, with an image extension: the attachment name of "![[name.png]]", or the path of the
// Markdown image form "![alt](path.png)" alone on the line; none otherwise.
std::optional<QString> imageEmbedName(QStringView line);

// Per image-embed line, its display height in a column: never enlarged, capped at 320.
QMap<int, double> embedDisplayHeights(
    QStringView text, double columnWidth, const std::function<std::optional<QSizeF>(QStringView)>& imageNaturalSize);

} // namespace MarkdownEditorStyle

} // namespace tollvane
