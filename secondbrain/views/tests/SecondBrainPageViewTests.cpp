#include "secondbrain/views/SecondBrainPageView.h"

#include <gtest/gtest.h>

namespace tollvane {
namespace {

TEST(SecondBrainPageViewTest, Placeholder) { }

} // namespace
} // namespace tollvane
