#include "graph/VaultGraph.h"

#include "graph/GraphID.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tollvane {

constinit std::array<std::atomic<graphwords::StoredWord*>, 32> graphwords::storedWords {};

// An edge is its six words: no field of it sets a wider alignment.
static_assert(sizeof(GraphEdge) == 6 * sizeof(GraphWord));

namespace {

// Makes the words: texts in chunks that never move, each as its characters and a closing zero (for readers that
// take them as a C string); equal texts found through an open table of numbers hashed from the stored characters,
// rather than a hash node per word holding a second string.
class GraphWords {
public:
    quint32 number(QStringView text)
    {
        if (text.isEmpty())
            return 0;
        const std::size_t hash = qHash(text);
        std::lock_guard lock(m_mutex);
        if (2 * (std::size_t(m_count) + 1) > m_slots.size())
            grow();
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hash & mask;
        for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            if (graphwords::storedView(m_slots[slot]) == text)
                return m_slots[slot];
        }
        const quint32 n = m_count + 1;
        const auto [block, at] = graphwords::place(n);
        auto& words = graphwords::storedWords[block];
        if (!words.load(std::memory_order_relaxed))
            words.store(new graphwords::StoredWord[std::size_t(1) << block], std::memory_order_release);
        graphwords::StoredWord& stored = words.load(std::memory_order_relaxed)[at];
        const char16_t* chars = store(text);
        std::memcpy(stored.chars, &chars, sizeof chars);
        stored.size = quint32(text.size());
        m_slots[slot] = n;
        m_count = n;
        return n;
    }

private:
    const char16_t* store(QStringView text)
    {
        const std::size_t need = std::size_t(text.size()) + 1;
        char16_t* at;
        if (need > chunkChars / 8) {
            at = new char16_t[need]; // a long text on its own, leaving the chunk's rest to short ones
            m_blocks.push_back(at);
        } else {
            if (m_left < need) {
                m_free = new char16_t[chunkChars];
                m_left = chunkChars;
                m_blocks.push_back(m_free);
            }
            at = m_free;
            m_free += need;
            m_left -= need;
        }
        std::copy(text.utf16(), text.utf16() + text.size(), at);
        at[need - 1] = 0;
        return at;
    }
    void grow()
    {
        std::vector<quint32> table(std::max<std::size_t>(1024, 2 * m_slots.size()), 0);
        const std::size_t mask = table.size() - 1;
        for (quint32 n = 1; n <= m_count; ++n) {
            std::size_t slot = qHash(graphwords::storedView(n)) & mask;
            while (table[slot] != 0)
                slot = (slot + 1) & mask;
            table[slot] = n;
        }
        m_slots = std::move(table);
    }
    static constexpr std::size_t chunkChars = 32768;
    std::mutex m_mutex;
    std::vector<quint32> m_slots; // at most half full; 0 is a free slot
    // Every block of characters, held where a leak checker looks: the words keep their starts at four-byte
    // alignment, where it does not, and would report the table the program keeps to its end as lost.
    std::vector<const char16_t*> m_blocks;
    char16_t* m_free = nullptr;
    std::size_t m_left = 0;
    quint32 m_count = 0;
};

GraphWords& graphWords()
{
    static GraphWords* words = new GraphWords; // kept to the end: edges in static values may outlive a destructor
    return *words;
}

} // namespace

GraphWord::GraphWord(const QString& text)
    : m_id(graphWords().number(text))
{
}

namespace {

const GraphWord& scoreOne()
{
    static const GraphWord one(QStringLiteral("1"));
    return one;
}

} // namespace

GraphScore::GraphScore(double value)
    : m_text(value == 0 ? GraphWord() : GraphWord(QString::number(value, 'g', QLocale::FloatingPointShortest)))
{
}

// The shortest text reads back as the very double; the score every built edge carries skips the parse.
GraphScore::operator double() const
{
    if (m_text.isEmpty())
        return 0;
    if (m_text == scoreOne())
        return 1;
    return m_text.text().toDouble();
}

bool GraphScore::isNaN() const
{
    return m_text == QLatin1StringView("nan");
}

std::optional<GraphNode> VaultGraph::node(const QString& id) const
{
    for (const GraphNode& n : nodes) {
        if (n.id == id)
            return n;
    }
    return std::nullopt;
}

QList<GraphNode> VaultGraph::neighbors(const QString& id) const
{
    QSet<QString> ids;
    for (const GraphEdge& e : edges) {
        if (e.source == id)
            ids.insert(e.target);
        if (e.target == id)
            ids.insert(e.source);
    }
    QStringList sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end(), GraphID::scalarLess);
    QList<GraphNode> out;
    for (const QString& other : sorted) {
        if (auto n = node(other))
            out << *n;
    }
    return out;
}

} // namespace tollvane
