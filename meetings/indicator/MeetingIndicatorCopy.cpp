#include "meetings/indicator/MeetingIndicatorCopy.h"

#include "design/L10n.h"

#include <cmath>

namespace tollvane {

QString MeetingIndicatorCopy::text(const char* key, const char* english, const char* table)
{
    return L10n::string(QString::fromLatin1(key), QString::fromLatin1(table), QString::fromUtf8(english));
}

std::optional<QString> MeetingIndicatorCopy::processingText(MeetingState state)
{
    switch (state) {
    case MeetingState::transcribing:
        return text("meeting_indicator.transcribing", "Finishing transcription…");
    case MeetingState::structuring:
        return text("meeting_indicator.structuring", "Writing your meeting note…");
    case MeetingState::idle:
    case MeetingState::recording:
    case MeetingState::paused:
    case MeetingState::saved:
    case MeetingState::failed:
        break;
    }
    return std::nullopt;
}

QString MeetingIndicatorCopy::recordingLabel(const std::optional<QString>& sourceLabel)
{
    if (!sourceLabel)
        return text("meeting_indicator.recording_label", "Recording meeting");
    return text("meeting_indicator.recording_label_with_source", "Recording %@")
        .replace(QLatin1String("%@"), *sourceLabel);
}

QString MeetingIndicatorCopy::elapsed(const MeetingClock& clock, const QDateTime& now)
{
    const double total = clock.elapsed(now);
    const qint64 seconds = std::isfinite(total) && total > 0 ? qint64(std::trunc(total)) : 0;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace tollvane
