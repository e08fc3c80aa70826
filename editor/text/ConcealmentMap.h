#pragma once
#include <vector>

namespace tollvane {

// Which side of a boundary between visible characters a position leans to. A caret at the display boundary
// between two visible characters, with concealed characters between them, stands right after the first
// (upstream) or right before the second (downstream); at a line wrap, upstream is the end of the upper line.
enum class Affinity { upstream, downstream };

// The map between one paragraph's source offsets (all its characters) and its display offsets (the characters
// left once concealed ones are dropped). Offsets are positions between characters, 0 ... length.
class ConcealmentMap {
public:
    ConcealmentMap() = default;
    // Marks source characters start ..< start + length as concealed; spans must come in increasing order.
    void addConcealed(int start, int length);
    void setSourceLength(int length) { m_sourceLength = length; }

    int sourceLength() const { return m_sourceLength; }
    int displayLength() const { return m_sourceLength - concealedCount(); }
    int concealedCount() const { return m_spans.empty() ? 0 : m_spans.back().before + m_spans.back().length; }
    bool isEmpty() const { return m_spans.empty(); }

    bool isConcealed(int source) const;
    // Display position of a source position: source minus the concealed characters before it.
    int toDisplay(int source) const;
    // Source position of a display position. Concealed characters at the display position lie between
    // toSource(d, upstream) and toSource(d, downstream).
    int toSource(int display, Affinity affinity) const;

    struct Span {
        int start;
        int length;
        int before; // concealed characters before this span
    };
    const std::vector<Span>& spans() const { return m_spans; }

private:
    std::vector<Span> m_spans;
    int m_sourceLength = 0;
};

} // namespace tollvane
