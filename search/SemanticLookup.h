#pragma once
#include <QtGlobal>
#include <span>
#include <utility>
#include <vector>

namespace tollvane {

// The stored unit vectors of the semantic index (half floats), widened once, ranked against a query by dot
// product. For a reader of the index; nothing reads it yet. A value; any thread.
class SemanticLookup {
public:
    explicit SemanticLookup(int dims);
    int dims() const { return m_dims; }
    int count() const { return int(m_values.size() / std::size_t(m_dims)); }
    // One row; a shorter vector is padded with zeros, a longer one cut.
    void add(std::span<const quint16> halfVector);
    // The k rows most like the query (row, dot product), best first; equal scores keep row order.
    std::vector<std::pair<int, float>> top(std::span<const float> query, int k) const;

private:
    int m_dims;
    std::vector<float> m_values; // [rows][dims]
};

} // namespace tollvane
