#include "window/notereader/ReaderRows.h"

#include "editor/blocks/Folds.h"
#include "markdown/NoteBlockParser.h"

namespace tollvane {

qint64 NoteReaderRows::blockCount(const ReaderStretch::Segment& segment)
{
    if (const auto* stretch = std::get_if<ReaderStretch::Stretch>(&segment))
        return qint64(stretch->blocks.size());
    return 1;
}

std::vector<NoteReaderRows::Placed> NoteReaderRows::segmentsWithStartIndex(
    const std::vector<NoteBlock>& blocks, const QSet<int>& flipped)
{
    std::vector<Placed> out;
    for (const auto& row : ToggleFolds::rows(blocks, flipped)) {
        if (row.kind == ToggleFolds::Row::Case::header) {
            NoteReaderRow header;
            header.kind = NoteReaderRow::Case::toggleHeader;
            header.ordinal = row.ordinal;
            header.title = row.title;
            header.collapsed = row.collapsed;
            header.depth = row.depth;
            out.push_back({std::move(header), row.blockIndex});
            continue;
        }
        qint64 running = row.lo;
        for (auto& segment : ReaderStretch::segmentRange(
                 std::span<const NoteBlock>(blocks).subspan(size_t(row.lo), size_t(row.hi - row.lo)))) {
            const qint64 count = blockCount(segment);
            NoteReaderRow placed;
            placed.segment = std::move(segment);
            placed.depth = row.depth;
            out.push_back({std::move(placed), running});
            running += count;
        }
    }
    return out;
}

std::optional<QSet<int>> NoteReaderSeek::flipsToReveal(
    const QString& text, const NoteFindSeek& seek, qint64 findBlockIndexOffset, const QSet<int>& flipped)
{
    if (!seek.match)
        return std::nullopt;
    const qint64 local = seek.match->blockIndex - findBlockIndexOffset;
    if (local < 0)
        return std::nullopt;
    const auto parsed = NoteBlockParser::parseWithLineRanges(text);
    if (local >= qint64(parsed.size()))
        return std::nullopt;
    const int line = parsed[size_t(local)].lineRange.lowerBound;
    QSet<int> next = ToggleFolds::expandedFlips(text.split(u'\n'), line, flipped);
    if (next == flipped)
        return std::nullopt;
    return next;
}

} // namespace tollvane
