#pragma once
#include "editor/text/ConcealmentMap.h"
#include "foundation/TextRange.h"

namespace tollvane {

// The selection as a value: the selected range, its caret's affinity, and the anchor and head an extension works
// with (Shift moves the head; the range spans the two). Offsets are UTF-16, into the text storage.
struct TextSelection {
    TextRange range;
    Affinity affinity = Affinity::downstream;
    int anchor = 0;
    int head = 0;

    // The range set as a whole, clamped to the text: the anchor at its start and the head at its end, unless
    // they already span it, so a range set again keeps the direction it was extended in.
    TextSelection withRange(TextRange range, int length, Affinity affinity) const;
    // The anchor kept and the head moved, both clamped to the text: the range spans them.
    static TextSelection spanning(int anchor, int head, int length, Affinity affinity);

    bool operator==(const TextSelection&) const = default;
};

} // namespace tollvane
