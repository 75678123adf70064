// The strict tables are built lazily, exactly once per process, however many
// threads encode at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sacd_core/text/charset_strict.hpp"
#include "sacd_core/text/text.hpp"

using sacd_core::text::CharSet;
namespace strict = sacd_core::charset_strict;

namespace {

const CharSet kDoubleByte[] = {CharSet::RisShiftJis, CharSet::KscKorean, CharSet::GbChinese, CharSet::Big5};

// Runs in a fresh process (the death-test child re-executes the program), so
// no table has been built before it starts. Exit code 0 means all held.
[[noreturn]] void eight_threads_encode_at_once() {
  for (CharSet s : kDoubleByte) {
    if (strict::times_built(s) != 0) std::_Exit(10);
  }
  // Single-byte sets never touch the tables.
  if (!CharSet::Iso8859_1.encode("caf\u00E9", "f")) std::_Exit(11);
  for (CharSet s : kDoubleByte) {
    if (strict::times_built(s) != 0) std::_Exit(12);
  }
  std::atomic<int> ready{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < 8) std::this_thread::yield();
      for (CharSet s : kDoubleByte) {
        // Every double-byte set holds full-width ASCII and U+4E2D; none holds
        // half-width katakana.
        if (!s.encode("ABC \u4E2D", "f") || s.encode("\uFF71", "f")) failed = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  if (failed) std::_Exit(13);
  for (CharSet s : kDoubleByte) {
    if (strict::times_built(s) != 1) std::_Exit(14);
  }
  std::_Exit(0);
}

}  // namespace

TEST(StrictTablesOnce, EightThreadsBuildEachTableExactlyOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(eight_threads_encode_at_once(), testing::ExitedWithCode(0), "");
}
