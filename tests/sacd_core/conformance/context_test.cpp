// The context's two sector readers and the texts of their failures.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kit/files.hpp"
#include "sacd_core/conformance/copy_compare.hpp"

namespace context_test {

namespace {

using fixture::io;
using fixture::na;

constexpr std::uint64_t S = kit::kSector;
// With 2048-byte sectors 2^53 * 2^11 is 2^64, one more than a 64-bit offset can hold; this is the
// smallest LSN that overflows.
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
  // The read counts show where each failure happens. A read past the end reaches the observer
  // before it fails, giving 2; an overflowing LSN is turned down before its read, so only sector
  // 510 is seen. The last row asks for sectors out of order, and they must come back in the order
  // asked.
  const Row rows[] = {
      {"no path", {510}, false, false, na(), 0},
      {"removed file", {510}, true, true, io("open failed: NotFound"), 0},
      {"a sector just past the end", {510, end}, true, false, io("read failed: UnexpectedEof"), 2},
      {"LSN 2^53", {510, kOverflowLsn}, true, false, io("sector offset overflow"), 1},
      {"the last sector and the first", {end - 1, 0}, true, false, std::nullopt, 2},
  };
  for (const auto& r : rows) {
    auto m = fixture::imaged(img.bytes);
    // The file goes only once the parsed disc is in hand, so the open is what fails.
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
    // Attempts are counted, so the removed file still gives 1, and a list of two sectors shares
    // one open.
    EXPECT_EQ(ctx.opens(), r.with_path ? 1U : 0U) << r.name << ": sectors opens the image once";
  }
}

TEST(Context, TryReadSectorOpensAfreshEachTime) {
  const kit::Image img = kit::build(kit::sample_disc());
  auto m = fixture::imaged(img.bytes);
  fixture::ReadLog log;
  const fixture::ConformanceCtx ctx(m.disc, m.path, {}, log.observer());
  auto s = ctx.try_read_sector(510);
  // The outer level is empty when the context has no image path; the inner one holds the sector or
  // the text of the failure.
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
  // Sector 510, the one past the end and the overflowing LSN make three; the last opened the image
  // although it read nothing.
  EXPECT_EQ(ctx.opens(), 3U);

  // A handle kept from the earlier calls could still read the file on some platforms; a fresh open
  // finds it gone.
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
  // An observer that returns false refuses the read, so the call fails though sector 510 is
  // present on disk.
  const fixture::ConformanceCtx ctx(m.disc, m.path, {}, [](std::uint64_t, std::size_t) { return false; });
  const std::uint64_t lsns[] = {510};
  EXPECT_EQ(ctx.sectors(lsns).error(), io("read failed: Other"));
}


// Sectors laid over the image: every reader of the context (and a reader
// that opens the image itself with the context's overlay) sees them, checks
// judge them, and the file is never touched.
TEST(Context, AnOverlaysSectorsAreReadOverTheImage) {
  const kit::Image img = kit::build(kit::sample_disc());
  auto m = fixture::imaged(img.bytes);
  const std::string on_disk = kit::read_file(m.path);
  // The sample disc has two text channels: Master_Text channel 3 (LSN 513)
  // is unused and must hold nothing after its signature.
  kit::Bytes unused(img.bytes.begin() + 513 * S, img.bytes.begin() + 514 * S);
  // The signature at the start is left as it is, so the change touches only bytes that must be
  // zero.
  unused[100] = 0x41;
  auto overlay = std::make_shared<sacd_core::file::SectorOverlay>();
  ASSERT_TRUE(overlay->lay(513, unused));
  EXPECT_FALSE(overlay->lay(kOverflowLsn, unused)) << "a sector past any 64-bit offset";
  EXPECT_EQ(overlay->sectors(), 1U);

  // Both contexts share a disc parsed from the unchanged image, so a different outcome can come
  // only from the sectors they read.
  const fixture::ConformanceCtx plain(m.disc, m.path);
  const fixture::ConformanceCtx laid(m.disc, m.path, {}, {}, overlay);
  const std::uint64_t lsns[] = {512, 513, 514};
  const auto got = laid.sectors(lsns);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  const auto sector_of = [&](std::uint64_t lsn) {
    return kit::Bytes(img.bytes.begin() + static_cast<std::ptrdiff_t>(lsn * S),
                      img.bytes.begin() + static_cast<std::ptrdiff_t>((lsn + 1) * S));
  };
  EXPECT_EQ((*got)[0], sector_of(512));
  EXPECT_EQ((*got)[1], unused);
  EXPECT_EQ((*got)[2], sector_of(514));

  // Reads that start or end inside the laid sector, exact and partial.
  auto file = laid.open_image();
  ASSERT_TRUE(file && *file);
  kit::Bytes straddle(200);
  // Starting 2000 bytes into a 2048-byte sector, the 200 bytes take 48 from the laid sector and
  // 152 from sector 514 in the image.
  ASSERT_TRUE((*file)->seek(513 * S + 2000));
  ASSERT_TRUE((*file)->read_exact(straddle));
  EXPECT_EQ(kit::Bytes(straddle.begin(), straddle.begin() + 48), kit::Bytes(unused.begin() + 2000, unused.end()));
  const kit::Bytes next = sector_of(514);
  EXPECT_EQ(kit::Bytes(straddle.begin() + 48, straddle.end()), kit::Bytes(next.begin(), next.begin() + 152));
  // Byte 90 plus index 10 is the changed byte 100. read_some may return less than asked, so at
  // least 11 bytes must have come before some[10] means anything.
  ASSERT_TRUE((*file)->seek(513 * S + 90));
  kit::Bytes some(20);
  const auto n = (*file)->read_some(some);
  ASSERT_TRUE(n.has_value());
  ASSERT_GT(*n, 10U);
  EXPECT_EQ(some[10], 0x41);

  const auto outcome_of = [](const fixture::ConformanceCtx& ctx, std::string_view id) {
    for (const auto& e : sacd_core::conformance::registry::REGISTRY)
      if (e.id.text() == id) return e.check(ctx);
    // The fatal gtest macros return void and cannot be used in a lambda that returns an outcome,
    // so the failure is recorded here and the value below only completes the return.
    ADD_FAILURE() << id << " is not registered";
    return fixture::CheckOutcome::pass();
  };
  EXPECT_EQ(outcome_of(plain, "master_text.unused_channel_all_zero_except_sig"), fixture::pass());
  EXPECT_EQ(
      outcome_of(laid, "master_text.unused_channel_all_zero_except_sig"),
      fixture::fail("unused Master_Text channel 3 (> N_Text_Channels = 2) has non-zero bytes after its signature"));

  // The copies of an Area TOC's opaque members are compared on the laid bytes
  // too: a different list in TOC-2 is a difference.
  const auto& area = m.disc.areas.at(0);
  const sacd_core::read::OpaqueRegion* list = nullptr;
  // Takes the first opaque region whose kind has a member name. list points into m.disc, so the
  // disc must outlive its use.
  for (const auto& r : area.toc_2) {
    const auto* o = r.get_if<sacd_core::read::OpaqueRegion>();
    if (o && !list && !sacd_core::conformance::member_kind_name(o->kind).empty()) list = o;
  }
  ASSERT_NE(list, nullptr);
  // offset is a byte position in the image: dividing by S gives the sector, and the remainder
  // gives the place in it.
  kit::Bytes toc2_list = sector_of(list->offset / S);
  // Flipping all eight bits makes the byte differ whatever it held.
  toc2_list[list->offset % S] ^= 0xFF;
  auto differing = std::make_shared<sacd_core::file::SectorOverlay>();
  ASSERT_TRUE(differing->lay(list->offset / S, toc2_list));
  using sacd_core::conformance::OpaqueVerdict;
  using sacd_core::conformance::toc_a_opaque_verdict;
  // Without the overlay the same call agrees, so the difference in the next line comes from the
  // laid sector.
  EXPECT_EQ(toc_a_opaque_verdict(area, m.path).kind, OpaqueVerdict::Kind::Agree);
  EXPECT_EQ(toc_a_opaque_verdict(area, m.path, {}, differing).kind, OpaqueVerdict::Kind::Differ);
  const fixture::ConformanceCtx copies(m.disc, m.path, {}, {}, differing);
  EXPECT_EQ(outcome_of(copies, "toc_mirror.area_toc_1_eq_2_opaque_lists").tag, fixture::CheckOutcome::Tag::Fail);

  // EXPECT_TRUE on the comparison keeps a failure from printing the whole image.
  EXPECT_TRUE(kit::read_file(m.path) == on_disk) << "an overlay never writes";
}

}  // namespace

}  // namespace context_test
