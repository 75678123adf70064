// Properties of the file-system describers and of sector naming over random
// and mutated sectors: every description covers the sector exactly once,
// and nothing reads outside its buffer (the tests run under ASan/UBSan).
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "doc_support.hpp"
#include "sacd_core/doc/fs_iso.hpp"
#include "sacd_core/doc/fs_sector.hpp"
#include "sacd_core/doc/fs_udf.hpp"
#include "sacd_core/doc/sector_map.hpp"
#include "sacd_core/fs/fs_support.hpp"

namespace {

using namespace doc_test;
using sacd_core::fs::ByteSource;
namespace desc = sacd_core::fs::desc;

// Random bytes with small values at the places that steer layouts, so the
// walks run long instead of stopping at once.
Sector random_sector(std::mt19937& rng) {
  Sector s(2048);
  for (auto& b : s) b = static_cast<std::uint8_t>(rng());
  if (rng() % 2) {
    for (std::size_t at : {20u, 72u, 76u, 168u, 172u, 264u}) {
      s[at + 1] = static_cast<std::uint8_t>(rng() % 8);
      s[at + 2] = 0;
      s[at + 3] = 0;
    }
  }
  return s;
}

TEST(FsDescribers, PropertyEveryDescriberCoversTheSectorOnce) {
  const std::vector<std::pair<const char*, std::function<TiledFields(desc::Bytes)>>> describers = {
      {"iso pvd", desc::iso_primary_volume_descriptor},
      {"iso terminator", desc::iso_set_terminator},
      {"vsd", desc::volume_structure_descriptor},
      {"pt L", [](desc::Bytes b) { return desc::path_table_records(b, false); }},
      {"pt M", [](desc::Bytes b) { return desc::path_table_records(b, true); }},
      {"dir", desc::directory_records},
      {"udf pvd", desc::primary_volume_descriptor},
      {"avdp", desc::anchor_volume_descriptor_pointer},
      {"vdp", desc::volume_descriptor_pointer},
      {"iuvd", desc::implementation_use_volume_descriptor},
      {"pd", desc::partition_descriptor},
      {"lvd", desc::logical_volume_descriptor},
      {"usd", desc::unallocated_space_descriptor},
      {"td", desc::terminating_descriptor},
      {"lvid", desc::logical_volume_integrity_descriptor},
      {"fsd", desc::file_set_descriptor},
      {"fids", desc::file_identifier_descriptors},
      {"fe", desc::file_entry},
  };
  std::mt19937 rng(4040);
  for (int round = 0; round < 300; ++round) {
    Sector s = random_sector(rng);
    if (round % 3 == 0) {
      // Back-to-back FID heads, and small path table and directory lengths.
      for (std::size_t c = 0; c + 1 < s.size(); c += 4 * (1 + rng() % 16)) {
        s[c] = 1;
        s[c + 1] = 1;
      }
    }
    if (round % 3 == 1) s[0] = static_cast<std::uint8_t>(34 + rng() % 60);
    // Spans shorter than a sector too: nothing is read past them.
    const std::size_t len = round % 4 == 0 ? rng() % 2049 : 2048;
    const desc::Bytes bytes(s.data(), len);
    for (const auto& [what, describe] : describers) {
      SCOPED_TRACE(testing::Message() << what << " round " << round << " length " << len);
      expect_tiles(describe(bytes));
    }
  }
}

// The kit bridge of an SACD image, in memory, and the sectors its
// structures sit in.
struct KitImage {
  Sector bytes;
  std::vector<std::uint32_t> structures;
};

KitImage kit_image() {
  KitImage k;
  const auto img = fs_test::sacd_bridge(40);
  k.bytes.assign(std::size_t{img.spec.image_sectors} * 2048, 0);
  const auto layout = kit::write_bridge(k.bytes, img.spec);
  EXPECT_TRUE(layout.has_value());
  if (!layout) return k;
  for (const auto& [lsn, _] : layout->sectors) k.structures.push_back(lsn);
  return k;
}

TEST(FsDescribers, PropertySeededMutationsOfAKitBridge) {
  const KitImage base = kit_image();
  ASSERT_FALSE(base.structures.empty());
  const std::uint64_t last = base.bytes.size() / 2048 - 1;
  std::mt19937 rng(40);
  for (int round = 0; round < 120; ++round) {
    Sector img = base.bytes;
    const int sectors = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < sectors; ++i) {
      const std::size_t lsn = base.structures[rng() % base.structures.size()];
      std::uint8_t* s = img.data() + lsn * 2048;
      const int flips = 1 + static_cast<int>(rng() % 24);
      for (int f = 0; f < flips; ++f) {
        const std::size_t at = rng() % 3 ? rng() % 512 : rng() % 2048;
        s[at] = rng() % 4 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(rng() % 4);
      }
      if (rng() % 2) {
        unsigned sum = 0;
        for (int b = 0; b < 16; ++b) sum += b == 4 ? 0 : s[b];
        s[4] = static_cast<std::uint8_t>(sum);
      }
    }
    const auto src = ByteSource::memory(img);
    const auto names = sacd_core::fs::sector_map::name_sectors(src, 0, last);
    ASSERT_TRUE(names.has_value()) << round;
    ASSERT_EQ(names->size(), last + 1);
    for (const auto& n : *names) {
      ASSERT_EQ(n.lsn, static_cast<std::uint64_t>(&n - names->data()));
      const desc::Bytes sector(img.data() + n.lsn * 2048, 2048);
      if (auto d = desc::describe_fs_sector(sector, n.name)) {
        SCOPED_TRACE(testing::Message() << "round " << round << " lsn " << n.lsn << " " << n.name);
        expect_tiles(*d);
      }
    }
  }
}

}  // namespace
