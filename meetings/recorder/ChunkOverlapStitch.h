#pragma once
#include "speech/DecodedSegment.h"

#include <QList>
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
    // The first word of the new texts dropped when it repeats the previous tail's last word. For a seam whose new
    // first segment begins inside the carried second, where a one-word repeat is the carried word heard twice (a
    // longer tail alone does not tell that apart from a word said twice, so the splice leaves it).
    static QStringList dropRepeatedCarriedWord(const QString& previousChunkTailText, const QStringList& segmentTexts);
    // For a seam whose carried second held speech, when the splice found no repeat: the decoder may hear the word
    // cut at the carry's start as something else ("the tanking before" for "marketing team before"), and the chunk
    // before may have heard the word cut at its end as one or two others ("market think" for "marketing"). Up to
    // two such leading words are dropped with the repeat that follows them of the tail's last words (or of those
    // before the up to two the new chunk does not repeat, two words at least), all within the words a second holds
    // and followed by more; a repeat of one word needs four letters or more.
    static QStringList dropMisheardCarryHead(const QString& previousChunkTailText, const QStringList& segmentTexts);
    // After a cut at a pause the carry is quiet the previous chunk already heard: a segment the decoder found
    // within it (its end no later than the carry's, give or take the decoder's timing) is a word made of that
    // quiet, not one said. Returns how many were dropped.
    static int dropWordsOfQuietCarry(QList<DecodedSegment>& decoded, double carrySeconds);
    // Only fuzzy and fragment seams are logged.
    static std::optional<QString> seamStitchLogLine(const QString& stream, const SeamSplice& result);
};

} // namespace tollvane
