#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The seam between two chunks of one lane: the new chunk starts with the last second of the previous one, so its
// text repeats the previous chunk's last words. The repeat is found (exactly, or fuzzily for a word the decoder
// spelled differently) and dropped from the front of the new segments; a hyphenated fragment left at the end of the
// previous chunk is recognised instead.
struct ChunkOverlapStitch {
    struct SeamSplice {
        QString previousTail; // without a trailing ellipsis, and without the fragment when one was found
        QStringList segmentTexts; // one per input text; a text whose words were all dropped is empty
        std::optional<double> fuzzyScore;
        std::optional<QString> fragment;
        bool operator==(const SeamSplice&) const = default;
    };

    static SeamSplice spliceDetailed(const QString& previousChunkTailText, const QStringList& segmentTexts);
    // Only fuzzy and fragment seams are logged.
    static std::optional<QString> seamStitchLogLine(const QString& stream, const SeamSplice& result);
};

} // namespace tollvane
