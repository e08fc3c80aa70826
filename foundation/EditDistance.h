#pragma once
#include <algorithm>
#include <span>
#include <vector>

namespace tollvane {

// Levenshtein distance (insert, delete and substitute cost 1), over two rows.
struct EditDistance {
    template<typename T> static int levenshtein(std::span<const T> a, std::span<const T> b)
    {
        if (a.empty())
            return int(b.size());
        if (b.empty())
            return int(a.size());
        std::vector<int> previous(b.size() + 1);
        std::vector<int> current(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j)
            previous[j] = int(j);
        for (size_t i = 1; i <= a.size(); ++i) {
            current[0] = int(i);
            for (size_t j = 1; j <= b.size(); ++j) {
                const int substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
                current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
            }
            std::swap(previous, current);
        }
        return previous[b.size()];
    }
};

} // namespace tollvane
