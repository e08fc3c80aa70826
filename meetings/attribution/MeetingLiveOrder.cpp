#include "meetings/attribution/MeetingLiveOrder.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <QHash>
#include <algorithm>

namespace tollvane {

namespace {

struct Labelled {
    std::optional<QStringView> label;
    QStringView body;
};

Labelled labelled(QStringView text)
{
    if (const auto split = TranscriptLabel::split(text))
        return {split->first, split->second};
    return {std::nullopt, text};
}

// The first white-space-separated word, empty when there is none.
QStringView firstWord(QStringView body)
{
    qsizetype b = 0;
    while (b < body.size() && body[b].isSpace())
        ++b;
    qsizetype e = b;
    while (e < body.size() && !body[e].isSpace())
        ++e;
    return body.mid(b, e - b);
}

} // namespace

QStringList MeetingLiveOrder::State::texts() const
{
    QStringList out;
    for (const Line& l : lines)
        out.append(l.text);
    return out;
}

QList<int> MeetingLiveOrder::State::keys() const
{
    QList<int> out;
    for (const Line& l : lines)
        out.append(l.key);
    return out;
}

QList<std::optional<double>> MeetingLiveOrder::State::starts() const
{
    QList<std::optional<double>> out;
    for (const Line& l : lines)
        out.append(l.start);
    return out;
}

bool MeetingLiveOrder::canRevise(QStringView previous, QStringView snapshot)
{
    const Labelled a = labelled(previous);
    const Labelled b = labelled(snapshot);
    if (a.label.has_value() != b.label.has_value() || (a.label && *a.label != *b.label))
        return false;
    const QStringView wa = firstWord(a.body);
    const QStringView wb = firstWord(b.body);
    return wa.isEmpty() || wb.isEmpty() || wa == wb;
}

namespace {

// The update over views of the snapshot's lines: a line that keeps its text keeps its string too, so an update
// that changes a few lines of a long meeting allocates for those few only.
MeetingLiveOrder::State apply(const MeetingLiveOrder::State& state, const QList<QStringView>& snapshot,
    const QList<std::optional<double>>& givenStarts)
{
    using Line = MeetingLiveOrder::Line;
    const bool aligned = givenStarts.size() == snapshot.size();
    const QList<Line>& previous = state.lines;

    // For each text its lowest position not yet handed out, and from each position the next with the same text:
    // the k-th previous line of a text meets the k-th snapshot line of it.
    QHash<QStringView, qsizetype> head;
    head.reserve(snapshot.size());
    QList<qsizetype> nextSame(snapshot.size(), -1);
    for (qsizetype i = snapshot.size() - 1; i >= 0; --i) {
        const auto it = head.find(snapshot[i]);
        if (it == head.end()) {
            head.insert(snapshot[i], i);
        } else {
            nextSame[i] = *it;
            *it = i;
        }
    }
    QList<qsizetype> matchOf(previous.size(), -1);
    QList<bool> taken(snapshot.size(), false);
    for (qsizetype p = 0; p < previous.size(); ++p) {
        const auto it = head.find(QStringView(previous[p].text));
        if (it == head.end() || *it < 0)
            continue;
        matchOf[p] = *it;
        taken[*it] = true;
        *it = nextSame[*it];
    }
    // Revisions: the newest unmatched lines first, each to the highest free snapshot line it may become.
    QList<qsizetype> free;
    for (qsizetype i = 0; i < snapshot.size(); ++i)
        if (!taken[i])
            free.append(i);
    for (qsizetype p = previous.size() - 1; p >= 0 && !free.isEmpty(); --p) {
        if (matchOf[p] >= 0)
            continue;
        for (qsizetype f = free.size() - 1; f >= 0; --f) {
            if (MeetingLiveOrder::canRevise(previous[p].text, snapshot[free[f]])) {
                matchOf[p] = free[f];
                taken[free[f]] = true;
                free.removeAt(f);
                break;
            }
        }
    }
    MeetingLiveOrder::State next;
    next.nextKey = state.nextKey;
    next.lines.reserve(snapshot.size());
    for (qsizetype p = 0; p < previous.size(); ++p) {
        if (matchOf[p] < 0)
            continue;
        const QStringView text = snapshot[matchOf[p]];
        next.lines.append(
            Line {previous[p].key, text == previous[p].text ? previous[p].text : text.toString(), previous[p].start});
    }
    for (qsizetype i = 0; i < snapshot.size(); ++i)
        if (!taken[i])
            next.lines.append(Line {next.nextKey++, snapshot[i].toString(), aligned ? givenStarts[i] : std::nullopt});
    return next;
}

} // namespace

MeetingLiveOrder::State MeetingLiveOrder::update(
    const State& state, const QString& snapshot, const QList<std::optional<double>>& starts)
{
    QList<QStringView> pieces;
    for (QStringView piece : QStringView(snapshot).tokenize(u'\n')) {
        if (piece.endsWith(u'\r'))
            piece.chop(1);
        pieces.append(piece);
    }
    const bool aligned = starts.size() == pieces.size();
    QList<QStringView> lines;
    QList<std::optional<double>> kept;
    lines.reserve(pieces.size());
    kept.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces[i].isEmpty())
            continue;
        lines.append(pieces[i]);
        kept.append(aligned ? starts[i] : std::nullopt);
    }
    return apply(state, lines, kept);
}

MeetingLiveOrder::State MeetingLiveOrder::updateLines(
    const State& state, const QStringList& snapshotLines, const QList<std::optional<double>>& starts)
{
    QList<QStringView> views;
    views.reserve(snapshotLines.size());
    for (const QString& line : snapshotLines)
        views.append(line);
    return apply(state, views, starts);
}

} // namespace tollvane
