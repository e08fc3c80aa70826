#pragma once
#include "vault/VaultDoc.h"

namespace tollvane {

// Equality that answers at once for texts still sharing one buffer, as the notes of consecutive scans and of
// indexes built from one another do; others are compared as usual. A comparison of equal bodies otherwise reads
// every byte of every note on each rebuild.
struct SameValue {
    template<typename Text> static bool text(const Text& a, const Text& b)
    {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    }
    template<typename Text> static bool text(const std::optional<Text>& a, const std::optional<Text>& b)
    {
        return a.has_value() == b.has_value() && (!a || text(*a, *b));
    }
    static bool text(const OptionalText& a, const OptionalText& b)
    {
        return a.has_value() == b.has_value() && (!a || text(*a, *b));
    }
    // Every field of the note, as its own equality compares them.
    static bool doc(const VaultDoc& a, const VaultDoc& b);
};

} // namespace tollvane
