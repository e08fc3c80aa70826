#include "editor/markdown/StyleRunLines.h"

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

StyleRunLines StyleRunLines::replacingLines(const std::map<int, std::vector<StyleRun>>& replacements) const
{
    if (replacements.empty())
        return *this;
    Builder builder;
    builder.reserve(lineCount(), runCount());
    auto next = replacements.begin();
    for (int i = 0; i < lineCount(); ++i) {
        if (next != replacements.end() && next->first == i) {
            builder.add(std::span<const StyleRun>(next->second));
            ++next;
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

} // namespace MarkdownEditorStyle

} // namespace tollvane
