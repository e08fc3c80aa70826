#pragma once

namespace tollvane {

// A half-open range of UTF-16 offsets, as NSRange is: `location` up to `location + length`.
struct TextRange {
    int location = 0;
    int length = 0;

    constexpr int end() const { return location + length; }
    constexpr bool isEmpty() const { return length <= 0; }
    // Both ends included, as the caret tests use it.
    constexpr bool touches(int offset) const { return offset >= location && offset <= end(); }
    constexpr bool operator==(const TextRange&) const = default;

    static constexpr TextRange fromBounds(int start, int end) { return {start, end - start}; }
};

} // namespace tollvane
