#include "meetings/speakers/FarSpeakerBacklog.h"

#include <algorithm>

namespace tollvane {

namespace {

bool anyNumber(const QList<std::optional<int>>& numbers)
{
    return std::any_of(numbers.begin(), numbers.end(), [](const std::optional<int>& n) { return n.has_value(); });
}

} // namespace

std::pair<qint64, qint64> FarSpeakerBacklog::key(const Span& span)
{
    return {qRound64(span.start * 1000), qRound64(span.end * 1000)};
}

QList<SpeakerOverlapVote::Span> FarSpeakerBacklog::relative(const Chunk& chunk)
{
    QList<Span> out;
    out.reserve(chunk.spans.size());
    for (const Span& span : chunk.spans)
        out.append({span.start - chunk.windowStart, span.end - chunk.windowStart});
    return out;
}

QList<std::optional<int>> FarSpeakerBacklog::diarizeInTurn(const Chunk& chunk, const Diarize& diarize)
{
    std::optional<int> firstGoesOn;
    if (!chunk.spans.isEmpty() && m_lastLine) {
        const auto from = m_seamFrom.constFind(key(chunk.spans.first()));
        if (from != m_seamFrom.constEnd() && key(*from) == m_lastLine->first)
            firstGoesOn = m_lastLine->second;
    }
    QList<std::optional<int>> numbers = diarize(chunk.window, relative(chunk), firstGoesOn);
    m_lastLine.reset();
    if (!chunk.spans.isEmpty() && numbers.size() == chunk.spans.size() && numbers.last())
        m_lastLine = {key(chunk.spans.last()), *numbers.last()};
    return numbers;
}

void FarSpeakerBacklog::keepNumbers(const Chunk& chunk, const QList<std::optional<int>>& numbers)
{
    for (qsizetype i = 0; i < chunk.spans.size() && i < numbers.size(); ++i)
        if (numbers[i])
            m_late.insert(key(chunk.spans[i]), *numbers[i]);
}

std::optional<size_t> FarSpeakerBacklog::tryKept(std::vector<QList<std::optional<int>>>& found, const Diarize& diarize)
{
    std::optional<size_t> firstNumbered;
    found.clear();
    found.reserve(m_kept.size());
    for (const Chunk& chunk : m_kept) {
        found.push_back(diarizeInTurn(chunk, diarize));
        if (!firstNumbered && anyNumber(found.back()))
            firstNumbered = found.size() - 1;
    }
    return firstNumbered;
}

void FarSpeakerBacklog::settle(std::vector<QList<std::optional<int>>>& found, size_t firstNumbered, const Diarize& diarize)
{
    // The model got ready while the kept chunks were being tried: those tried before it get one more try, out of
    // turn, so with no line to go on from.
    for (size_t i = 0; i < firstNumbered && i < m_kept.size(); ++i)
        found[i] = diarize(m_kept[i].window, relative(m_kept[i]), std::nullopt);
    for (size_t i = 0; i < m_kept.size(); ++i)
        keepNumbers(m_kept[i], found[i]);
    m_kept.clear();
    m_keptSamples = 0;
}

void FarSpeakerBacklog::forgetOtherSessions(const QString& sessionID)
{
    if (sessionID == m_sessionID)
        return;
    m_sessionID = sessionID;
    m_kept.clear();
    m_keptSamples = 0;
    m_late.clear();
    m_seams.clear();
    m_seamFrom.clear();
    m_lastLine.reset();
}

void FarSpeakerBacklog::linkSeam(const QString& sessionID, const Span& last, const Span& next)
{
    forgetOtherSessions(sessionID);
    m_seams.insert(key(last), next);
    m_seamFrom.insert(key(next), last);
}

std::optional<SpeakerOverlapVote::Span> FarSpeakerBacklog::seamNext(const Span& last) const
{
    const auto found = m_seams.constFind(key(last));
    if (found == m_seams.constEnd())
        return std::nullopt;
    return *found;
}

QList<std::optional<int>> FarSpeakerBacklog::number(const QString& sessionID, const std::vector<float>& window,
    double windowStart, const QList<Span>& spans, const Diarize& diarize)
{
    forgetOtherSessions(sessionID);
    // The kept chunks first, oldest first, then this one.
    std::vector<QList<std::optional<int>>> found;
    std::optional<size_t> firstNumbered = tryKept(found, diarize);
    Chunk current {window, windowStart, spans};
    QList<std::optional<int>> numbers = diarizeInTurn(current, diarize);
    if (!firstNumbered && anyNumber(numbers))
        firstNumbered = m_kept.size();
    if (firstNumbered) {
        settle(found, *firstNumbered, diarize);
        return numbers;
    }
    m_keptSamples += window.size();
    m_kept.push_back(std::move(current));
    while (m_keptSamples > maxSamples && m_kept.size() > 1) {
        m_keptSamples -= m_kept.front().window.size();
        m_kept.pop_front();
    }
    return numbers;
}

bool FarSpeakerBacklog::numberKept(const QString& sessionID, const Diarize& diarize)
{
    forgetOtherSessions(sessionID);
    std::vector<QList<std::optional<int>>> found;
    const std::optional<size_t> firstNumbered = tryKept(found, diarize);
    if (!firstNumbered)
        return false;
    settle(found, *firstNumbered, diarize);
    return true;
}

std::optional<int> FarSpeakerBacklog::lateNumber(const Span& span) const
{
    const auto found = m_late.constFind(key(span));
    if (found == m_late.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace tollvane
