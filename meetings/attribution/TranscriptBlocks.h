#pragma once
#include "meetings/attribution/TranscriptTurn.h"

#include <QList>
#include <QString>

namespace tollvane {

// What readers of a transcript see: consecutive turns of one speaker merged, the merged text cut again at
// sentence ends into pieces of at most `maxBlockLength` characters (a longer single sentence stays whole), each
// piece owned by the turns it came from. Every caller passes 700 and no numbered labels. Pure; any thread.
struct TranscriptBlocks {
    static constexpr int maxBlockLength = 700;

    struct Block {
        TranscriptTurn turn; // one line of text, the run's speaker, index and name, sequence 0
        QList<int> ownerIndices; // positions, in the grouped list, of the turns the block carries
        bool operator==(const Block&) const = default;
    };
    static QList<Block> groupWithOwners(const QList<TranscriptTurn>& turns, int maxBlockLength, bool numberedLabels);
    static QList<TranscriptTurn> group(const QList<TranscriptTurn>& turns, int maxBlockLength, bool numberedLabels);
    // One paragraph per turn ("Me", the name, "Speaker N" or "Them", then ": " and the text), blank lines between.
    static QString copyText(const QList<TranscriptTurn>& blocks);
    // Drops the live preview marker " …" that ends a still-decoding turn.
    static QList<TranscriptTurn> stripPreviewSuffix(const QList<TranscriptTurn>& turns);

    // Lines trimmed, blank ones dropped, the rest joined with single spaces.
    static QString joinCollapsingWhitespace(const QStringList& lines);
    // The pieces of a text cut after sentence terminators. Pieces after the first lose the white space that
    // followed the sentence end, so a copied paragraph never opens with spaces after its label.
    static QStringList splitAtSentenceBoundaries(const QString& text, int maxLength);
};

} // namespace tollvane
