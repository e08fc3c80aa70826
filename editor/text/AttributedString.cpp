#include "editor/text/AttributedString.h"

namespace tollvane {

AttributedString::AttributedString(const QString& text, const TextAttributes& attributes)
{
    append(text, attributes);
}

TextAttributes AttributedString::attributes(int index, TextRange* effectiveRange) const
{
    int start = 0;
    for (const auto& run : m_runs) {
        if (index < start + run.length) {
            if (effectiveRange)
                *effectiveRange = {start, run.length};
            return run.attributes;
        }
        start += run.length;
    }
    if (effectiveRange)
        *effectiveRange = {length(), 0};
    return {};
}

void AttributedString::append(const QString& text, const TextAttributes& attributes)
{
    if (text.isEmpty())
        return;
    m_text += text;
    if (!m_runs.empty() && m_runs.back().attributes == attributes)
        m_runs.back().length += int(text.size());
    else
        m_runs.push_back({int(text.size()), attributes});
}

void AttributedString::append(const AttributedString& other)
{
    int start = 0;
    for (const auto& run : other.m_runs) {
        append(other.m_text.mid(start, run.length), run.attributes);
        start += run.length;
    }
}

AttributedString AttributedString::substring(TextRange range) const
{
    range = range.clamped(length());
    AttributedString out;
    int start = 0;
    for (const auto& run : m_runs) {
        const TextRange piece = TextRange(start, run.length).intersection(range);
        if (!piece.isEmpty())
            out.append(m_text.mid(piece.location, piece.length), run.attributes);
        start += run.length;
        if (start >= range.end())
            break;
    }
    return out;
}

bool AttributedString::operator==(const AttributedString& other) const
{
    if (m_text != other.m_text || m_runs.size() != other.m_runs.size())
        return false;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].length != other.m_runs[i].length || m_runs[i].attributes != other.m_runs[i].attributes)
            return false;
    }
    return true;
}

} // namespace tollvane
