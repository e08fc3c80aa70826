#include "platform/http/HttpLineReader.h"

namespace tollvane {

QList<QByteArray> HttpLineReader::feed(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    for (const char c : bytes) {
        if (m_afterCR) {
            m_afterCR = false;
            if (c == '\n')
                continue; // the LF of a CR LF pair
        }
        if (c == '\n' || c == '\r') {
            lines.append(m_pending);
            m_pending.clear();
            m_afterCR = c == '\r';
            continue;
        }
        m_pending.append(c);
    }
    return lines;
}

QList<QByteArray> HttpLineReader::finish()
{
    QList<QByteArray> lines;
    if (!m_pending.isEmpty())
        lines.append(m_pending);
    m_pending.clear();
    m_afterCR = false;
    return lines;
}

} // namespace tollvane
