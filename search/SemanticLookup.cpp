#include "search/SemanticLookup.h"

#include <QFloat16>
#include <algorithm>

namespace tollvane {

SemanticLookup::SemanticLookup(int dims)
    : m_dims(std::max(dims, 1))
{
}

void SemanticLookup::add(std::span<const quint16> halfVector)
{
    const std::size_t at = m_values.size();
    m_values.resize(at + std::size_t(m_dims), 0.0f);
    const qsizetype n = qsizetype(std::min<std::size_t>(halfVector.size(), std::size_t(m_dims)));
    qFloatFromFloat16(m_values.data() + at, reinterpret_cast<const qfloat16*>(halfVector.data()), n);
}

std::vector<std::pair<int, float>> SemanticLookup::top(std::span<const float> query, int k) const
{
    const int rows = count();
    const std::size_t d = std::min<std::size_t>(query.size(), std::size_t(m_dims));
    std::vector<std::pair<int, float>> scored(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const float* v = m_values.data() + std::size_t(r) * std::size_t(m_dims);
        // Sixteen lanes so the loop vectorises; the sum's order changes only the last bits.
        float lanes[16] = {};
        std::size_t i = 0;
        for (; i + 16 <= d; i += 16)
            for (int j = 0; j < 16; ++j)
                lanes[j] += v[i + j] * query[i + j];
        float sum = 0;
        for (const float lane : lanes)
            sum += lane;
        for (; i < d; ++i)
            sum += v[i] * query[i];
        scored[std::size_t(r)] = {r, sum};
    }
    const std::size_t keep = std::min<std::size_t>(std::size_t(std::max(k, 0)), scored.size());
    const auto better = [](const std::pair<int, float>& a, const std::pair<int, float>& b) {
        return a.second > b.second || (a.second == b.second && a.first < b.first);
    };
    std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(keep), scored.end(), better);
    scored.resize(keep);
    return scored;
}

} // namespace tollvane
