#include "meetings/echo/IncrementalEchoSuppression.h"

#include <algorithm>

namespace tollvane {

void IncrementalEchoSuppression::ingest(const TranscriptSegment& segment)
{
    const int added = int(m_segments.size());
    m_segments << segment;
    m_pairDropped.push_back(false);
    m_joinedDropped.push_back(false);
    m_joinedText.push_back(std::nullopt);
    m_effectiveText << segment.text;
    const int first = std::max(0, added - window);
    if (segment.source == AudioSource::system) {
        for (int i = first; i < added; ++i) {
            if (m_segments[i].source != AudioSource::mic || m_pairDropped[size_t(i)])
                continue;
            ++m_comparisons;
            apply(i, added);
            if (!m_pairDropped[size_t(i)] && EchoSuppression::overlaps(m_segments[i], segment))
                foldJoinedVerdict(i);
        }
        return;
    }
    for (int i = first; i < added; ++i) {
        if (m_segments[i].source != AudioSource::system)
            continue;
        ++m_comparisons;
        if (apply(added, i))
            return;
    }
    foldJoinedVerdict(added);
}

bool IncrementalEchoSuppression::apply(int micIndex, int systemIndex)
{
    if (!EchoSuppression::overlaps(m_segments[micIndex], m_segments[systemIndex]))
        return false;
    const auto verdict = EchoSuppression::pairVerdict(m_effectiveText[micIndex], m_effectiveText[systemIndex]);
    if (const auto* trimmed = std::get_if<EchoSuppression::Trimmed>(&verdict)) {
        m_effectiveText[micIndex] = trimmed->text;
        return false;
    }
    if (std::holds_alternative<EchoSuppression::Keep>(verdict))
        return false;
    m_pairDropped[size_t(micIndex)] = true;
    recordPair(m_effectiveText[micIndex], m_effectiveText[systemIndex]);
    return true;
}

void IncrementalEchoSuppression::foldJoinedVerdict(int micIndex)
{
    // Looks ahead as well, so a system segment that arrived after its echo still joins the decision.
    const int last = std::min(micIndex + window, int(m_segments.size()) - 1);
    QList<TranscriptSegment> overlapping;
    for (int i = std::max(0, micIndex - window); i <= last; ++i)
        if (m_segments[i].source == AudioSource::system
            && EchoSuppression::overlaps(m_segments[micIndex], m_segments[i]))
            overlapping << m_segments[i];
    const auto m = size_t(micIndex);
    if (overlapping.size() < 2) {
        m_joinedDropped[m] = false;
        m_joinedText[m].reset();
        return;
    }
    ++m_comparisons;
    const QStringList texts = EchoSuppression::startOrderedTexts(overlapping);
    const auto verdict = EchoSuppression::joinedVerdict(m_effectiveText[micIndex], texts);
    if (const auto* trimmed = std::get_if<EchoSuppression::Trimmed>(&verdict)) {
        m_joinedDropped[m] = false;
        m_joinedText[m] = trimmed->text;
    } else if (std::holds_alternative<EchoSuppression::Drop>(verdict)) {
        if (!m_joinedDropped[m])
            recordPair(m_effectiveText[micIndex], texts.join(QLatin1Char(' ')));
        m_joinedDropped[m] = true;
        m_joinedText[m].reset();
    } else {
        m_joinedDropped[m] = false;
        m_joinedText[m].reset();
    }
}

void IncrementalEchoSuppression::recordPair(const QString& micText, const QString& sysText)
{
    if (m_forensicsRecorded >= forensicsCap)
        return;
    ++m_forensicsRecorded;
    m_newForensics.push_back({micText, sysText});
}

void IncrementalEchoSuppression::rebuildSuppressed()
{
    QList<TranscriptSegment> out;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const auto index = size_t(i);
        if (m_pairDropped[index] || m_joinedDropped[index])
            continue;
        out << EchoSuppression::withText(m_segments[i], m_joinedText[index].value_or(m_effectiveText[i]));
    }
    m_suppressed = out;
}

std::vector<IncrementalEchoSuppression::EchoPair> IncrementalEchoSuppression::takeNewForensics()
{
    return std::exchange(m_newForensics, {});
}

} // namespace tollvane
