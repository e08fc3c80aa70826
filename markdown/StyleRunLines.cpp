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
