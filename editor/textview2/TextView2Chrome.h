#pragma once
#include "design/ColorScheme.h"
#include "editor/markdown/ChromeGeometry.h"
#include "foundation/TextRange.h"
#include "editor/blocks/Folds.h"
#include "markdown/CalloutBlock.h"
#include "markdown/LineRunCache.h"

#include <QRectF>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace tollvane {

class TextView;

// What the second text view paints around its text, measured on the layout of the visible paragraphs only: the
// walk starts at the paragraph at the viewport's top. Block lists that need the whole text (fences, callouts,
// headings) are read once per text revision. Rectangles are in view coordinates. Main thread only.
class MarkdownTextView2Chrome {
public:
    struct ListMark {
        enum class Kind { bullet, ordered, checkbox };
        Kind kind = Kind::bullet;
        int lineStart = 0;
        bool checked = false;
        QString rendered; // an ordered item's number
        int bulletShape = 0; // MarkdownEditorStyle::BulletGlyphShape, by the item's depth
        QRectF box;
        std::vector<QRectF> strikes; // a done task's label
    };
    struct HeadingChevron {
        int ordinal = 0;
        int location = 0;
        int length = 0; // the heading's marker
        bool folded = false;
        QRectF rect;
    };
    struct ToggleChevron {
        int line = 0; // the summary line, or the open line without one
        QRectF rect;
    };

    // Visits the paragraphs that meet the visible rect, from the one at its top: paragraph index, its content
    // range and its frame. Returning false stops.
    static void enumerateVisibleParagraphs(
        TextView& view, const std::function<bool(int paragraph, TextRange content, const QRectF& frame)>& visit);

    // Painted list markers of the visible lines whose marker the styling concealed.
    static std::vector<ListMark> visibleListMarks(TextView& view);
    // The chevrons of the visible headings (none inside a folded section).
    std::vector<HeadingChevron> visibleChevrons(TextView& view, const QSet<int>& collapsed);
    // The chevrons of the visible toggles, at the start of their title line; drawn open.
    std::vector<ToggleChevron> visibleToggleChevrons(TextView& view);

    // The plates of the callouts that meet the visible paragraphs, view coordinates.
    std::vector<QRectF> visibleCalloutPlates(TextView& view);

    // A change of the text: the block lists are read again when it may have changed them (lines came or went,
    // block syntax on the line) or touched a line that carries a block.
    void noteEdit(int paragraph, bool structural);

    void paintBackground(QPainter& painter, TextView& view, ColorScheme scheme);
    // `hoveredChevron`: a heading's marker range whose chevron takes the hover ink.
    void paintForeground(QPainter& painter, TextView& view, ColorScheme scheme, const QSet<int>& collapsed,
        std::optional<TextRange> hoveredChevron = std::nullopt);

    // The start of the task line whose box (2 points around it) holds the point.
    static std::optional<int> checkboxHit(TextView& view, QPointF viewPoint);
    // The ordinal of the heading whose chevron (6 points around it) holds the point.
    std::optional<int> chevronHit(TextView& view, QPointF viewPoint, const QSet<int>& collapsed);

private:
    void refresh(TextView& view);
    bool m_blocksStale = true;
    std::vector<std::pair<int, QRectF>> m_paintedFrames; // of the paint in progress
    QSet<int> m_blockLines; // lines the cached blocks and chevrons start on
    std::vector<MarkdownEditorStyle::CodeBlockRange> m_code;
    std::vector<CalloutBlock::Placement> m_callouts;
    std::vector<int> m_toggleLines; // ascending
    bool m_chevronsStale = true;
    QSet<int> m_chevronFolds;
    struct CachedChevron {
        HeadingFolds::Chevron chevron;
        int paragraph = 0;
        int offset = 0; // from the paragraph's start
    };
    std::vector<CachedChevron> m_chevrons;
};

} // namespace tollvane
