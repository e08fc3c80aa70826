#pragma once
#include "design/ColorScheme.h"
#include "editor/blocks/Toggles.h"
#include "editor/markdown/LinePaint.h"
#include "editor/markdown/ProvenanceGutter.h"
#include "editor/markdown/TablePaint.h"
#include "editor/text/ParagraphStyle.h"
#include "editor/text/LayoutManager.h"
#include "markdown/CalloutBlock.h"

#include <QColor>
#include <QImage>
#include <optional>

namespace tollvane {

// The editor's layout manager: the text system's layout (concealed characters as null glyphs) plus the block
// chrome, painted from paint records the coordinator refreshes after each restyle. It holds no document
// model, and never invalidates layout or display itself; placing is ChromeGeometry's, drawing ChromePainter's.
// Main thread only.
class MarkdownGlyphLayoutManager : public LayoutManager {
public:
    // One decoded image drawn below its embed line, centred in the column. Images of consecutive embed lines
    // share a band anchored after its last line and stack by their offsets.
    struct ImageEmbed {
        TextRange lineRange;
        QImage image;
        double displayHeight = 0;
        double displayWidth = 0;
        TextRange bandLineRange;
        double bandStackOffset = 0;
        double bandSpacing = 0;
        bool operator==(const ImageEmbed& o) const
        {
            return lineRange == o.lineRange && image.cacheKey() == o.image.cacheKey()
                && displayHeight == o.displayHeight && displayWidth == o.displayWidth
                && bandLineRange == o.bandLineRange && bandStackOffset == o.bandStackOffset
                && bandSpacing == o.bandSpacing;
        }
    };
    struct CalloutPaint {
        TextRange blockRange;
        TextRange headLineRange;
        CalloutBlock::CalloutType type = CalloutBlock::CalloutType::note;
        bool operator==(const CalloutPaint&) const = default;
    };

    // A callout type's tint, one system colour per type.
    static QColor calloutTint(CalloutBlock::CalloutType type);
    // The type's symbol, drawn at 13 points in its tint (2x pixels); the same in both appearances.
    static std::optional<QImage> calloutIcon(CalloutBlock::CalloutType type, bool isDark);

    // An image's drawn width in a column: shrunk to the column, then to 320 points of height.
    static double embedDisplayWidth(const QSizeF& imageSize, double columnWidth);

    LinePaintRecords& paintRecords() { return m_records; }
    const LinePaintRecords& paintRecords() const { return m_records; }
    void setColorScheme(ColorScheme scheme) { m_scheme = scheme; }
    ColorScheme colorScheme() const { return m_scheme; }
    const std::vector<ProvenanceGutterBar>& provenanceBars() const { return m_provenanceBars; }
    void setProvenanceBars(std::vector<ProvenanceGutterBar> bars) { m_provenanceBars = std::move(bars); }

    const std::vector<TableGridPaint>& tableGrids() const { return m_tableGrids; }
    void setTableGrids(std::vector<TableGridPaint> grids) { m_tableGrids = std::move(grids); }
    const std::vector<TableCellOverflowPaint>& tableCellOverflows() const { return m_tableCellOverflows; }
    void setTableCellOverflows(std::vector<TableCellOverflowPaint> o) { m_tableCellOverflows = std::move(o); }
    const std::vector<ImageEmbed>& imageEmbeds() const { return m_imageEmbeds; }
    void setImageEmbeds(std::vector<ImageEmbed> embeds) { m_imageEmbeds = std::move(embeds); }
    const std::vector<CalloutPaint>& calloutBlocks() const { return m_calloutBlocks; }
    void setCalloutBlocks(std::vector<CalloutPaint> callouts) { m_calloutBlocks = std::move(callouts); }
    // The toggle title rows' chevrons of the last restyle, drawn by ChevronPaint at the angle of the view's
    // animator (none: at rest).
    const std::vector<ToggleChevrons::Chevron>& toggleChevrons() const { return m_toggleChevrons; }
    void setToggleChevrons(std::vector<ToggleChevrons::Chevron> chevrons) { m_toggleChevrons = std::move(chevrons); }
    const ChevronAnimator* chevronAnimator() const { return m_chevronAnimator; }
    void setChevronAnimator(const ChevronAnimator* animator) { m_chevronAnimator = animator; }
    // The toggle chevron under the pointer (its tag range) and the wash behind it, in view coordinates.
    const std::optional<TextRange>& hoveredToggleChevronRange() const { return m_hoveredToggleChevronRange; }
    const std::optional<QRectF>& toggleChevronWashRect() const { return m_toggleChevronWashRect; }
    void setHoveredToggleChevron(std::optional<TextRange> range, std::optional<QRectF> wash)
    {
        m_hoveredToggleChevronRange = range;
        m_toggleChevronWashRect = wash;
    }
    // After an edit that left every table, callout and embed line as it was: their records move with the text
    // (every range at or after the old edit end by delta) instead of being measured again.
    void shiftRecords(int oldEditEnd, int delta);
    // Height kept below the last line for an image embedded there; a redraw of that strip includes the line.
    double trailingEmbedReservation() const { return m_trailingEmbedReservation; }
    void setTrailingEmbedReservation(double height) { m_trailingEmbedReservation = height; }
    double trailingBlankLead() const { return m_trailingBlankLead; }
    double trailingBlankMinimumHeight() const { return m_trailingBlankMinimumHeight; }
    // The empty last line takes the lead and minimum height of the style; a change relays out that line.
    void applyTrailingBlankRhythm(const std::optional<ParagraphStyle>& style);

    // Where an embed's image hangs from (its band's line terminator moved down by its stack offset), or none
    // for a band at the very end of the text.
    std::optional<QRectF> imageEmbedReservationRect(const ImageEmbed& embed);
    // Where the image of an embed is drawn in a column, container coordinates.
    QRectF imageEmbedRect(const ImageEmbed& embed, double columnWidth);
    // A callout's plate in a column, container coordinates.
    QRectF calloutPlateRect(const CalloutPaint& callout, double columnWidth);
    // The used rect of a line, taken at its terminator, else its last or first glyph.
    QRectF calloutLineFragmentRect(TextRange lineCharRange);
    // The head line of the callout whose icon is under a container point.
    std::optional<TextRange> calloutIconHit(const QPointF& containerPoint);
    std::optional<double> capHeightBandCenterY(int glyphIndex);
    double columnWidth() const;

    TextRange glyphRangeForBoundingRect(const QRectF& rect) override;
    // For tests: when set, the answer of glyphRangeForBoundingRect for any rect.
    void setTestLockedGlyphRangeOverride(std::optional<TextRange> range) { m_testLockedGlyphRange = range; }
    std::optional<TextRange> testLockedGlyphRangeOverride() const { return m_testLockedGlyphRange; }
    void drawBackgroundForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin) override;
    void drawGlyphsForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin) override;

protected:
    void adjustExtraLineFragment(QRectF& fragmentRect, QRectF& usedRect) override;

private:
    void paintChrome(QPainter& painter, TextRange glyphs, const QPointF& origin, bool background);

    LinePaintRecords m_records;
    std::vector<ProvenanceGutterBar> m_provenanceBars;
    ColorScheme m_scheme = ColorScheme::light;
    std::vector<TableGridPaint> m_tableGrids;
    std::vector<TableCellOverflowPaint> m_tableCellOverflows;
    std::vector<ImageEmbed> m_imageEmbeds;
    std::vector<CalloutPaint> m_calloutBlocks;
    std::vector<ToggleChevrons::Chevron> m_toggleChevrons;
    const ChevronAnimator* m_chevronAnimator = nullptr;
    std::optional<TextRange> m_hoveredToggleChevronRange;
    std::optional<QRectF> m_toggleChevronWashRect;
    double m_trailingEmbedReservation = 0;
    double m_trailingBlankLead = 0;
    double m_trailingBlankMinimumHeight = 0;
    std::optional<TextRange> m_testLockedGlyphRange;
};

} // namespace tollvane
