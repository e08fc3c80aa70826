#pragma once
#include "design/ColorScheme.h"
#include "editor/markdown/LinePaint.h"
#include "editor/markdown/ProvenanceGutter.h"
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
    // A callout type's tint, one system colour per type.
    static QColor calloutTint(CalloutBlock::CalloutType type);
    // The type's symbol, drawn at 13 points in its tint (2x pixels); the same in both appearances.
    static std::optional<QImage> calloutIcon(CalloutBlock::CalloutType type, bool isDark);

    LinePaintRecords& paintRecords() { return m_records; }
    const LinePaintRecords& paintRecords() const { return m_records; }
    void setColorScheme(ColorScheme scheme) { m_scheme = scheme; }
    const std::vector<ProvenanceGutterBar>& provenanceBars() const { return m_provenanceBars; }
    void setProvenanceBars(std::vector<ProvenanceGutterBar> bars) { m_provenanceBars = std::move(bars); }

    void drawBackgroundForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin) override;
    void drawGlyphsForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin) override;

private:
    void paintChrome(QPainter& painter, TextRange glyphs, const QPointF& origin, bool background);

    LinePaintRecords m_records;
    std::vector<ProvenanceGutterBar> m_provenanceBars;
    ColorScheme m_scheme = ColorScheme::light;
};

} // namespace tollvane
