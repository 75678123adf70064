// The main of every test program. GoogleTest's own main ends with 0 when a
// test skipped itself, so ctest would count the skip as a pass: here a run in
// which a test was skipped and none failed ends with SKIPPED_EXIT, which ctest
// shows as a skip (SKIP_RETURN_CODE), and a skip that gives no reason fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// ctest's entries for the test programs name this code their skip
// (tests/cmake/suite_tests.cmake).
constexpr int SKIPPED_EXIT = 77;

// Why `result` was skipped, as GTEST_SKIP() << "…" said; empty without a word.
std::string skip_reason(const testing::TestResult& result) {
  for (int i = 0; i < result.total_part_count(); ++i) {
    const auto& part = result.GetTestPartResult(i);
    if (part.skipped() && part.message() != nullptr && *part.message() != '\0') return part.message();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status != 0) return status;
  const auto& unit = *testing::UnitTest::GetInstance();
  int skipped = 0;
  int unexplained = 0;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const auto& suite = *unit.GetTestSuite(i);
    const std::string suite_why = skip_reason(suite.ad_hoc_test_result());
    if (suite.ad_hoc_test_result().Skipped()) {
      ++skipped;
      if (suite_why.empty()) {
        ++unexplained;
        std::printf("skipped without a reason: %s (its set-up)\n", suite.name());
      } else {
        std::printf("skipped %s (its set-up): %s\n", suite.name(), suite_why.c_str());
      }
    }
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const auto& test = *suite.GetTestInfo(j);
      if (!test.should_run() || !test.result()->Skipped()) continue;
      ++skipped;
      std::string why = skip_reason(*test.result());
      if (why.empty()) why = suite_why;
      if (why.empty()) {
        ++unexplained;
        std::printf("skipped without a reason: %s.%s\n", suite.name(), test.name());
      } else {
        std::printf("skipped %s.%s: %s\n", suite.name(), test.name(), why.c_str());
      }
    }
  }
  std::fflush(stdout);
  if (unexplained > 0) return 1;
  return skipped > 0 ? SKIPPED_EXIT : 0;
}
