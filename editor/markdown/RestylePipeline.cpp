#include "editor/markdown/RestylePipeline.h"

#include "design/ActiveLineTypingFont.h"
#include "editor/markdown/RunAttributes.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "markdown/EditorColors.h"
#include "markdown/EditorFonts.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRuns.h"

#include <algorithm>

namespace tollvane {

namespace {

using MarkdownEditorStyle::Role;

MarkdownEditorStyle::StyleRunLines runsFor(
    const QString& text, const RestyleInputs& inputs, const QSet<int>& activeLines, bool structureUnchanged)
{
    MarkdownEditorStyle::StyleRunsRequest request;
    request.activeLines = activeLines;
    request.imageNaturalSize = inputs.resolvers.imageNaturalSize;
    request.wikilinkResolves = inputs.resolvers.wikilinkResolves;
    request.resolverGeneration = inputs.resolvers.generation;
    request.collapsedToggles = inputs.collapsedToggles;
    request.collapsedHeadings = inputs.collapsedHeadings;
    if (inputs.composingDividerLine)
        request.composingDividerLines.insert(*inputs.composingDividerLine);
    if (inputs.caches) {
        request.lineRunCache = &inputs.caches->lineRuns;
        request.concealmentCache = &inputs.caches->concealment;
    }
    request.structureUnchanged = structureUnchanged;
    return MarkdownEditorStyle::styleRuns(text, request);
}

// Base attributes over the line, then its runs.
void styleLine(TextStorage& storage, const RunAttributes& attributes, TextRange lineRange,
    std::span<const MarkdownEditorStyle::StyleRun> runs)
{
    if (lineRange.length > 0)
        storage.setAttributes(attributes.base(), lineRange);
    for (const auto& run : runs)
        if (run.range.end() <= storage.length())
            attributes.apply(storage, run);
}

// Rewrites the given lines, one storage session per line so each is relaid out alone.
std::vector<int> styleLines(TextStorage& storage, const RunAttributes& attributes,
    const MarkdownEditorStyle::StyleRunLines& runs, std::vector<int> lines)
{
    std::sort(lines.begin(), lines.end());
    std::vector<int> styled;
    for (int i : lines) {
        if (i < 0 || i >= runs.lineCount() || i >= storage.paragraphCount())
            continue; // a stale index from an earlier text
        storage.beginEditing();
        styleLine(storage, attributes, storage.paragraphContentRange(i), runs.line(i));
        storage.endEditing();
        styled.push_back(i);
    }
    RestylePipeline::debugRestyledLineCount += int(styled.size());
    return styled;
}

void applyTypingAttributes(TextView& view, const RunAttributes& attributes, const QSet<int>& activeLines)
{
    TextAttributes typing = attributes.base();
    const TextStorage& storage = view.textStorage();
    if (activeLines.size() == 1) {
        const int line = *activeLines.begin();
        if (line >= 0 && line < storage.paragraphCount()) {
            const QStringView text = storage.paragraphText(line);
            if (const auto level = ActiveLineTypingFont::headingLevel(text); level && *level >= 1 && *level <= 3) {
                const Role role = Role(int(Role::heading1) + *level - 1);
                typing.setFont(attributes.font(MarkdownEditorStyle::font(role)));
                typing.setForegroundColor(attributes.color(MarkdownEditorStyle::color(role)));
            }
        }
    }
    view.setTypingAttributes(typing);
}

QSet<int> activeLinesOf(const TextView& view)
{
    return RestylePipeline::activeLines(view.textStorage(), view.selectedRange());
}

} // namespace

QSet<int> RestylePipeline::activeLines(const TextStorage& storage, TextRange selection)
{
    QSet<int> active;
    const int a = selection.location;
    const int b = selection.length;
    if (a < 0 || a > storage.length())
        return active;
    if (b == 0) {
        active.insert(storage.paragraphIndex(a));
        return active;
    }
    const int last = storage.paragraphIndex(std::min(a + b - 1, storage.length()));
    for (int i = storage.paragraphIndex(a); i <= last; ++i) {
        const TextRange line = storage.paragraphContentRange(i);
        if (a < line.end() && line.location < a + b)
            active.insert(i);
    }
    return active;
}

QSet<int> RestylePipeline::restyle(
    TextView& view, const RestyleInputs& inputs, const std::optional<QSet<int>>& dirtyLines)
{
    TextStorage& storage = view.textStorage();
    const RunAttributes& attributes = *inputs.attributes;
    const QString text = storage.string();
    const QSet<int> active = activeLinesOf(view);
    const auto runs = runsFor(text, inputs, active, dirtyLines.has_value());

    if (dirtyLines) {
        const auto styled
            = styleLines(storage, attributes, runs, std::vector<int>(dirtyLines->begin(), dirtyLines->end()));
        if (inputs.updateWidgetCaches)
            inputs.updateWidgetCaches(runs, &styled);
    } else {
        storage.beginEditing();
        storage.setAttributes(attributes.base(), {0, storage.length()});
        for (int i = 0; i < runs.lineCount() && i < storage.paragraphCount(); ++i)
            for (const auto& run : runs.line(i))
                if (run.range.end() <= storage.length())
                    attributes.apply(storage, run);
        storage.endEditing();
        debugRestyledLineCount += runs.lineCount();
        if (inputs.updateWidgetCaches)
            inputs.updateWidgetCaches(runs, nullptr);
    }
    applyTypingAttributes(view, attributes, active);
    return active;
}

QSet<int> RestylePipeline::restyleActiveLineDelta(
    TextView& view, const RestyleInputs& inputs, const QSet<int>& previousActiveLines)
{
    TextStorage& storage = view.textStorage();
    const QString text = storage.string();
    const QSet<int> active = activeLinesOf(view);
    // Only wikilink brackets and a divider being typed depend on the caret; embeds do not change height here.
    if (active == previousActiveLines)
        return active;
    QSet<int> changed = active;
    changed.unite(previousActiveLines);
    for (int line : active)
        if (previousActiveLines.contains(line))
            changed.remove(line);
    const auto runs = runsFor(text, inputs, active, true);
    const auto styled = styleLines(storage, *inputs.attributes, runs, std::vector<int>(changed.begin(), changed.end()));
    if (inputs.updateWidgetCaches)
        inputs.updateWidgetCaches(runs, &styled);
    applyTypingAttributes(view, *inputs.attributes, active);
    return active;
}

} // namespace tollvane
