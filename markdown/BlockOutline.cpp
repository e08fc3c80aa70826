#include "markdown/BlockOutline.h"

#include "markdown/NoteBlockParser.h"

#include <atomic>

namespace tollvane {

namespace {

std::atomic<quint64> s_buildCount {0};

} // namespace

BlockKind BlockOutline::kindOf(const NoteBlock& block)
{
    switch (block.kind()) {
    case NoteBlock::Kind::h1:
    case NoteBlock::Kind::h2:
    case NoteBlock::Kind::h3:
        return BlockKind::heading;
    case NoteBlock::Kind::bullet:
    case NoteBlock::Kind::ordered:
    case NoteBlock::Kind::todo:
        return BlockKind::list;
    case NoteBlock::Kind::quote:
        return BlockKind::quote;
    case NoteBlock::Kind::para:
        return BlockKind::text;
    case NoteBlock::Kind::image:
    case NoteBlock::Kind::attachment:
        return BlockKind::image;
    case NoteBlock::Kind::code:
        return BlockKind::code;
    case NoteBlock::Kind::table:
        return BlockKind::table;
    case NoteBlock::Kind::divider:
        return BlockKind::divider;
    case NoteBlock::Kind::space:
        return BlockKind::blank;
    }
    return BlockKind::text;
}

std::vector<BlockSpan> BlockOutline::build(QStringView text)
{
    ++s_buildCount;
    std::vector<BlockSpan> spans;
    const auto parsed = NoteBlockParser::parseWithLineRanges(text);
    spans.reserve(parsed.size());
    for (const auto& p : parsed)
        spans.push_back(BlockSpan {int(spans.size()), p.lineRange, kindOf(p.block)});
    if (spans.empty())
        spans.push_back(BlockSpan {0, {0, 1}, BlockKind::blank}); // an empty note is one blank block
    return spans;
}

quint64 BlockOutline::buildCount()
{
    return s_buildCount.load();
}

} // namespace tollvane
