// Import over a medium whose sectors fail to read: a failed read counts as
// nothing, never as an error.
#include <gtest/gtest.h>

#include <set>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"

using sacd_core::read::OpaqueKind;
using sacd_core::read::OpaqueRegion;

namespace {

constexpr std::uint64_t S = kit::kSector;

// Imports `path` with every read of a sector in `bad` failing.
sacd_core::read::Disc import_failing(const std::filesystem::path& path, std::set<std::uint64_t> bad) {
  // The importer asks this hook about a read by byte offset, and false makes the read fail. The
  // set is copied into the lambda.
  auto d = sacd_core::read::import_iso(path, [bad](std::uint64_t off, std::size_t) { return !bad.contains(off / S); });
  EXPECT_TRUE(d.has_value());
  return d ? *d : sacd_core::read::Disc{};
}

}  // namespace

TEST(ImportFaults, UnreadableSectorInsideATocBlockTurnsTheRestIntoPadding) {
  kit::TempDir dir;
  kit::DiscSpec spec;
  // Gives the intact TOC-2 block a pad as its sixth region, after the Area TOC, two track lists,
  // ISRC list and track text.
  spec.stereo->pad_sectors = 2;
  const kit::Layout l = kit::write(spec, dir / "a.iso");
  const kit::AreaLayout& a = l.areas[0];

  const auto d = import_failing(dir / "a.iso", {a.toc1 + a.block.igl});
  ASSERT_EQ(d.areas.size(), 1U);
  const auto& toc_1 = d.areas[0].toc_1;
  ASSERT_EQ(toc_1.size(), 4U) << "Area TOC, two track lists, then padding";
  const auto* pad = toc_1.back().opaque(OpaqueKind::AreaTocPad);
  ASSERT_NE(pad, nullptr);
  // The padding swallows what follows the unreadable record, including the readable track text,
  // right up to the audio.
  EXPECT_EQ(pad->offset, (a.toc1 + a.block.igl) * S);
  EXPECT_EQ(pad->offset + pad->len, std::uint64_t{a.audio_start} * S);
  EXPECT_EQ(d.areas[0].toc_2.size(), 6U) << "the TOC-2 copy reads normally";
}

TEST(ImportFaults, UnreadableMasterTocOrAreaTocGivesTheWholeFile) {
  kit::TempDir dir;
  const kit::Layout l = kit::write(kit::DiscSpec{}, dir / "a.iso");
  // Without either of these sectors no area can be located, so the import still succeeds but
  // yields one opaque region for the file.
  for (std::uint64_t bad : {std::uint64_t{510}, std::uint64_t{l.areas[0].toc1}}) {
    SCOPED_TRACE(bad);
    const auto d = import_failing(dir / "a.iso", {bad});
    EXPECT_TRUE(d.is_not_an_image());
    EXPECT_EQ(*d.master.at(0).get_if<OpaqueRegion>(), (OpaqueRegion{OpaqueKind::Whole, 0, l.file_size()}));
  }
}

TEST(ImportFaults, TrailingZeroTrimStopsAtAnUnreadableSector) {
  kit::TempDir dir;
  kit::DiscSpec spec;
  spec.stereo->pad_sectors = 6;
  const kit::Layout l = kit::write(spec, dir / "a.iso");
  const kit::AreaLayout& a = l.areas[0];
  // First pad sector of the TOC-2 block, the last block on this disc, whose trailing zeros are
  // trimmed.
  const std::uint64_t pad = a.toc2 + a.block.pad_offset;

  // Of six zero sectors the fifth cannot be read. It is not taken for zero, so four stay as
  // padding and the tail takes the last two.
  const auto d = import_failing(dir / "a.iso", {pad + 4});
  ASSERT_EQ(d.areas.size(), 1U);
  const auto* kept = d.areas[0].toc_2.back().opaque(OpaqueKind::AreaTocPad);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, (OpaqueRegion{OpaqueKind::AreaTocPad, pad * S, 4 * S}));
  ASSERT_TRUE(d.tail.has_value());
  EXPECT_EQ(*d.tail->get_if<OpaqueRegion>(), (OpaqueRegion{OpaqueKind::Tail, (pad + 4) * S, 2 * S}));
}
