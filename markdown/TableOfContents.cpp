#include "markdown/TableOfContents.h"

#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/ToggleBlock.h"

#include <algorithm>

namespace tollvane {

QSet<int> TableOfContents::markerLineIndices(const std::vector<QStringView>& lines)
{
    QSet<int> markers;
    MarkdownText::FenceTrack fences;
    for (int i = 0; i < int(lines.size()); ++i) {
        const QStringView line = lines[size_t(i)];
        if (fences.step(line) == MarkdownText::FenceTrack::Line::text
            && MarkdownText::trimmed(line).compare(u"<!-- toc -->", Qt::CaseInsensitive) == 0)
            markers.insert(i);
    }
    return markers;
}

std::vector<TableOfContents::Entry> TableOfContents::entries(const std::vector<NoteBlock>& blocks)
{
    std::vector<Entry> result;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const NoteBlock& block = blocks[i];
        int level = 0;
        QString title;
        if (const auto* h = block.as<NoteBlock::H1>()) {
            level = 1;
            title = h->text;
        } else if (const auto* h = block.as<NoteBlock::H2>()) {
            level = 2;
            title = h->text;
        } else if (const auto* h = block.as<NoteBlock::H3>()) {
            level = 3;
            title = h->text;
        } else if (const auto* p = block.as<NoteBlock::Para>()) {
            const auto inner = ToggleBlock::rawSummaryInner(p->text);
            const auto heading = inner ? ToggleBlock::headingUnwrap(*inner) : std::nullopt;
            if (!heading)
                continue;
            level = heading->level;
            title = heading->title;
        } else {
            continue;
        }
        result.push_back(Entry {level, 0, NoteBlockParser::removingWikilinkBrackets(title), qint64(i)});
    }
    if (result.empty())
        return result;
    const int shallowest
        = std::min_element(result.begin(), result.end(), [](const Entry& a, const Entry& b) { return a.level < b.level; })
              ->level;
    for (Entry& e : result)
        e.depth = e.level - shallowest;
    return result;
}

} // namespace tollvane
