#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/attribution/TranscriptText.h"

#include <algorithm>

namespace tollvane {

QList<TranscriptSegment> MeetingSegmentAnchoring::anchor(
    const QList<DecodedSegment>& decoded, AudioSource source, double windowStart)
{
    QList<TranscriptSegment> out;
    out.reserve(decoded.size());
    for (const DecodedSegment& d : decoded)
        out.append(TranscriptSegment {
            source, windowStart + double(d.start), windowStart + double(d.end), d.text, std::nullopt, std::nullopt});
    return out;
}

QList<TranscriptSegment> MeetingTurnOrder::ordered(const QList<TranscriptSegment>& segments)
{
    QList<TranscriptSegment> byStart = segments;
    // A stable sort keeps the input order of equal keys, so only the lane has to break ties.
    std::stable_sort(byStart.begin(), byStart.end(), [](const TranscriptSegment& a, const TranscriptSegment& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.source == AudioSource::mic && b.source == AudioSource::system;
    });
    QList<TranscriptSegment> out;
    out.reserve(byStart.size());
    for (const Turn& turn : sorted(turns(byStart)))
        out += turn.segments;
    return out;
}

QList<MeetingTurnOrder::Turn> MeetingTurnOrder::turns(const QList<TranscriptSegment>& startOrdered)
{
    QList<Turn> runs;
    for (const TranscriptSegment& s : startOrdered) {
        if (runs.isEmpty() || runs.constLast().source != s.source)
            runs.append(Turn {s.source, {}});
        runs.last().segments.append(s);
    }
    return runs;
}

QList<MeetingTurnOrder::Turn> MeetingTurnOrder::sorted(const QList<Turn>& turns)
{
    const auto firstStart = [](const Turn& t) { return t.segments.isEmpty() ? 0.0 : t.segments.constFirst().start; };
    QList<Turn> out = turns;
    std::stable_sort(out.begin(), out.end(), [&](const Turn& a, const Turn& b) {
        const double sa = firstStart(a);
        const double sb = firstStart(b);
        if (sa != sb)
            return sa < sb;
        return a.source == AudioSource::mic && b.source == AudioSource::system;
    });
    return out;
}

QList<TranscriptTurn> MeetingRecentTurns::select(const QList<TranscriptTurn>& turns, int maxTurns)
{
    const int limit = std::max(maxTurns, 1);
    if (turns.size() > limit)
        return turns.mid(turns.size() - limit);
    return turns;
}

QList<MeetingTurnObservability::NewTurnEvent> MeetingTurnObservability::newTurns(
    int previousCount, const QList<TranscriptTurn>& turns)
{
    QList<NewTurnEvent> out;
    if (previousCount < 0 || previousCount >= turns.size())
        return out;
    for (qsizetype i = previousCount; i < turns.size(); ++i)
        out.append(NewTurnEvent {turns[i].speaker, int(TranscriptText::graphemeCount(turns[i].text()))});
    return out;
}

} // namespace tollvane
