#include "graph/VaultGraph.h"

#include "graph/GraphID.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>

namespace tollvane {

namespace {

// Words by number in blocks that never move: block b holds 2^b words, so a reader needs no lock, only the block's
// pointer, published after its words are written. Numbers reach readers with the edges that carry them.
class GraphWords {
public:
    quint32 number(const QString& text)
    {
        if (text.isEmpty())
            return 0;
        std::lock_guard lock(m_mutex);
        if (const auto it = m_numbers.constFind(text); it != m_numbers.constEnd())
            return *it;
        const quint32 n = m_count + 1;
        const auto [block, at] = place(n);
        if (!m_blocks[block].load(std::memory_order_relaxed))
            m_blocks[block].store(new QString[std::size_t(1) << block], std::memory_order_release);
        m_blocks[block].load(std::memory_order_relaxed)[at] = text;
        m_numbers.insert(text, n);
        m_count = n;
        return n;
    }
    const QString& text(quint32 n) const
    {
        static const QString empty;
        if (n == 0)
            return empty;
        const auto [block, at] = place(n);
        return m_blocks[block].load(std::memory_order_acquire)[at];
    }

private:
    static std::pair<unsigned, quint32> place(quint32 n)
    {
        const unsigned block = unsigned(std::bit_width(n)) - 1;
        return {block, n - (quint32(1) << block)};
    }
    std::mutex m_mutex;
    QHash<QString, quint32> m_numbers;
    quint32 m_count = 0;
    std::array<std::atomic<QString*>, 32> m_blocks {};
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

const QString& GraphWord::text() const
{
    return graphWords().text(m_id);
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
