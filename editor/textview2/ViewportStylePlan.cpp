#include "editor/textview2/ViewportStylePlan.h"

#include <algorithm>

namespace tollvane {

namespace {

ViewportStylePlan::Cover sortedJoined(ViewportStylePlan::Cover pieces, bool keepEmpty = false)
{
    std::stable_sort(pieces.begin(), pieces.end(),
        [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    ViewportStylePlan::Cover out;
    for (const TextRange& r : pieces) {
        if (r.length <= 0 && !keepEmpty)
            continue;
        if (!out.empty() && out.back().end() >= r.location) {
            const int end = std::max(out.back().end(), r.end());
            out.back().length = end - out.back().location;
        } else {
            out.push_back(r);
        }
    }
    return out;
}

} // namespace

ViewportStylePlan::Cover ViewportStylePlan::pending(TextRange window, const Cover& styled)
{
    Cover out;
    if (window.length <= 0)
        return out;
    const int end = window.end();
    Cover sorted = styled;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    int cursor = window.location;
    for (const TextRange& r : sorted) {
        if (cursor >= r.end())
            continue;
        if (r.location >= end)
            break;
        if (cursor < r.location)
            out.push_back(TextRange(cursor, r.location - cursor));
        cursor = r.end();
        if (cursor >= end)
            break;
    }
    if (cursor < end)
        out.push_back(TextRange(cursor, end - cursor));
    return out;
}

ViewportStylePlan::Cover ViewportStylePlan::merge(TextRange range, const Cover& cover)
{
    if (range.length <= 0)
        return cover;
    Cover all = cover;
    all.push_back(range);
    // Members already there keep their form apart from joining; the one added is never empty.
    return sortedJoined(std::move(all), true);
}

ViewportStylePlan::Cover ViewportStylePlan::shift(const Cover& cover, TextRange editedRange, int delta)
{
    if (cover.empty())
        return {};
    const int location = editedRange.location;
    const int oldLength = editedRange.length - delta;
    const int oldEnd = oldLength >= 0 ? location + oldLength : location;
    Cover pieces;
    for (const TextRange& r : cover) {
        const int headEnd = std::min(location, r.end());
        if (headEnd > r.location)
            pieces.push_back(TextRange(r.location, headEnd - r.location));
        const int tailStart = std::max(r.location, oldEnd);
        if (r.end() > tailStart)
            pieces.push_back(TextRange(tailStart + delta, r.end() - tailStart));
    }
    return sortedJoined(std::move(pieces));
}

ViewportStylePlan::Cover ViewportStylePlan::subtract(TextRange range, const Cover& cover)
{
    if (range.length <= 0)
        return cover;
    Cover pieces;
    for (const TextRange& r : cover) {
        if (r.end() <= range.location || r.location >= range.end()) {
            pieces.push_back(r);
            continue;
        }
        if (r.location < range.location)
            pieces.push_back(TextRange(r.location, range.location - r.location));
        if (r.end() > range.end())
            pieces.push_back(TextRange(range.end(), r.end() - range.end()));
    }
    return sortedJoined(std::move(pieces));
}

} // namespace tollvane
