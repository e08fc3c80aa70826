#pragma once
#include "foundation/TextRange.h"
#include "markdown/ConcealmentCache.h"
#include "markdown/LineRunCache.h"
#include "markdown/StyleRunLines.h"

#include <QSet>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class LineAttributeComposer;
class RunAttributes;
class TextStorage;
class TextView;

// What a pass asks outside the text: an embedded image's natural size and whether a wikilink names a note.
// `generation` names the state they answer from (the vault's notes, the vault root); 0 means unknown, and lines
// that asked them are then rebuilt on every pass.
struct RestyleResolvers {
    std::function<std::optional<QSizeF>(QStringView name)> imageNaturalSize;
    std::function<bool(QStringView title)> wikilinkResolves;
    quint64 generation = 0;
};

// The state of an editor that passes carry from one to the next, owned by the editor's coordinator.
struct RestyleCaches {
    MarkdownEditorStyle::LineRunCache lineRuns;
    MarkdownEditorStyle::ConcealmentCache concealment;
};

// The inputs of one pass beside the view. Without caches every line is lexed afresh.
struct RestyleInputs {
    RestyleCaches* caches = nullptr;
    const RunAttributes* attributes = nullptr; // required
    // Keeps the attribute sets it made shared across passes; without one a pass makes its own.
    LineAttributeComposer* composer = nullptr;
    RestyleResolvers resolvers;
    QSet<int> collapsedToggles;
    QSet<int> collapsedHeadings;
    std::optional<int> composingDividerLine;
    // The stretch of the text outside which it is as the last pass with these caches saw it, when known.
    std::optional<TextRange> changedStretch;
    // The widget-caches pass, run after the attributes: the runs of the whole text and the lines the pass
    // rewrote (null for every line).
    std::function<void(const MarkdownEditorStyle::StyleRunLines& runs, const std::vector<int>* lines)>
        updateWidgetCaches;
};

// The lines of a full pass not yet written: the pass's runs and whole-text tables, kept to write them in order
// later. Valid only while the text and the caret's lines are as the pass saw them.
class DeferredLines {
public:
    ~DeferredLines();
    DeferredLines(const DeferredLines&) = delete;
    DeferredLines& operator=(const DeferredLines&) = delete;
    // The first line not yet written; lineCount() when every line is.
    int frontier() const;
    int lineCount() const;
    bool done() const { return frontier() >= lineCount(); }
    // Writes the lines up to `through` (inclusive) in one storage edit, stopping early once `budgetNs` has
    // passed (0: no limit). Returns the lines written.
    int writeThrough(TextView& view, int through, qint64 budgetNs = 0);

private:
    friend struct RestylePipeline;
    struct State;
    explicit DeferredLines(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Turns a view's Markdown into attributes on its storage: base font and ink, then each style run's font, ink,
// concealment and decorations, then the caret line's typing attributes. Main thread only; synchronous.
//
// A bounded pass rewrites only the lines it is given, each in its own storage session, so the layout manager
// relays out those lines and not the stretch between them.
struct RestylePipeline {
    // Lines whose attributes passes rewrote (a full pass counts every line); a diagnostic that changes nothing.
    static inline int debugRestyledLineCount = 0;

    // The lines the caret (ends included) or the selection (overlap) touches, as the styling counts them, found
    // through the storage's paragraphs instead of a split of the whole text.
    static QSet<int> activeLines(const TextStorage& storage, TextRange selection);

    // The full pass (no dirty lines) or the dirty-line pass. Returns the active lines it styled.
    static QSet<int> restyle(TextView& view, const RestyleInputs& inputs, const std::optional<QSet<int>>& dirtyLines);
    // The full pass, writing only the first lines: those through the container's y `throughY` (as laid out
    // once written) and `marginLines` beyond. The rest is left in `rest` (none when every line was written),
    // to be written in order with the same result as the full pass. The widget caches run after the first lines.
    static QSet<int> restyleFirstLines(TextView& view, const RestyleInputs& inputs, double throughY, int marginLines,
        std::unique_ptr<DeferredLines>& rest);
    // After a selection move: rewrites the lines whose active state changed since `previousActiveLines` (the
    // set the last pass returned). Returns the new active lines.
    static QSet<int> restyleActiveLineDelta(
        TextView& view, const RestyleInputs& inputs, const QSet<int>& previousActiveLines);

    // Whether the layout's glyph map disagrees with the screen: the line fragment under the bottom middle of
    // the visible rect meets it, while the glyphs the layout names for that rect are none or lie elsewhere.
    // False without a visible area.
    static bool layoutMapIsBroken(TextView& view);
};

} // namespace tollvane
