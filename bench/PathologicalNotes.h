// Notes of one piece repeated to N or 2N characters, the shapes that made a reader rescan the rest of a line at
// each marker: the ratio of the times at 2N and N is about 2 where the reading is linear, 4 where it is quadratic.
#pragma once

#include <string>
#include <vector>

namespace tollvane::bench {

// The size N of the pathological notes, in characters.
constexpr int pathologicalChars = 100000;

// A pathological note: one piece repeated to `times` N characters, on one line or one piece a line.
struct Pathological {
    std::string name;
    std::string piece;
    std::string text(int times) const
    {
        std::string out;
        const int count = times * pathologicalChars / int(piece.size());
        out.reserve(size_t(count) * piece.size());
        for (int n = 0; n < count; ++n)
            out += piece;
        return out;
    }
};

inline const std::vector<Pathological>& pathological()
{
    static const std::vector<Pathological> all {
        {"[", "["},
        {"[[x ", "[[x "},
        {"![[x ", "![[x "},
        {"[[x]", "[[x]"},
        {"[a](", "[a]("},
        {"![a](", "![a]("},
        {"**a*", "**a*"},
        {"`a", "`a"},
        {"**[[x ", "**[[x "},
        {"lines - ```", "- ```\n"},
        {"lines - a, blank", "- a\n\n"},
        {"lines nested by tabs", "- a\n\t- b\n\t\t- c\n\t\tlazy\n"},
        {"- - - on one line", "- "},
        {"lines + a, ```", "+ a\n  ```\n"},
        {"lines > [[x", "> [[x\n"},
        {"lines | [[x |", "| [[x |\n"},
    };
    return all;
}

} // namespace tollvane::bench
