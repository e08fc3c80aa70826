#include "search/SemanticLookup.h"

#include <QFloat16>
#include <cstring>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

std::vector<quint16> halves(const std::vector<float>& v)
{
    std::vector<quint16> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const qfloat16 h(v[i]);
        std::memcpy(&out[i], &h, 2);
    }
    return out;
}

TEST(SemanticLookup, RanksRowsByDotProductBestFirstKeepingRowOrderOnTies)
{
    SemanticLookup lookup(3);
    lookup.add(halves({1, 0, 0}));
    lookup.add(halves({0, 1, 0}));
    lookup.add(halves({0.5f, 0.5f})); // padded with a zero
    lookup.add(halves({0, 1, 0, 9})); // the extra component is cut
    const std::vector<float> query {0, 1, 0};
    const auto top = lookup.top(query, 3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0], std::make_pair(1, 1.0f));
    EXPECT_EQ(top[1], std::make_pair(3, 1.0f));
    EXPECT_EQ(top[2], std::make_pair(2, 0.5f));
    EXPECT_EQ(lookup.top(query, 10).size(), 4u);
    EXPECT_TRUE(lookup.top(query, 0).empty());
}

} // namespace
