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
    return segmentRange(std::span<const NoteBlock>(blocks));
}

std::vector<ReaderStretch::Segment> ReaderStretch::segmentRange(std::span<const NoteBlock> blocks)
{
    std::vector<Segment> segments;
    // Each run of text blocks is copied once, whole: a note of thousands of lines is one long run.
    size_t from = 0;
    const auto flush = [&](size_t to) {
        if (to > from)
            segments.emplace_back(
                Stretch {std::vector<NoteBlock>(blocks.begin() + long(from), blocks.begin() + long(to))});
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!isEmbed(blocks[i]))
            continue;
        flush(i);
        segments.emplace_back(Embed {blocks[i]});
        from = i + 1;
    }
    flush(blocks.size());
    return segments;
}

} // namespace tollvane
