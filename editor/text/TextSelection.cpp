#include "editor/text/TextSelection.h"

#include <algorithm>

namespace tollvane {

TextSelection TextSelection::withRange(TextRange proposed, int length, Affinity newAffinity) const
{
    TextSelection next = *this;
    next.range = proposed.clamped(length);
    next.affinity = newAffinity;
    if (TextRange::fromBounds(std::min(anchor, head), std::max(anchor, head)) != next.range) {
        next.anchor = next.range.location;
        next.head = next.range.end();
    }
    return next;
}

TextSelection TextSelection::spanning(int anchor, int head, int length, Affinity affinity)
{
    TextSelection s;
    s.anchor = std::clamp(anchor, 0, length);
    s.head = std::clamp(head, 0, length);
    s.range = TextRange::fromBounds(std::min(s.anchor, s.head), std::max(s.anchor, s.head));
    s.affinity = affinity;
    return s;
}

} // namespace tollvane
