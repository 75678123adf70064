// Rows for the test of the test main (tests/main/check_test_main.py), which
// runs them one set at a time; disabled, so no ordinary run includes them.
#include <gtest/gtest.h>

TEST(DISABLED_TestMainRows, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(DISABLED_TestMainRows, SkipsWithReason) { GTEST_SKIP() << "asked to skip"; }

TEST(DISABLED_TestMainRows, SkipsWithoutReason) { GTEST_SKIP(); }

TEST(DISABLED_TestMainRows, Fails) { ADD_FAILURE() << "asked to fail"; }

// A suite whose set-up skips it, with a reason and without one. (The
// GoogleTest of Debian 12 still runs the tests of such a suite; later ones
// skip them.)
class DISABLED_TestMainSuiteSkips : public testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_SKIP() << "the suite's set-up asked to skip"; }
};
TEST_F(DISABLED_TestMainSuiteSkips, First) { EXPECT_EQ(2 + 2, 4); }
TEST_F(DISABLED_TestMainSuiteSkips, Second) { EXPECT_EQ(2 * 2, 4); }

class DISABLED_TestMainSuiteSkipsMute : public testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_SKIP(); }
};
TEST_F(DISABLED_TestMainSuiteSkipsMute, Only) { EXPECT_EQ(2 + 2, 4); }
