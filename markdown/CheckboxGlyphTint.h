#pragma once
#include "markdown/EditorColor.h"

namespace tollvane {

// The fill of a ticked checkbox glyph.
struct CheckboxGlyphTint {
    static constexpr EditorColor checkedFillColor = EditorColor::dynamicColor(0x2D9E68, 0x3DD68C);
};

} // namespace tollvane
