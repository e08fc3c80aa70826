#pragma once
#include "foundation/TextRange.h"

#include <vector>

namespace tollvane {

// The range arithmetic behind band-by-band styling: which parts of a window a coverage list (sorted, disjoint,
// non-touching UTF-16 ranges) leaves open, a range merged in, and the list carried across an edit with the edited
// stretch dropped so it reads as unstyled. Pure values; the controller owns bands and caps.
struct ViewportStylePlan {
    using Cover = std::vector<TextRange>;
    // The parts of `window` no member covers, ascending. The list may be in any order.
    static Cover pending(TextRange window, const Cover& styled);
    // The list with `range` added, sorted and joined (touching members join).
    static Cover merge(TextRange range, const Cover& cover);
    // The list for the text after an edit: `editedRange` as the storage reports it (in the new text), `delta` the
    // change in length. What lay inside the edited stretch is left out.
    static Cover shift(const Cover& cover, TextRange editedRange, int delta);
    // The list with `range` taken out (a band whose paragraph styles were replaced).
    static Cover subtract(TextRange range, const Cover& cover);
};

} // namespace tollvane
