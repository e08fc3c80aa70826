#pragma once

namespace tollvane {

// A half-open range of 0-based line indices, as Range<Int> is.
struct LineRange {
    int lowerBound = 0;
    int upperBound = 0;

    // Spelled out for clang 14, which takes no parenthesised list for an aggregate.
    constexpr LineRange() = default;
    constexpr LineRange(int lower, int upper)
        : lowerBound(lower)
        , upperBound(upper)
    {
    }

    constexpr int count() const { return upperBound - lowerBound; }
    constexpr bool isEmpty() const { return upperBound <= lowerBound; }
    constexpr bool contains(int line) const { return line >= lowerBound && line < upperBound; }
    constexpr bool operator==(const LineRange&) const = default;
};

} // namespace tollvane
