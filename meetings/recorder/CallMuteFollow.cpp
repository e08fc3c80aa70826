#include "meetings/recorder/CallMuteFollow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tollvane {

CallMuteFollow::State CallMuteFollow::decide(const QString& probeResult)
{
    const QString text = probeResult.toLower();
    if (!text.contains(QLatin1String("microphone")))
        return State::unknown;
    if (text.contains(QLatin1String("mic-muted=true")))
        return State::muted;
    if (text.contains(QLatin1String("mic-muted=false")))
        return State::unmuted;
    return State::unknown;
}

bool CallMuteFollow::isSegmentMuted(double start, double end, const QList<StateChange>& changes)
{
    if (changes.isEmpty())
        return false;
    QList<StateChange> sorted = changes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const StateChange& a, const StateChange& b) { return a.at < b.at; });
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (sorted[i].state != State::muted)
            continue;
        const double from = sorted[i].at;
        const double to = i + 1 < sorted.size() ? sorted[i + 1].at : std::numeric_limits<double>::max();
        if (start < to && from < end)
            return true;
    }
    return false;
}

QString CallMuteFollow::resultToken(const std::optional<QString>& probeResult, const std::optional<QString>& reason)
{
    if (reason || !probeResult)
        return QStringLiteral("unavailable");
    const QString text = probeResult->toLower();
    for (const char* token : {"no-tab", "no-button", "mic-muted=true", "mic-muted=false"})
        if (text.contains(QLatin1String(token)))
            return QString::fromLatin1(token);
    return QStringLiteral("unavailable");
}

QString CallMuteFollow::dropLogLine(double micSpeechMs)
{
    return QStringLiteral("meeting: mute-follow dropped mic segment %1 ms (call muted)")
        .arg(qint64(std::llround(micSpeechMs)));
}

QString CallMuteFollow::probeLogLine(int tookMs, const QString& result, int gapMs)
{
    return QStringLiteral("meeting: mute-follow probe took %1 ms result=%2 gap=%3 ms").arg(tookMs).arg(result).arg(gapMs);
}

QString CallMuteFollow::probeTimeoutLogLine(int ms, int consecutive)
{
    return QStringLiteral("meeting: mute-follow probe timed out after %1 ms (%2 in a row)").arg(ms).arg(consecutive);
}

} // namespace tollvane
