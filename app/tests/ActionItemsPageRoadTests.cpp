#include <gtest/gtest.h>
TEST(ActionItemsPageRoadPlaceholder, Builds) { }
