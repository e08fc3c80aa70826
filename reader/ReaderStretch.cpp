#include "reader/ReaderStretch.h"

#include <QString>

namespace tollvane {

namespace {

QStringView trimmedSpaces(QStringView s)
{
    auto isSpace = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029); };
    int b = 0;
    int e = int(s.size());
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

} // namespace

bool ReaderStretch::isTableOfContentsMarker(const NoteBlock& block)
{
    const auto* para = block.as<NoteBlock::Para>();
    return para && trimmedSpaces(para->text).toString().toLower() == u"<!-- toc -->";
}

bool ReaderStretch::isEmbed(const NoteBlock& block)
{
    switch (block.kind()) {
    case NoteBlock::Kind::todo:
    case NoteBlock::Kind::image:
    case NoteBlock::Kind::attachment:
    case NoteBlock::Kind::table:
    case NoteBlock::Kind::divider:
        return true;
    case NoteBlock::Kind::para:
        return isTableOfContentsMarker(block);
    default:
        return false;
    }
}

std::vector<ReaderStretch::Segment> ReaderStretch::segment(const std::vector<NoteBlock>& blocks)
{
    std::vector<Segment> segments;
    std::vector<NoteBlock> pending;
    for (const NoteBlock& block : blocks) {
        if (isEmbed(block)) {
            if (!pending.empty())
                segments.emplace_back(Stretch {std::exchange(pending, {})});
            segments.emplace_back(Embed {block});
        } else {
            pending.push_back(block);
        }
    }
    if (!pending.empty())
        segments.emplace_back(Stretch {std::move(pending)});
    return segments;
}

} // namespace tollvane
