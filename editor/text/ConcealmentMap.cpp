#include "editor/text/ConcealmentMap.h"

#include <algorithm>

namespace tollvane {

void ConcealmentMap::addConcealed(int start, int length)
{
    if (length <= 0)
        return;
    if (!m_spans.empty()) {
        Span& last = m_spans.back();
        if (start == last.start + last.length) {
            last.length += length;
            return;
        }
    }
    m_spans.push_back({start, length, concealedCount()});
}

bool ConcealmentMap::isConcealed(int source) const
{
    auto it = std::upper_bound(
        m_spans.begin(), m_spans.end(), source, [](int s, const Span& span) { return s < span.start; });
    if (it == m_spans.begin())
        return false;
    --it;
    return source < it->start + it->length;
}

int ConcealmentMap::toDisplay(int source) const
{
    source = std::clamp(source, 0, m_sourceLength);
    // The last span that starts before `source`.
    auto it = std::lower_bound(
        m_spans.begin(), m_spans.end(), source, [](const Span& span, int s) { return span.start < s; });
    if (it == m_spans.begin())
        return source;
    --it;
    const int hidden = it->before + std::min(it->length, source - it->start);
    return source - hidden;
}

int ConcealmentMap::toSource(int display, Affinity affinity) const
{
    display = std::clamp(display, 0, displayLength());
    // Display position d is source position d + (concealed before it); spans at the position add a choice.
    // The first span whose display start (start - before) is >= display, or the position after all spans.
    auto it = std::lower_bound(
        m_spans.begin(), m_spans.end(), display, [](const Span& span, int d) { return span.start - span.before < d; });
    const int hiddenBefore = it == m_spans.begin() ? 0 : (it - 1)->before + (it - 1)->length;
    const int upstream = display + hiddenBefore;
    if (affinity == Affinity::upstream || it == m_spans.end() || it->start - it->before != display)
        return upstream;
    return it->start + it->length; // past the concealed characters that stand at this position
}

} // namespace tollvane
