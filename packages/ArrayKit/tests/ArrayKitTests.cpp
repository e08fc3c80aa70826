#include "packages/ArrayKit/ArrayKit.h"

#include <gtest/gtest.h>

using namespace arraykit;

TEST(ArrayKit, Builds)
{
    Array a = Array::fromVector(std::vector<float> {1, 2, 3}, {3});
    EXPECT_EQ((a + 1.0).toVector<float>(), (std::vector<float> {2, 3, 4}));
}
