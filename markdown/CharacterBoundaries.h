#pragma once
#include <QStringView>
#include <vector>

namespace tollvane {

// The character (extended grapheme cluster) boundaries of one line, so that scanners that move "one
// character" at a time never split a cluster. A line of units below U+0300 has a boundary at every offset
// and costs nothing; other lines are measured once with the platform's boundary finder.
class CharacterBoundaries {
public:
    explicit CharacterBoundaries(QStringView line);

    bool isBoundary(qsizetype pos) const
    {
        if (m_simple || pos <= 0 || pos >= m_size)
            return true;
        return m_boundary[size_t(pos)] != 0;
    }
    // The next boundary after `pos` (at most the line's end).
    qsizetype next(qsizetype pos) const
    {
        if (pos >= m_size)
            return m_size;
        ++pos;
        if (!m_simple)
            while (pos < m_size && !m_boundary[size_t(pos)])
                ++pos;
        return pos;
    }
    // Whether the character at `pos` is exactly the one unit `c` (not the start of a longer cluster).
    bool isChar(QStringView line, qsizetype pos, char16_t c) const
    {
        return pos >= 0 && pos < m_size && line[pos].unicode() == c && isBoundary(pos) && isBoundary(pos + 1);
    }
    bool isSimple() const { return m_simple; }

private:
    qsizetype m_size = 0;
    bool m_simple = true;
    std::vector<unsigned char> m_boundary;
};

} // namespace tollvane
