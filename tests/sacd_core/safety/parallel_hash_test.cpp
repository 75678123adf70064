// FNV-1a 64 off the calling thread gives the values of the plain running
// hash: two streams in one loop, a pipe fed in uneven pieces (one stream or
// two), and many stretches of files at once (alone or in pairs), with their
// progress and the error of the first stretch that fails.
#include <gtest/gtest.h>

#include "safety_support.hpp"
#include "sacd_core/safety/parallel_hash.hpp"

namespace {

using namespace safety_test;
namespace hash = sacd_core::hash;
namespace io = sacd_core::io;

// The span only borrows the string's bytes. A temporary, as in bytes_of("lead"), lives to the end
// of the full expression, so it may be hashed within that statement but never kept in a variable.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(HashPipe, GivesThePlainHashWhateverThePieces) {
  // The 17 odd bytes make the last piece a short one: the 20,497 bytes split into 9999, 9999 and
  // 499, or into five pieces of 4096 and one of 17.
  const std::string data = pattern(5 * 4096 + 17, 3);
  struct Case {
    const char* name;
    std::size_t buffer, buffers, piece;
  };
  // Pieces smaller than, equal to and larger than a buffer; the smallest pool.
  const Case cases[] = {{"pieces of 1000", 4096, 2, 1000}, {"one buffer each", 4096, 3, 4096},
                        {"pieces over several buffers", 4096, 2, 9999}, {"all at once", 1 << 20, 8, data.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hash::HashPipe pipe(c.buffer, c.buffers);
    // The length is cut to what is left, because subspan with a count past the end is undefined.
    for (std::size_t at = 0; at < data.size(); at += c.piece)
      pipe.update(bytes_of(data).subspan(at, std::min(c.piece, data.size() - at)));
    EXPECT_EQ(pipe.value(), hash::fnv1a64(bytes_of(data)));
  }
  // A pipe that was fed nothing must still answer, with the starting value of FNV-1a.
  hash::HashPipe empty;
  EXPECT_EQ(empty.value(), hash::FNV_OFFSET_BASIS);
}

TEST(Fnv1a64, TwoStreamsInOneLoopGiveEachItsOwnHash) {
  const std::string x = pattern(4099, 7);
  const std::string y = pattern(5000, 8);
  struct Case {
    std::size_t x_len, y_len;
  };
  // Equal lengths, either side longer, either side empty.
  const Case cases[] = {{4099, 4099}, {4099, 17}, {3, 5000}, {0, 5000}, {4099, 0}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x_len) + " and " + std::to_string(c.y_len));
    hash::Fnv1a64 a;
    hash::Fnv1a64 b;
    a.update(bytes_of("lead"));  // a state already running
    update_pair(a, bytes_of(x).first(c.x_len), b, bytes_of(y).first(c.y_len));
    // The state of a had already taken in "lead", so its hash covers that prefix too, while b
    // began fresh. A mix-up of the two states would show in either value.
    EXPECT_EQ(a.value(), hash::fnv1a64(bytes_of("lead" + x.substr(0, c.x_len))));
    EXPECT_EQ(b.value(), hash::fnv1a64(bytes_of(y).first(c.y_len)));
  }
}

TEST(HashPipe, TwoStreamsOfUnevenPieces) {
  const std::string x = pattern(3 * 1000 + 1, 5);
  const std::string y = pattern(2 * 1000 + 400, 6);
  hash::HashPipe pipe(1000, 2);
  // The longer stream sets the number of rounds. With 3001 and 2400 bytes the pairs submitted are
  // (1000, 1000), (1000, 1000), (1000, 400) and (1, 0).
  for (std::size_t at = 0; at < x.size(); at += 1000) {
    const auto [first, second] = pipe.next_pair();
    ASSERT_EQ(first.size(), 1000u);
    ASSERT_EQ(second.size(), 1000u);
    const std::size_t n = std::min<std::size_t>(1000, x.size() - at);
    // Once y is used up, y.size() - at would wrap round to a huge unsigned number, hence the test
    // before the subtraction.
    const std::size_t m = at < y.size() ? std::min<std::size_t>(1000, y.size() - at) : 0;
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(at), n, first.begin());
    // In the last round at is 3000, past the 2400 bytes of y. Even a copy of nothing needs a valid
    // iterator, so the start is held at the end of y.
    std::copy_n(y.begin() + static_cast<std::ptrdiff_t>(std::min(at, y.size())), m, second.begin());
    pipe.submit_pair(n, m);
  }
  EXPECT_EQ(pipe.values(), std::make_pair(hash::fnv1a64(bytes_of(x)), hash::fnv1a64(bytes_of(y))));
}

TEST(HashPipe, BuffersFilledInPlace) {
  const std::string data = pattern(3 * 1000 + 1, 5);
  hash::HashPipe pipe(1000, 2);
  for (std::size_t at = 0; at < data.size(); at += 1000) {
    const auto into = pipe.next();
    ASSERT_EQ(into.size(), 1000u);
    const std::size_t n = std::min<std::size_t>(1000, data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
    // Only the first n bytes count: the fourth buffer holds one new byte, and whatever else lies
    // in it must not reach the hash.
    pipe.submit(n);
  }
  EXPECT_EQ(pipe.value(), hash::fnv1a64(bytes_of(data)));
}

TEST(HashRangesParallel, ValuesProgressAndTheFirstFailure) {
  kit::TempDir dir;
  const std::string a = pattern(3 * 1'048'576 + 5, 1);
  const std::string b = pattern(70'000, 2);
  kit::write_file(dir / "a", a);
  kit::write_file(dir / "b", b);
  auto fa = io::open_existing(dir / "a", false);
  auto fb = io::open_existing(dir / "b", false);
  ASSERT_TRUE(fa && fb);
  // The whole of a, an empty stretch, one at an odd offset, and one that overlaps the first and is
  // a byte longer than 1 MiB.
  const std::vector<hash::FileRange> ranges = {
      {&*fa, 0, a.size()}, {&*fb, 100, 0}, {&*fb, 7, 60'000}, {&*fa, 1'048'576, 1'048'577}};
  for (const std::size_t threads : {1u, 3u, 0u}) {
    SCOPED_TRACE(threads);
    std::vector<std::uint64_t> seen;
    // The callback appends without a lock, so the test relies on progress calls that never
    // overlap, whatever the thread count.
    auto got = hash::hash_ranges_parallel(ranges, threads, [&](std::uint64_t n) { seen.push_back(n); });
    ASSERT_TRUE(got);
    std::vector<std::uint64_t> want;
    std::uint64_t all = 0;
    for (const auto& r : ranges) {
      // The file is told by its address, which holds as long as fa and fb stay where they are.
      const std::string& s = r.file == &*fa ? a : b;
      want.push_back(hash::fnv1a64(bytes_of(s).subspan(r.offset, r.len)));
      all += r.len;
    }
    EXPECT_EQ(*got, want);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Progress is a running total over all stretches, not a count for each: the last call must
    // report 3,145,733 + 0 + 60,000 + 1,048,577 = 4,254,310.
    EXPECT_EQ(seen.back(), all);
  }

  // Two stretches past the end of b: the first of them in the list is named.
  const std::vector<hash::FileRange> failing = {
      {&*fa, 0, 10}, {&*fb, b.size() - 10, 11}, {&*fa, a.size() - 1, 2}};
  auto got = hash::hash_ranges_parallel(failing, 0, {});
  ASSERT_FALSE(got);
  // Stretch 1 starts at 69,990 and asks for 11 bytes, one more than b's 70,000 allow.
  EXPECT_EQ(got.error().range, 1u);
  EXPECT_TRUE(got.error().end_of_file);

  // Armed only now, since the calls above need their reads to work. The stretch below lies well
  // inside b, so the armed error alone can make it fail.
  io::fault::Scoped armed({io::fault::Step::Read, EIO, 0, 0});
  auto refused = hash::hash_ranges_parallel(std::vector<hash::FileRange>{{&*fb, 0, 100}}, 0, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error, std::error_code(EIO, std::generic_category()));
  EXPECT_FALSE(refused.error().end_of_file);
}

TEST(HashRangePairsParallel, EachPairOnOneThreadAndTheFirstFailure) {
  kit::TempDir dir;
  const std::string a = pattern(2 * 1'048'576 + 9, 3);
  const std::string b = pattern(1'048'576 + 300, 4);
  kit::write_file(dir / "a", a);
  kit::write_file(dir / "b", b);
  auto fa = io::open_existing(dir / "a", false);
  auto fb = io::open_existing(dir / "b", false);
  ASSERT_TRUE(fa && fb);
  using Pair = std::pair<hash::FileRange, hash::FileRange>;
  // Equal halves, a longer second half, a second half with no file, an empty pair.
  const std::vector<Pair> pairs = {{{&*fa, 0, b.size()}, {&*fb, 0, b.size()}},
                                   {{&*fb, 5, 70'000}, {&*fa, 3, 1'048'576 + 2}},
                                   {{&*fa, 11, 1000}, {}},
                                   {{&*fb, 0, 0}, {&*fa, 0, 0}}};
  // This returns a copy of the text, which lives just long enough for the hash taken in the same
  // statement. A range without a file would fall through to b, so callers check for that first.
  auto text = [&](const hash::FileRange& r) { return r.file == &*fa ? a : b; };
  for (const std::size_t threads : {1u, 0u}) {
    SCOPED_TRACE(threads);
    std::vector<std::uint64_t> seen;
    auto got = hash::hash_range_pairs_parallel(pairs, threads, [&](std::uint64_t n) { seen.push_back(n); });
    ASSERT_TRUE(got);
    std::uint64_t all = 0;
    // The loop indexes the result by pair, so a wrong size has to stop the test here.
    ASSERT_EQ(got->size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto& [x, y] = pairs[i];
      const auto hx = hash::fnv1a64(bytes_of(text(x)).subspan(x.offset, x.len));
      const auto hy = y.file ? hash::fnv1a64(bytes_of(text(y)).subspan(y.offset, y.len)) : hash::FNV_OFFSET_BASIS;
      EXPECT_EQ((*got)[i], std::make_pair(hx, hy)) << i;
      all += x.len + y.len;
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), all);
  }

  // The second half of pair 1 runs past the end of b; pair 2 fails too.
  const std::vector<Pair> failing = {{{&*fa, 0, 10}, {&*fb, 0, 10}},
                                     {{&*fa, 0, 20}, {&*fb, b.size() - 10, 20}},
                                     {{&*fb, b.size() - 1, 2}, {&*fa, 0, 2}}};
  auto got = hash::hash_range_pairs_parallel(failing, 0, {});
  ASSERT_FALSE(got);
  // The index counts pairs, not halves: the failing half is the fourth in the list, yet the error
  // names pair 1.
  EXPECT_EQ(got.error().range, 1u);
  EXPECT_TRUE(got.error().end_of_file);
}

}  // namespace
