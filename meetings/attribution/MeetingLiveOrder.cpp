#include "meetings/attribution/MeetingLiveOrder.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <QHash>
#include <algorithm>
#include <cstring>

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

// The update past the lines both lists open with, in place. Those pair off by position: the k-th previous line of a
// text is then the k-th snapshot line of it, as the matching by text would pair them, and the count of each text goes
// on alike in what follows. Only the rest (a live transcript's last few lines) goes through the text index. `tail`
// holds the snapshot lines after the first `common`; `starts` is aligned with `tail` or empty.
void applyAfter(MeetingLiveOrder::State& state, qsizetype common, const QList<QStringView>& tail,
    const QList<std::optional<double>>& starts)
{
    using Line = MeetingLiveOrder::Line;
    const QList<Line> previous = state.lines.mid(common);
    const qsizetype n = tail.size();

    // For each text its lowest position not yet handed out, and from each position the next with the same text:
    // the k-th previous line of a text meets the k-th snapshot line of it.
    QHash<QStringView, qsizetype> head;
    head.reserve(n);
    QList<qsizetype> nextSame(n, -1);
    for (qsizetype i = n - 1; i >= 0; --i) {
        const auto it = head.find(tail[i]);
        if (it == head.end()) {
            head.insert(tail[i], i);
        } else {
            nextSame[i] = *it;
            *it = i;
        }
    }
    QList<qsizetype> matchOf(previous.size(), -1);
    QList<bool> taken(n, false);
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
    for (qsizetype i = 0; i < n; ++i)
        if (!taken[i])
            free.append(i);
    for (qsizetype p = previous.size() - 1; p >= 0 && !free.isEmpty(); --p) {
        if (matchOf[p] >= 0)
            continue;
        for (qsizetype f = free.size() - 1; f >= 0; --f) {
            if (MeetingLiveOrder::canRevise(previous[p].text, tail[free[f]])) {
                matchOf[p] = free[f];
                taken[free[f]] = true;
                free.removeAt(f);
                break;
            }
        }
    }
    state.lines.resize(common);
    // The surviving lines keep their order; a new line goes before the first of them that the snapshot has after it.
    // The far side's line decoded after the user's reply then stands above it, as the snapshot's time order has it.
    qsizetype next = 0; // the next snapshot line not yet matched or placed
    const auto placeBefore = [&](qsizetype position) {
        for (; next < n && next < position; ++next)
            if (!taken[next])
                state.lines.append(
                    Line {state.nextKey++, tail[next].toString(), starts.isEmpty() ? std::nullopt : starts[next]});
    };
    for (qsizetype p = 0; p < previous.size(); ++p) {
        if (matchOf[p] < 0)
            continue;
        placeBefore(matchOf[p]);
        // A line that keeps its text keeps its string too.
        const QStringView text = tail[matchOf[p]];
        state.lines.append(
            Line {previous[p].key, text == previous[p].text ? previous[p].text : text.toString(), previous[p].start});
    }
    placeBefore(n);
}

// Whether `line` stands in `text` at `at` as a whole line (a line feed or the end after it).
bool standsAt(QStringView text, qsizetype at, const QString& line)
{
    const qsizetype end = at + line.size();
    return end <= text.size() && (end == text.size() || text[end] == u'\n') && !line.isEmpty() && !line.endsWith(u'\r')
        && std::memcmp(text.data() + at, line.constData(), size_t(line.size()) * sizeof(QChar)) == 0;
}

} // namespace

MeetingLiveOrder::State MeetingLiveOrder::update(
    const State& state, const QString& snapshot, const QList<std::optional<double>>& starts)
{
    State next = state;
    updateInPlace(next, snapshot, starts, Kept {0, 0});
    return next;
}

MeetingLiveOrder::Kept MeetingLiveOrder::updateInPlace(
    State& state, const QString& snapshot, const QList<std::optional<double>>& starts, Kept known)
{
    const QStringView view(snapshot);
    qsizetype common = known.lines, from = known.offset;
    // The previous lines the snapshot opens with, compared in place without cutting it into lines first.
    while (common < state.lines.size() && from < view.size() && standsAt(view, from, state.lines[common].text)) {
        from += state.lines[common].text.size() + 1;
        ++common;
    }
    const Kept kept {common, from};
    QList<QStringView> pieces;
    if (from <= view.size()) { // past the end: the last line was matched and no line feed followed it
        while (true) {
            const qsizetype feed = view.indexOf(u'\n', from);
            QStringView piece = view.mid(from, (feed < 0 ? view.size() : feed) - from);
            if (piece.endsWith(u'\r'))
                piece.chop(1);
            pieces.append(piece);
            if (feed < 0)
                break;
            from = feed + 1;
        }
    }
    const bool aligned = starts.size() == common + pieces.size();
    QList<QStringView> tail;
    QList<std::optional<double>> keptStarts;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces[i].isEmpty())
            continue; // dropped with its start
        tail.append(pieces[i]);
        if (aligned)
            keptStarts.append(starts[common + i]);
    }
    applyAfter(state, common, tail, keptStarts);
    return kept;
}

bool MeetingLiveOrder::standsAsIs(const State& state, const QString& snapshot, Kept kept)
{
    const QStringView view(snapshot);
    qsizetype from = kept.offset;
    for (qsizetype i = kept.lines; i < state.lines.size(); ++i) {
        const QString& line = state.lines[i].text;
        if (!standsAt(view, from, line))
            return false;
        from += line.size() + 1;
    }
    // Every line matched and the last one ended the snapshot.
    return from == view.size() + 1 || (state.lines.isEmpty() && view.isEmpty());
}

MeetingLiveOrder::State MeetingLiveOrder::updateLines(
    const State& state, const QStringList& snapshotLines, const QList<std::optional<double>>& starts)
{
    qsizetype common = 0;
    while (common < state.lines.size() && common < snapshotLines.size()
        && snapshotLines[common] == state.lines[common].text)
        ++common;
    const bool aligned = starts.size() == snapshotLines.size();
    QList<QStringView> tail;
    QList<std::optional<double>> kept;
    for (qsizetype i = common; i < snapshotLines.size(); ++i) {
        tail.append(snapshotLines[i]);
        if (aligned)
            kept.append(starts[i]);
    }
    State next = state;
    applyAfter(next, common, tail, kept);
    return next;
}

} // namespace tollvane
