// Rows for the test of the test main (tests/main/check_test_main.py), which
// runs them one set at a time; disabled, so no ordinary run includes them.
#include <gtest/gtest.h>

TEST(DISABLED_TestMainRows, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(DISABLED_TestMainRows, SkipsWithReason) { GTEST_SKIP() << "asked to skip"; }

TEST(DISABLED_TestMainRows, SkipsWithoutReason) { GTEST_SKIP(); }

TEST(DISABLED_TestMainRows, Fails) { ADD_FAILURE() << "asked to fail"; }
