#include "meetings/recorder/MeetingForensics.h"
#include "meetings/attribution/TranscriptText.h"
#include "meetings/recorder/MeetingDigestRecords.h"

#include <cmath>

namespace tollvane {

double MeetingForensics::rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return std::round(std::sqrt(sum / double(samples.size())) * 10000.0) / 10000.0;
}

QString MeetingForensics::emittedLine(
    double atSeconds, const QString& label, const QString& source, const QString& text)
{
    // The log stays plain whatever the vault's lock state, so a line's words never reach it: only its hash.
    const QString at = QString::number(atSeconds, 'f', 2);
    return QStringLiteral("meeting-forensics: line t=%1 label=%2 source=%3 len=%4 seg=%3@%1 hash=%5")
        .arg(at, label, source, QString::number(TranscriptText::graphemeCount(text)), MeetingEchoPairDigest::hash(text));
}

QStringList MeetingForensics::processLines(const std::vector<TapScopePolicy::AudioProcess>& processes)
{
    QStringList out;
    for (const TapScopePolicy::AudioProcess& p : processes)
        out.append(QStringLiteral("meeting-forensics: proc-input pid=%1 bundle=%2 input=%3 alive=1")
                .arg(p.objectID)
                .arg(p.bundleID.value_or(QStringLiteral("nil")), p.isRunningInput ? QStringLiteral("1") : QStringLiteral("0")));
    return out;
}

QStringList MeetingForensics::changedLines(const QStringList& previous, const QStringList& current)
{
    QStringList out;
    for (const QString& line : current) {
        if (!previous.contains(line))
            out.append(line);
    }
    return out;
}

QList<MeetingChunkBoundary> MeetingChunkBoundaryLog::appended(
    const QList<MeetingChunkBoundary>& boundaries, double atSeconds, const QString& reason)
{
    const double from = boundaries.isEmpty() ? 0 : boundaries.last().end;
    if (!(atSeconds > from))
        return boundaries;
    QList<MeetingChunkBoundary> out = boundaries;
    out.append({int(boundaries.size()), from, atSeconds, reason});
    return out;
}

MeetingOutputRoute MeetingOutputRoute::classify(const QString& name, bool isBuiltIn)
{
    const QString lower = name.toLower();
    bool headphones = false;
    for (const char* word : {"headphone", "headset", "earbud", "earpod", "airpod"})
        headphones = headphones || lower.contains(QLatin1String(word));
    return {name, isBuiltIn ? QStringLiteral("builtIn") : QStringLiteral("external"),
        headphones ? QStringLiteral("headphones") : QStringLiteral("speakers")};
}

} // namespace tollvane
