#include "markdown/StyleRunLines.h"

#include <algorithm>
#include <numeric>

namespace tollvane {

namespace MarkdownEditorStyle {

namespace {

const std::shared_ptr<const StyleRunStorage>& emptyStorage()
{
    static const std::shared_ptr<const StyleRunStorage> storage = std::make_shared<StyleRunStorage>();
    return storage;
}

} // namespace

StyleRunLines::StyleRunLines()
    : m_storage(emptyStorage())
{
}

StyleRunLines::StyleRunLines(std::shared_ptr<const StyleRunStorage> storage)
    : m_storage(std::move(storage))
{
}

void StyleRunLines::Replacements::begin(int line)
{
    m_entries.push_back({line, int(m_entries.size()), int(m_runs.size())});
}

void StyleRunLines::Replacements::set(int line, std::span<const StyleRun> runs)
{
    begin(line);
    m_runs.insert(m_runs.end(), runs.begin(), runs.end());
}

StyleRunLines StyleRunLines::movedReplacing(
    std::span<const int> lineShift, const std::vector<std::pair<int, std::vector<StyleRun>>>& replaced) const
{
    const auto& from = *m_storage;
    auto storage = std::make_shared<StyleRunStorage>();
    size_t extra = 0;
    for (const auto& [line, runs] : replaced)
        extra += runs.size();
    storage->runs.reserve(from.runs.size() + extra);
    storage->offsets.reserve(from.offsets.size());
    size_t next = 0;
    const int count = lineCount();
    for (int i = 0; i < count;) {
        while (next < replaced.size() && replaced[next].first < i)
            ++next;
        if (next < replaced.size() && replaced[next].first == i) {
            storage->runs.insert(storage->runs.end(), replaced[next].second.begin(), replaced[next].second.end());
            storage->offsets.push_back(int(storage->runs.size()));
            ++i;
            continue;
        }
        // The stretch of lines up to the next replaced one, copied in bulk and then moved line by line.
        const int stop = next < replaced.size() ? std::min(replaced[next].first, count) : count;
        const size_t base = storage->runs.size();
        const int first = from.offsets[size_t(i)];
        storage->runs.insert(storage->runs.end(), from.runs.begin() + first, from.runs.begin() + from.offsets[size_t(stop)]);
        for (int j = i; j < stop; ++j) {
            const int shift = size_t(j) < lineShift.size() ? lineShift[size_t(j)] : 0;
            const size_t a = base + size_t(from.offsets[size_t(j)] - first);
            const size_t b = base + size_t(from.offsets[size_t(j) + 1] - first);
            if (shift != 0)
                for (size_t k = a; k < b; ++k)
                    storage->runs[k].range.location += shift;
            storage->offsets.push_back(int(b));
        }
        i = stop;
    }
    return StyleRunLines(std::move(storage));
}

void StyleRunLines::moveReplacing(
    std::span<const int> lineShift, const std::vector<std::pair<int, std::vector<StyleRun>>>& replaced)
{
    if (m_storage.use_count() != 1 || m_storage == emptyStorage()) {
        *this = movedReplacing(lineShift, replaced);
        return;
    }
    auto& s = const_cast<StyleRunStorage&>(*m_storage);
    const int count = lineCount();
    // Lines moved alike (all those after a keystroke) are moved in one sweep over their runs.
    const int lines = std::min(count, int(lineShift.size()));
    const int* offsets = s.offsets.data();
    StyleRun* runs = s.runs.data();
    for (int i = 0; i < lines;) {
        const int shift = lineShift[size_t(i)];
        int j = i + 1;
        while (j < lines && lineShift[size_t(j)] == shift)
            ++j;
        if (shift != 0)
            for (int k = offsets[i], end = offsets[j]; k < end; ++k)
                runs[k].range.location += shift;
        i = j;
    }
    for (const auto& [line, runs] : replaced) {
        if (line < 0 || line >= count)
            continue;
        const int from = s.offsets[size_t(line)];
        const int size = s.offsets[size_t(line) + 1] - from;
        const int grow = int(runs.size()) - size;
        if (grow > 0)
            s.runs.insert(s.runs.begin() + from + size, size_t(grow), StyleRun());
        else if (grow < 0)
            s.runs.erase(s.runs.begin() + from + int(runs.size()), s.runs.begin() + from + size);
        std::copy(runs.begin(), runs.end(), s.runs.begin() + from);
        if (grow != 0)
            for (size_t j = size_t(line) + 1; j < s.offsets.size(); ++j)
                s.offsets[j] += grow;
    }
}

StyleRunLines StyleRunLines::replacingLines(const Replacements& replacements) const
{
    if (replacements.empty())
        return *this;
    // Each entry's runs end where the next entry (in the order they were made) begins.
    std::vector<int> ends(replacements.m_entries.size());
    for (size_t e = 0; e < ends.size(); ++e)
        ends[e] = e + 1 < ends.size() ? replacements.m_entries[e + 1].from : int(replacements.m_runs.size());
    std::vector<Replacements::Entry> entries = replacements.m_entries;
    std::sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return a.line != b.line ? a.line < b.line : a.order < b.order; });

    Builder builder;
    builder.reserve(lineCount(), runCount() + int(replacements.m_runs.size()));
    size_t next = 0;
    for (int i = 0; i < lineCount(); ++i) {
        while (next < entries.size() && entries[next].line < i)
            ++next;
        if (next < entries.size() && entries[next].line == i) {
            while (next + 1 < entries.size() && entries[next + 1].line == i)
                ++next; // the latest entry for the line wins
            const auto& entry = entries[next];
            builder.add(std::span<const StyleRun>(
                replacements.m_runs.data() + entry.from, size_t(ends[size_t(entry.order)] - entry.from)));
        } else {
            builder.add(line(i));
        }
        builder.endLine();
    }
    return builder.finish();
}

std::vector<std::vector<StyleRun>> StyleRunLines::toVectors() const
{
    std::vector<std::vector<StyleRun>> out;
    for (int i = 0; i < lineCount(); ++i) {
        const auto runs = line(i);
        out.emplace_back(runs.begin(), runs.end());
    }
    return out;
}

std::shared_ptr<StyleRunStorage> StyleRunLines::Builder::makeStorage()
{
    return std::make_shared<StyleRunStorage>();
}

void StyleRunLines::Builder::reserve(int lines, int runs)
{
    m_storage->offsets.reserve(size_t(lines) + 1);
    m_storage->runs.reserve(size_t(runs));
}

StyleRunLines StyleRunLines::Builder::finish()
{
    StyleRunLines result(std::move(m_storage));
    m_storage = makeStorage();
    return result;
}

std::vector<int> linesToVisit(int lineCount, const std::optional<QSet<int>>& restrictToLines)
{
    std::vector<int> visit;
    if (restrictToLines) {
        visit.assign(restrictToLines->begin(), restrictToLines->end());
        std::sort(visit.begin(), visit.end());
    } else {
        visit.resize(size_t(std::max(0, lineCount)));
        std::iota(visit.begin(), visit.end(), 0);
    }
    return visit;
}

} // namespace MarkdownEditorStyle

} // namespace tollvane
