#pragma once
#include "meetings/attribution/TranscriptSegment.h"
#include "speech/DecodedSegment.h"

#include <QList>
#include <QString>

namespace tollvane {

// The microphone's preview words standing in for a chunk a stop could not wait for: the preview hears the far side
// through the loudspeaker too, before the echo canceller, so runs of three or more words that the other side's text
// of the same chunk has, in the same order, are its echo and are left out. Pure.
struct PreviewStandIn {
    static QString withoutFarWords(const QString& micText, const QString& farText);
    static constexpr int echoRunWords = 3;
    // The words of a stand-in's window once decoded: its segments past the carried audio (the chunk before has
    // those), without pause marks.
    static QString decodedWords(const QList<DecodedSegment>& decoded, qint64 carrySamples);
    // The same segments on the meeting's time line, on `lane`, the window starting at `windowStart`.
    static QList<TranscriptSegment> decodedSegments(
        const QList<DecodedSegment>& decoded, qint64 carrySamples, AudioSource lane, double windowStart);
};

} // namespace tollvane
