// Where the bridge file systems lie in an imported disc: the head and tail
// windows, and the Area TOC file lengths a disc's Master TOC states, taken from
// the head regions of an imported kit image and from hand-made region lists.
#include <gtest/gtest.h>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "layout_support.hpp"
#include "sacd_core/layout/bridge_windows.hpp"
#include "sacd_core/image/read.hpp"

namespace bridge_windows_test {

namespace {

namespace tr = sacd_core::fs::transform;
namespace read = sacd_core::read;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;

constexpr std::uint64_t S = kit::kSector;

// The temporary directory ends with this call, so the returned disc outlives its source image.
// Callers here use just the master regions, which are already in memory, and must not read
// source_iso.
read::Disc import(const kit::Bytes& bytes) {
  kit::TempDir dir;
  return layout_test::import_bytes(bytes, dir / "i.iso");
}

TEST(TocLengths, FromTheMasterTocOfAnImportedKitDisc) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel = kit::AreaSpec{};
  spec.multichannel->channel_count = 6;
  spec.multichannel->pad_sectors = 3;
  kit::Image img = kit::build(spec);
  const std::uint64_t stereo = img.layout.area(false).block.toc_length * S;
  const std::uint64_t multi = img.layout.area(true).block.toc_length * S;
  // With equal lengths a mix-up of the two areas would pass unnoticed, so the test stops here if
  // the kit ever makes them the same.
  ASSERT_NE(stereo, multi);

  const auto plain = tr::toc_lengths_from_disc(import(img.bytes).master);
  EXPECT_EQ(plain.two_channel, stereo);
  EXPECT_EQ(plain.multichannel, multi);
  EXPECT_EQ(plain.two_channel_b, std::nullopt);
  EXPECT_EQ(plain.multichannel_b, std::nullopt);

  // The B-copy sizes of Disc_Info_2 (bytes 316 and 318 of the sector).
  kit::patch(img.bytes, 510 * S + 316, kit::be16(3));
  // The two bytes differ so that a swapped byte order would show: 0x0102 is 258 sectors, while the
  // reverse would be 513.
  kit::patch(img.bytes, 510 * S + 318, kit::be16(0x0102));
  const auto with_b = tr::toc_lengths_from_disc(import(img.bytes).master);
  EXPECT_EQ(with_b.two_channel_b, 3 * S);
  EXPECT_EQ(with_b.multichannel_b, 0x0102 * S);
  EXPECT_EQ(with_b.two_channel, stereo);
  EXPECT_EQ(with_b.get(sacd_core::fs::sites::TocFile::MultichannelB), 0x0102 * S);

  // Without a Master TOC at sector 510 nothing is stated.
  kit::patch(img.bytes, 510 * S, std::string_view("SACDMTOX"));
  // The sizes patched above are still in the sector. With its signature broken, though, the sector
  // no longer counts as a Master TOC, so none of them may be reported.
  const auto none = tr::toc_lengths_from_disc(import(img.bytes).master);
  EXPECT_EQ(none.two_channel, std::nullopt);
  EXPECT_EQ(none.multichannel, std::nullopt);
}

TEST(TocLengths, OnlyATypedMasterTocStartingAtSector510Counts) {
  sacd_core::master_toc::MasterToc m;
  m.area_1_toc_size = 5;
  m.area_2_toc_size = 0;  // a zero field states no length
  m.disc_info_2.area_2_toc_b_size = 7;
  // The first value comes from area_1_toc_size and the last from area_2_toc_b_size. The two in
  // between are empty because one field is set to zero and the other is left at its default.
  const tr::TocLengths want{5 * S, std::nullopt, std::nullopt, 7 * S};
  const Region pre = OpaqueRegion{OpaqueKind::PreMaster, 0, 510 * S};
  struct Case {
    std::string name;
    std::vector<Region> master;
    bool found;
  };
  // The record counts only if the lengths of the regions before it add up to exactly sector 510.
  // In the second case that is 200 + 300 + 10, with the middle part held as bytes and so without
  // an offset of its own. One byte too many means that the running sum goes from 0 to 510 * S + 1
  // and never equals 510 * S.
  const std::vector<Case> cases = {
      {"PreMaster then the record", {pre, m}, true},
      {"regions of other shapes summing to sector 510",
       {OpaqueRegion{OpaqueKind::PreMaster, 0, 200 * S}, read::BytesRegion{OpaqueKind::PreMaster,
                                                                         std::vector<std::uint8_t>(300 * S)},
        OpaqueRegion{OpaqueKind::PreMaster, 500 * S, 10 * S}, m},
       true},
      {"the record at sector 510 is opaque", {pre, OpaqueRegion{OpaqueKind::MasterToc, 510 * S, S}, m}, false},
      {"the running offset passes sector 510", {OpaqueRegion{OpaqueKind::PreMaster, 0, 510 * S + 1}, m}, false},
      {"the list ends at sector 510", {pre}, false},
      {"a typed record elsewhere", {m, pre}, false},
      {"no regions", {}, false},
  };
  for (const auto& c : cases) {
    const auto got = tr::toc_lengths_from_disc(c.master);
    const tr::TocLengths expect = c.found ? want : tr::TocLengths{};
    EXPECT_EQ(got.two_channel, expect.two_channel) << c.name;
    EXPECT_EQ(got.two_channel_b, expect.two_channel_b) << c.name;
    EXPECT_EQ(got.multichannel, expect.multichannel) << c.name;
    EXPECT_EQ(got.multichannel_b, expect.multichannel_b) << c.name;
  }
}

// Each refusal below is compared as whole text, so a change to this prefix in the library must be
// made here too.
const std::string U = "unrecognised file-system layout (refusing to guess): ";

TEST(BridgeTransform, HeadAndTailWindows) {
  const std::vector<Region> head = {OpaqueRegion{OpaqueKind::PreMaster, 0, 510 * 2048},
                                    OpaqueRegion{OpaqueKind::MasterToc, 510 * 2048, 2048}};
  EXPECT_EQ(*tr::head_region(head), (tr::Window{0, 510 * 2048}));
  EXPECT_EQ(tr::head_region({}).error().display(), U + "3c: disc has no master regions");
  // Only the first master region is looked at, so a list that starts with the Master TOC is
  // refused.
  EXPECT_EQ(tr::head_region({head[1]}).error().display(), U + "3c: master[0] is not an opaque PreMaster region");
  EXPECT_EQ(tr::head_region({OpaqueRegion{OpaqueKind::PreMaster, 2048, 10}}).error().display(),
            U + "3c: head PreMaster region starts at byte 2048 not 0");
  // The window takes over the region's offset and length unchanged.
  EXPECT_EQ(*tr::tail_region(Region{OpaqueRegion{OpaqueKind::Tail, 904 * 2048, 30 * 2048}}),
            (tr::Window{904 * 2048, 30 * 2048}));
  EXPECT_EQ(tr::tail_region(std::nullopt).error().display(), U + "3c: disc has no tail region - nothing to transform");
  // Being opaque is not enough, since the region's kind must be Tail as well.
  EXPECT_EQ(tr::tail_region(Region{OpaqueRegion{OpaqueKind::Audio, 0, 2048}}).error().display(),
            U + "3c: tail region is not an opaque Tail");
}

}  // namespace

}  // namespace bridge_windows_test
