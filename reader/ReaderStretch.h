#pragma once
#include "markdown/NoteBlock.h"

#include <span>
#include <variant>
#include <vector>

namespace tollvane {

// The reader's column of segments: runs of text blocks drawn as one string (stretches) and the blocks that
// need a view of their own (embeds).
struct ReaderStretch {
    struct Stretch {
        std::vector<NoteBlock> blocks; // never empty
        bool operator==(const Stretch&) const = default;
    };
    struct Embed {
        NoteBlock block;
        bool operator==(const Embed&) const = default;
    };
    using Segment = std::variant<Stretch, Embed>;

    static std::vector<Segment> segment(const std::vector<NoteBlock>& blocks);
    // The same for a run of blocks in place, copying only what the stretches keep.
    static std::vector<Segment> segmentRange(std::span<const NoteBlock> blocks);
    // The table-of-contents marker as a paragraph: white space (not line breaks) trimmed, lower-cased.
    static bool isTableOfContentsMarker(const NoteBlock& block);
    static bool isEmbed(const NoteBlock& block);
};

} // namespace tollvane
