#include "markdown/CharacterBoundaries.h"

#include <QTextBoundaryFinder>

namespace tollvane {

CharacterBoundaries::CharacterBoundaries(QStringView line)
    : m_size(line.size())
{
    for (QChar c : line) {
        if (c.unicode() >= 0x300) {
            m_simple = false;
            break;
        }
    }
    if (m_simple)
        return;
    m_boundary.assign(size_t(m_size) + 1, 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    m_boundary[0] = 1;
    for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary())
        m_boundary[size_t(p)] = 1;
    m_boundary[size_t(m_size)] = 1;
}

} // namespace tollvane
