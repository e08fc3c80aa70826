#pragma once
#include "meetings/attribution/SpeakerCentroidMatcher.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

// The far side's chunks heard before the speaker model was ready, kept so their lines get numbers once it is.
// When a chunk first gets numbers, the kept chunks are numbered before it, oldest first: the voices then meet the
// matcher in the order they spoke, as if the model had been ready from the start. Numbering them after a later,
// shorter chunk let that chunk's print (one voice, or two taken as one) seed the matcher, and every early voice
// matched it. Spans are in seconds since the meeting's start. A plain value of the recorder's queue.
class FarSpeakerBacklog {
public:
    using Span = SpeakerOverlapVote::Span;
    // One number (or none) per span, spans in seconds from the first sample; `firstGoesOn` is the number of the line
    // the first span goes on with, when the chunk's cut fell inside it and that line's number is known.
    using Diarize = std::function<QList<std::optional<int>>(
        const std::vector<float>& samples, const QList<Span>& spans, std::optional<int> firstGoesOn)>;

    // Three minutes of the far side's audio at most: what came before stays unnumbered.
    static constexpr size_t maxSamples = size_t(180) * 16000;

    // The numbers of this chunk's spans. `windowStart` is where `window` starts, in seconds since the start; a new
    // session forgets the kept chunks and the numbers found for them.
    QList<std::optional<int>> number(const QString& sessionID, const std::vector<float>& window, double windowStart,
        const QList<Span>& spans, const Diarize& diarize);
    // The kept chunks alone, when a chunk brought no line to number (the far side quiet, or the meeting's last
    // drain): true when they got their numbers.
    bool numberKept(const QString& sessionID, const Diarize& diarize);
    // The number found late for an earlier line with this span, if any.
    std::optional<int> lateNumber(const Span& span) const;
    bool hasLateNumbers() const { return !m_late.isEmpty() || !m_seams.isEmpty(); }
    // The next chunk's first line went on with this chunk's last one, the cut having fallen inside it: the last line
    // takes the first's number when it has none of its own, and the next chunk is numbered knowing the last line's
    // number. Linked before the next chunk is numbered.
    void linkSeam(const QString& sessionID, const Span& last, const Span& next);
    // The line the one with this span went on in, if any.
    std::optional<Span> seamNext(const Span& last) const;
    // A line's span to the millisecond, as lines are told apart by it.
    static std::pair<qint64, qint64> key(const Span& span);
    // How many chunks wait for their numbers, for the log.
    int keptChunks() const { return int(m_kept.size()); }

private:
    struct Chunk {
        std::vector<float> window;
        double windowStart = 0;
        QList<Span> spans;
    };
    static QList<Span> relative(const Chunk& chunk);
    // Diarizes a chunk after the one diarized before it, telling the diarizer the number of the line its first
    // line goes on with.
    QList<std::optional<int>> diarizeInTurn(const Chunk& chunk, const Diarize& diarize);
    void keepNumbers(const Chunk& chunk, const QList<std::optional<int>>& numbers);
    void forgetOtherSessions(const QString& sessionID);
    // Each kept chunk's numbers, oldest first; the first that got any.
    std::optional<size_t> tryKept(std::vector<QList<std::optional<int>>>& found, const Diarize& diarize);
    void settle(std::vector<QList<std::optional<int>>>& found, size_t firstNumbered, const Diarize& diarize);

    QString m_sessionID;
    std::deque<Chunk> m_kept;
    size_t m_keptSamples = 0;
    QHash<std::pair<qint64, qint64>, int> m_late;
    QHash<std::pair<qint64, qint64>, Span> m_seams;
    QHash<std::pair<qint64, qint64>, Span> m_seamFrom; // next line → the line it goes on with
    // The last line of the chunk diarized last, with its number.
    std::optional<std::pair<std::pair<qint64, qint64>, int>> m_lastLine;
};

} // namespace tollvane
