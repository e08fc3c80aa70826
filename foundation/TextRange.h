#pragma once
#include <QMetaType>
#include <algorithm>

namespace tollvane {

// A range of UTF-16 offsets into a text, shared by the Markdown dialect and the text system: the text system's
// NSRange. Glyph ranges use the same type, since the text system lays out one glyph slot per UTF-16 unit (a
// concealed unit is a null glyph).
struct TextRange {
    int location = 0;
    int length = 0;

    constexpr TextRange() = default;
    constexpr TextRange(int loc, int len)
        : location(loc)
        , length(len)
    {
    }
    static constexpr TextRange fromBounds(int start, int end) { return {start, end - start}; }

    constexpr int end() const { return location + length; }
    constexpr bool isEmpty() const { return length <= 0; }
    // Offsets location <= i < end.
    constexpr bool contains(int i) const { return i >= location && i < end(); }
    // Like contains, with the end offset included (a caret at the end belongs to the range).
    constexpr bool containsOrEnds(int i) const { return i >= location && i <= end(); }
    constexpr bool intersects(TextRange other) const { return location < other.end() && other.location < end(); }
    // The overlap; an empty range at the later start when there is none.
    constexpr TextRange intersection(TextRange other) const
    {
        const int s = std::max(location, other.location);
        const int e = std::min(end(), other.end());
        return e > s ? TextRange(s, e - s) : TextRange(s, 0);
    }
    // The smallest range covering both.
    constexpr TextRange united(TextRange other) const
    {
        const int s = std::min(location, other.location);
        return {s, std::max(end(), other.end()) - s};
    }
    // Clamped to 0 ... textLength.
    constexpr TextRange clamped(int textLength) const
    {
        const int s = std::clamp(location, 0, textLength);
        const int e = std::clamp(end(), s, textLength);
        return {s, e - s};
    }
    constexpr bool operator==(const TextRange&) const = default;
};

} // namespace tollvane

Q_DECLARE_METATYPE(tollvane::TextRange)
