#include <gtest/gtest.h>
#include "testing/TestEnv.h"
TEST(ComposerViewsPlaceholder, Builds) {}
