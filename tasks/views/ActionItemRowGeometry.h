#pragma once
#include <QPointF>
#include <QRectF>

namespace tollvane {

// Where the pieces of one task row sit, left to right: the priority bars, the checkbox, the title with its agent chip,
// the open-note hint (full rows only), the source note and the due text; and which piece a press lands on. A press
// runs one action only: the checkbox ticks, the hint and the source open the note, anywhere else selects.
struct ActionItemRowGeometry {
    enum class Hit { row, checkbox, openNote, source };
    struct Input {
        QRectF rect;
        bool compact = false;
        double titleWidth = 0; // the title's natural width
        double chipWidth = 0; // 0 without a chip
        double hintWidth = 0;
        double sourceTextWidth = 0;
        double dueTextWidth = 0; // the column grows past its 52 (44) points for a wider text
    };
    static constexpr double spacing = 12;
    // On a board row the title keeps this much before the source column shrinks, and a source narrower than
    // this is not shown.
    static constexpr double minimumCompactTitle = 112;
    static constexpr double minimumCompactSource = 40;

    QRectF priority;
    QRectF checkbox;
    QRectF title;
    QRectF chip; // empty without a chip
    QRectF hint; // empty on a compact row
    QRectF source;
    QRectF due;

    static ActionItemRowGeometry of(const Input& input);
    // The hint takes presses only while it shows (the pointer is over the row); a cancelled task's glyph is no
    // checkbox, so a press there selects.
    Hit hit(const QPointF& at, bool hovered, bool cancelled) const;
};

} // namespace tollvane
