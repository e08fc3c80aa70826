#pragma once
#include <QHashFunctions>
#include <QList>
#include <QMetaType>

namespace tollvane {

// A tab stop, measured from the leading edge of the text container (the line fragment's origin).
struct TabStop {
    enum class Alignment { left, center, right };
    qreal location = 0;
    Alignment alignment = Alignment::left;
    bool operator==(const TabStop&) const = default;
};

// The paragraph attributes of a paragraph: the value under TextAttributes::paragraphStyleKey at the paragraph's
// first character. All lengths are in the layer's units (logical pixels, which play the part of points).
struct ParagraphStyle {
    enum class LineBreakMode { wordWrapping, clipping };

    qreal firstLineHeadIndent = 0; // indent of the first line from the container's leading edge
    qreal headIndent = 0; // indent of every other line
    qreal tailIndent = 0; // > 0: from the leading edge; <= 0: from the trailing edge
    qreal lineHeightMultiple = 0; // natural line height times this, when > 0
    qreal minimumLineHeight = 0; // when > 0
    qreal maximumLineHeight = 0; // when > 0
    qreal lineSpacing = 0; // added below every line
    qreal paragraphSpacing = 0; // added below the paragraph's last line
    qreal paragraphSpacingBefore = 0; // added above the paragraph's first line
    QList<TabStop> tabStops;
    qreal defaultTabInterval = 0; // interval of tabs past the last stop; 0 means 28
    LineBreakMode lineBreakMode = LineBreakMode::wordWrapping;

    bool operator==(const ParagraphStyle&) const = default;
};

inline size_t qHash(const ParagraphStyle& s, size_t seed = 0) noexcept
{
    size_t h = qHashMulti(seed, s.firstLineHeadIndent, s.headIndent, s.tailIndent, s.lineHeightMultiple,
        s.minimumLineHeight, s.maximumLineHeight, s.lineSpacing, s.paragraphSpacing, s.paragraphSpacingBefore,
        s.defaultTabInterval, int(s.lineBreakMode), s.tabStops.size());
    for (const TabStop& tab : s.tabStops)
        h = qHashMulti(h, tab.location, int(tab.alignment));
    return h;
}

} // namespace tollvane

Q_DECLARE_METATYPE(tollvane::ParagraphStyle)
