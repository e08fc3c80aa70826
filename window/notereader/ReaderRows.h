#pragma once
#include "markdown/NoteBlock.h"
#include "reader/NoteFind.h"
#include "reader/ReaderStretch.h"

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace tollvane {

// The scroll identifier of one reader block: the block's index plus the reader's find offset.
struct NoteFindScrollID {
    qint64 blockIndex = 0;
    bool operator==(const NoteFindScrollID&) const = default;
};

// One row of the reader's column: a toggle's header, or a stretch or embed at a toggle depth.
struct NoteReaderRow {
    enum class Case { segment, toggleHeader };
    Case kind = Case::segment;
    ReaderStretch::Segment segment; // segment
    int ordinal = 0; // toggleHeader
    QString title; // toggleHeader
    bool collapsed = false; // toggleHeader
    int depth = 0;
    bool operator==(const NoteReaderRow&) const = default;
};

// The reader's rows with the index of each row's first block.
struct NoteReaderRows {
    struct Placed {
        NoteReaderRow row;
        qint64 startIndex = 0;
        bool operator==(const Placed&) const = default;
    };
    static constexpr double depthIndent = 18;

    // The toggle layout of the blocks, each visible run split into stretches and embeds.
    static std::vector<Placed> segmentsWithStartIndex(const std::vector<NoteBlock>& blocks, const QSet<int>& flipped);
    static qint64 blockCount(const ReaderStretch::Segment& segment);
};

// What find moving to a match does to the reader's toggles: the flip set that shows the match's block, or
// none when the flips stay as they are (no match, a block outside the reader, no toggle around it).
struct NoteReaderSeek {
    static std::optional<QSet<int>> flipsToReveal(
        const QString& text, const NoteFindSeek& seek, qint64 findBlockIndexOffset, const QSet<int>& flipped);
};

} // namespace tollvane
