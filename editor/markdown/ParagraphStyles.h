#pragma once
#include "editor/text/ParagraphStyle.h"
#include "editor/text/TextContainer.h"
#include "foundation/TextRange.h"
#include "markdown/LineRunCache.h"
#include "markdown/TableCellWrap.h"

#include <QList>
#include <QMap>
#include <QStringView>
#include <QTextOption>
#include <optional>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {
class StyleRunLines;
}
class TextStorage;

// The vertical rhythm of the editor's lines as paragraph styles: space above a block only where the family
// changes, fixed gaps for lone blank separators, collapsed syntax lines, table row spacing, toggle and callout
// indents. Also the per-character kerning of list markers and table grids. Main thread only.
struct ParagraphStyles {
    struct Inputs {
        std::vector<QStringView> lines; // the text split at "\n"
        const MarkdownEditorStyle::StyleRunLines* runsByLine = nullptr;
        std::vector<TextRange> lineRanges;
        QMap<int, double> embedHeights;
        QMap<int, QList<QTextOption::Tab>> tableTabStopsByLine;
        QMap<int, double> tableCenterOffsetByLine;
        QMap<int, TableCellWrap::RowBreakdown> tableRowBreakdownByLine;
        QMap<int, double> tableRowExtraHeightByLine;
        QMap<int, int> tocRowCountByLine;
        std::optional<int> caretLineIndex;
        bool showsHintInEveryEmptyBlock = false;
        QStringView documentString;
        // The text's fenced code blocks when the caller has them (in line order); else the text is walked.
        const std::vector<MarkdownEditorStyle::CodeBlockRange>* codeBlocks = nullptr;
        // Whether the text holds a toggle, when the caller knows; else the text is searched.
        std::optional<bool> containsToggles;
        // The container's line fragment padding: the layout counts tab stops from the indent plus it.
        double lineFragmentPadding = TextContainer::defaultLineFragmentPadding;
    };

    // One line's style, or none when the line keeps the base pass's paragraph attributes.
    class Styler {
    public:
        explicit Styler(const Inputs& inputs);
        std::optional<ParagraphStyle> style(int line);

    private:
        struct State;
        std::shared_ptr<State> m_state;
    };

    // Adds the style of each given line to the storage; the style of an empty, blank last line (which has no
    // character to carry it) is returned for the extra line fragment.
    static std::optional<ParagraphStyle> apply(
        const Inputs& inputs, const std::vector<int>& lineIndices, TextStorage& storage);

    // Kerns single characters: per line, per UTF-16 offset from the line start. Offsets outside the text are
    // skipped.
    static void applyKernAdjustments(const std::vector<int>& lineIndices, const std::vector<TextRange>& lineRanges,
        const QMap<int, QMap<int, double>>& kernOffsetsByLine, TextStorage& storage);
};

} // namespace tollvane
