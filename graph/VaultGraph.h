#pragma once
#include <QList>
#include <QString>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>

namespace tollvane {

// The numbered words' table as readers see it, here so that reading a word is inlined into the loops that scan
// nodes and edges.
namespace graphwords {

// Where a word's characters start and how many: twelve bytes, the start kept as two halves so that the size sits
// beside it unpadded.
struct StoredWord {
    quint32 chars[2];
    quint32 size;
};

// Words by number in blocks that never move: block b holds 2^b words, so a reader needs no lock, only the block's
// pointer, published after its words are written. Numbers reach readers with the edges that carry them. Set up
// before any code runs and never freed, so reading needs no guard either: words in static values may outlive every
// destructor.
extern constinit std::array<std::atomic<StoredWord*>, 32> storedWords;

inline std::pair<unsigned, quint32> place(quint32 n)
{
    const unsigned block = unsigned(std::bit_width(n)) - 1;
    return {block, n - (quint32(1) << block)};
}

inline QStringView storedView(quint32 n)
{
    const auto [block, at] = place(n);
    const StoredWord& stored = storedWords[block].load(std::memory_order_acquire)[at];
    const char16_t* chars;
    std::memcpy(&chars, stored.chars, sizeof chars);
    return QStringView(chars, qsizetype(stored.size));
}

} // namespace graphwords

// A text the graph repeats: an edge's relation and confidence (a handful of words on hundreds of thousands of
// edges), and the node ids and note paths every edge of a note names again. Each distinct text is kept once for
// the life of the program, and a node or an edge holds its number. A text reads as a QString over the table's own
// characters: made without a copy, and copies of it share them.
class GraphWord {
public:
    GraphWord() = default;
    GraphWord(const QString& text);
    GraphWord(QLatin1StringView text) : GraphWord(QString(text)) {}
    GraphWord(const char* utf8) : GraphWord(QString::fromUtf8(utf8)) {}

    QString text() const
    {
        const QStringView chars = view();
        return chars.isEmpty() ? QString() : QString::fromRawData(chars.data(), chars.size());
    }
    // The characters themselves, for a look without a QString.
    QStringView view() const { return m_id == 0 ? QStringView() : graphwords::storedView(m_id); }
    operator QString() const { return text(); }
    qsizetype size() const { return view().size(); }
    bool isEmpty() const { return m_id == 0; }
    // The word's number in this run's table: the same text, the same number; 0 for the empty word.
    quint32 number() const { return m_id; }

    friend bool operator==(const GraphWord& a, const GraphWord& b) { return a.m_id == b.m_id; }
    friend bool operator==(const GraphWord& a, const QString& b) { return a.view() == QStringView(b); }
    friend bool operator==(const GraphWord& a, QLatin1StringView b) { return a.view() == b; }
    friend bool operator==(const GraphWord& a, const char* b) { return a.text() == QString::fromUtf8(b); }

private:
    quint32 m_id = 0; // 0 is the empty word
};

// An edge's score, kept as the word of its shortest decimal text (empty for zero): four bytes beside the edge's
// words, where a double made every edge eight bytes longer. Reads back as the double it was made from.
class GraphScore {
public:
    GraphScore() = default;
    GraphScore(double value);
    operator double() const;

    friend bool operator==(const GraphScore& a, const GraphScore& b) { return a.m_text == b.m_text && !a.isNaN(); }
    friend bool operator==(const GraphScore& a, double b) { return double(a) == b; }

private:
    bool isNaN() const;
    GraphWord m_text;
};

struct GraphNode {
    GraphWord id;
    QString label;
    GraphWord fileType; // "document", "project", "person", "tag", "notebook"
    GraphWord sourceFile; // vault-relative path of the note that defines the node
    bool operator==(const GraphNode&) const = default;
};

struct GraphEdge {
    GraphWord source;
    GraphWord target;
    GraphWord relation; // "references", "in_project", "mentions", "tagged_with", "filed_in"
    GraphWord confidence;
    GraphScore confidenceScore;
    GraphWord sourceFile;
    bool operator==(const GraphEdge&) const = default;
};

// The knowledge graph of the vault: nodes sorted by id, edges by source, relation and target. A value; the
// lookups scan, the graph keeps no index.
struct VaultGraph {
    QList<GraphNode> nodes;
    QList<GraphEdge> edges;
    bool operator==(const VaultGraph&) const = default;

    std::optional<GraphNode> node(const QString& id) const;
    // The nodes one edge away, either direction, sorted by id; ids without a node are skipped.
    QList<GraphNode> neighbors(const QString& id) const;
};

} // namespace tollvane
