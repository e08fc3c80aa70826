#pragma once
#include "editor/text/AttributedString.h"
#include "editor/text/ParagraphStyle.h"
#include "foundation/TextRange.h"
#include "markdown/StyleRun.h"

#include <QMap>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tollvane {

class RunAttributes;
class TextStorage;

// What goes over a line after its runs, in this order: the paragraph style (over the line's characters, or
// over the "\n" of an empty line), single-character kerns, the ticked task's strikethrough and the concealed
// rest of wrapped table cells.
struct LineMarks {
    std::optional<ParagraphStyle> paragraphStyle;
    const QMap<int, double>* kerns = nullptr; // UTF-16 offset from the line start -> kern
    std::optional<TextRange> strikethrough; // in the text
    std::vector<TextRange> concealed; // in the text
};

// Works out a line's attribute runs in one go: the base attributes, each style run's font, ink, concealment,
// delimiter mark and decorations (later runs win), then the line's marks. The result is what adding them one
// by one to the storage would leave, without the storage splitting and joining its runs for every addition.
// Equal attribute sets are handed out as one shared copy, across lines and passes. A long line composed again
// gets back the very runs it got last time wherever they look the same, so the storage keeps them as held and
// replaces only the stretch between. Main thread only.
class LineAttributeComposer {
public:
    explicit LineAttributeComposer(const RunAttributes& attributes);
    ~LineAttributeComposer();
    LineAttributeComposer(const LineAttributeComposer&) = delete;
    LineAttributeComposer& operator=(const LineAttributeComposer&) = delete;

    // The runs of a paragraph whose characters are `content`, followed by its "\n" when `terminated`.
    std::vector<AttributeRun> compose(TextRange content, bool terminated,
        std::span<const MarkdownEditorStyle::StyleRun> runs, const LineMarks& marks);

    // The same for paragraph `paragraph` of `storage`, written into it: the runs it still holds as this composer
    // gave them, where they look the same, stay in place untouched, and only the stretch between is replaced.
    void composeInto(TextStorage& storage, int paragraph, std::span<const MarkdownEditorStyle::StyleRun> runs,
        const LineMarks& marks);

    // Distinct attribute sets kept for sharing; a diagnostic.
    int cachedAttributeSetCount() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tollvane
