// The context's two sector readers and the texts of their failures.
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace context_test {

namespace {

using fixture::io;
using fixture::na;

constexpr std::uint64_t S = kit::kSector;
constexpr std::uint64_t kOverflowLsn = std::uint64_t{1} << 53;

struct Row {
  std::string name;
  std::vector<std::uint64_t> lsns;
  bool with_path;
  bool remove_file;
  std::optional<fixture::CheckOutcome> failure;  // nothing: the sectors come back
  std::size_t reads;                             // what the observer saw
};

TEST(Context, SectorsReadsOrFailsWithTheReaderTexts) {
  const kit::Image img = kit::build(kit::sample_disc());
  const std::uint64_t end = img.bytes.size() / S;
  const Row rows[] = {
      {"no path", {510}, false, false, na(), 0},
      {"removed file", {510}, true, true, io("open failed: NotFound"), 0},
      {"a sector just past the end", {510, end}, true, false, io("read failed: UnexpectedEof"), 2},
      {"LSN 2^53", {510, kOverflowLsn}, true, false, io("sector offset overflow"), 1},
      {"the last sector and the first", {end - 1, 0}, true, false, std::nullopt, 2},
  };
  for (const auto& r : rows) {
    auto m = fixture::imaged(img.bytes);
    if (r.remove_file) std::filesystem::remove(m.path);
    fixture::ReadLog log;
    const fixture::ConformanceCtx ctx(m.disc, r.with_path ? std::optional(m.path) : std::nullopt, {}, log.observer());
    const auto got = ctx.sectors(r.lsns);
    if (r.failure) {
      ASSERT_FALSE(got.has_value()) << r.name;
      EXPECT_EQ(got.error(), *r.failure) << r.name;
    } else {
      ASSERT_TRUE(got.has_value()) << r.name << ": " << got.error().debug();
      ASSERT_EQ(got->size(), r.lsns.size());
      for (std::size_t i = 0; i < r.lsns.size(); ++i) {
        const auto at = img.bytes.begin() + static_cast<std::ptrdiff_t>(r.lsns[i] * S);
        EXPECT_EQ((*got)[i], kit::Bytes(at, at + S)) << r.name << " #" << i;
      }
    }
    EXPECT_EQ(log.reads.size(), r.reads) << r.name;
    EXPECT_EQ(ctx.opens(), r.with_path ? 1U : 0U) << r.name << ": sectors opens the image once";
  }
}

TEST(Context, TryReadSectorOpensAfreshEachTime) {
  const kit::Image img = kit::build(kit::sample_disc());
  auto m = fixture::imaged(img.bytes);
  fixture::ReadLog log;
  const fixture::ConformanceCtx ctx(m.disc, m.path, {}, log.observer());
  auto s = ctx.try_read_sector(510);
  ASSERT_TRUE(s && *s);
  EXPECT_EQ(kit::Bytes((**s).begin(), (**s).begin() + 8), kit::bytes_of("SACDMTOC"));
  auto past = ctx.try_read_sector(img.bytes.size() / S);
  ASSERT_TRUE(past && !*past);
  EXPECT_EQ(past->error(), "read failed: UnexpectedEof");
  const std::size_t reads_before = log.reads.size();
  auto overflow = ctx.try_read_sector(kOverflowLsn);
  ASSERT_TRUE(overflow && !*overflow);
  EXPECT_EQ(overflow->error(), "sector offset overflow");
  EXPECT_EQ(log.reads.size(), reads_before) << "an overflowing LSN is never read";
  EXPECT_EQ(ctx.opens(), 3U);

  std::filesystem::remove(m.path);
  auto gone = ctx.try_read_sector(510);
  ASSERT_TRUE(gone && !*gone);
  EXPECT_EQ(gone->error(), "open failed: NotFound");

  const fixture::ConformanceCtx no_path(m.disc, std::nullopt);
  EXPECT_FALSE(no_path.try_read_sector(510).has_value());
  EXPECT_EQ(no_path.opens(), 0U);
}

TEST(Context, AReadTheMediumRefusesIsReportedAsOther) {
  const kit::Image img = kit::build(kit::sample_disc());
  auto m = fixture::imaged(img.bytes);
  const fixture::ConformanceCtx ctx(m.disc, m.path, {}, [](std::uint64_t, std::size_t) { return false; });
  const std::uint64_t lsns[] = {510};
  EXPECT_EQ(ctx.sectors(lsns).error(), io("read failed: Other"));
}

}  // namespace

}  // namespace context_test
