#pragma once
#include "meetings/attribution/TranscriptSegment.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// How a meeting was captured: a call has two lanes ("Me" and "Them"); in person, only the microphone.
enum class MeetingCaptureMode { call, inPerson };

// A meeting's segments as transcript lines, one per turn in time order: the turn's label and its texts.
struct MeetingTranscriptLines {
    // "Me" for the microphone; for the other side its name when set, else "Speaker " and its number, else "Them".
    static QString label(const TranscriptSegment& segment);
    static QString render(const QList<TranscriptSegment>& segments, MeetingCaptureMode mode = MeetingCaptureMode::call);
    // The start seconds of each line of `render`, in the same order.
    static QList<std::optional<double>> lineStarts(
        const QList<TranscriptSegment>& segments, MeetingCaptureMode mode = MeetingCaptureMode::call);

private:
    // Time-ordered runs of one label each.
    static QList<QList<TranscriptSegment>> runs(const QList<TranscriptSegment>& segments);
};

} // namespace tollvane
