// Small pieces of the readers on hand-laid bytes.
#include <gtest/gtest.h>

#include "fs_support.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;
namespace iso = sacd_core::fs::iso9660;
namespace uf = sacd_core::fs::udf_file;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Iso9660Units, FileIdToName) {
  EXPECT_EQ(iso::file_id_to_name(bytes_of("MASTER.TOC;1")), "MASTER.TOC");
  // Just the part after the last semicolon is cut as a version.
  EXPECT_EQ(iso::file_id_to_name(bytes_of("A;B;2")), "A;B");
  EXPECT_EQ(iso::file_id_to_name(bytes_of("readme.")), "readme.");
  EXPECT_EQ(iso::file_id_to_name(bytes_of("caf\xC3\xA9")), "caf\xC3\xA9");
  // 0xFF can never start a UTF-8 sequence, and E2 82 is a three-byte sequence cut short. Each
  // becomes a single U+FFFD, so the cut pair gives one mark, not two. The literals are split
  // because a hex escape would otherwise swallow the following b.
  EXPECT_EQ(iso::file_id_to_name(bytes_of("a\xFF" "b\xE2\x82")), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(Iso9660Units, BlockSizes) {
  for (std::uint32_t ok : {512u, 1024u, 2048u}) EXPECT_TRUE(iso::check_block_size(ok).has_value()) << ok;
  // 1536 lies inside the accepted range but is no power of two, so a plain range check would let
  // it through.
  for (std::uint32_t bad : {256u, 4096u, 1536u, 0u}) EXPECT_FALSE(iso::check_block_size(bad).has_value()) << bad;
}

TEST(Iso9660Units, VolumeIdKeepsAllButTrailingBlanks) {
  std::vector<std::uint8_t> img(18 * 2048, 0);
  img[32768] = 1;
  std::memcpy(&img[32769], "CD001", 5);
  std::memcpy(&img[32768 + 40], " SACD\tX  ", 9);
  // The nine bytes above fill 40 to 48 of the 32-byte field; blanks pad it to byte 71. The leading
  // space and the inner tab must survive trimming.
  std::fill(img.begin() + 32768 + 49, img.begin() + 32768 + 72, ' ');
  // Sets the little-endian half alone. The big-endian copy at 84 stays zero, so parsing must not
  // require the halves to agree.
  put32(img, 32768 + 80, 18);
  img[32768 + 148] = 0x12;  // big-endian M path table
  img[32768 + 151] = 0x34;
  const auto pvd = iso::Pvd::parse(ByteSource::memory(img));
  ASSERT_TRUE(pvd.has_value());
  EXPECT_EQ(pvd->volume_id, " SACD\tX");
  EXPECT_EQ(pvd->volume_space_size, 18u);
  // Read in the wrong byte order this would be 0x34000012.
  EXPECT_EQ(pvd->type_m_path_table, 0x12000034u);
}

// A directory whose records stop mid-block continues at the next block.
TEST(Iso9660Units, ZeroFillSkipsToTheNextBlockAndDirectorySizesAreRecorded) {
  std::vector<std::uint8_t> img(24 * 2048, 0);
  auto record = [&](std::size_t at, std::uint32_t extent, std::uint32_t len, std::uint8_t flags, std::string_view id) {
    // Records have even length: a 5-byte id gives 38, while an even-sized id gains one pad byte.
    const std::size_t l = 33 + id.size() + (id.size() % 2 ? 0 : 1);
    img[at] = static_cast<std::uint8_t>(l);
    put32(img, at + 2, extent);
    put32(img, at + 10, len);
    img[at + 25] = flags;
    img[at + 32] = static_cast<std::uint8_t>(id.size());
    std::memcpy(&img[at + 33], id.data(), id.size());
  };
  const std::size_t d = 20 * 2048;
  // The ids 0 and 1 stand for the directory itself and its parent. The explicit length is needed,
  // since a view built from "\0" alone would be empty.
  record(d, 20, 4096, 2, std::string_view("\0", 1));
  record(d + 34, 20, 4096, 2, std::string_view("\1", 1));
  record(d + 68, 22, 0, 2, "EMPTY");
  // Bytes 106 to 2047 of the first block stay zero, so this record is found just when the walk
  // moves on to the next block.
  record(d + 2048, 23, 100, 0, "B.DAT;1");
  iso::WalkCollections w;
  ASSERT_TRUE(iso::walk_dir(ByteSource::memory(img), 2048, 20, 4096, "", w, 0).has_value());
  EXPECT_EQ(w.files, (std::vector<FsFile>{{"/B.DAT", {{23, 100}}}}));
  EXPECT_EQ(w.dir_sizes, (std::vector<iso::DirSize>{{"/", 4096}, {"/EMPTY", 0}}));
  ASSERT_EQ(w.dir_ids.size(), 2u);
  // Identifiers are kept raw, with ";1" still on, and without the self and parent entries.
  EXPECT_EQ(w.dir_ids[0].file_ids, (std::vector<std::vector<std::uint8_t>>{bytes_of("EMPTY"), bytes_of("B.DAT;1")}));
  EXPECT_TRUE(w.dir_ids[1].file_ids.empty());
  EXPECT_EQ(w.visited, (std::set<std::uint32_t>{20, 22}));
}

std::vector<std::uint8_t> fid_bytes(std::vector<std::uint8_t> name, std::uint16_t l_iu = 0) {
  // Rounds up to a multiple of 4: a 5-byte name gives (38 + 5 + 3) / 4 * 4 = 44.
  const std::size_t len = (38 + l_iu + name.size() + 3) / 4 * 4;
  std::vector<std::uint8_t> f(len, 0);
  put16(f, 0, 257);
  // The CRC covers everything after the 16-byte tag.
  put16(f, 10, static_cast<std::uint16_t>(len - 16));
  f[19] = static_cast<std::uint8_t>(name.size());
  put16(f, 36, l_iu);
  std::copy(name.begin(), name.end(), f.begin() + 38 + l_iu);
  retag(f, 0);
  return f;
}

TEST(UdfFileUnits, Cs0NamesAndFidLength) {
  struct Case {
    std::vector<std::uint8_t> id;
    std::string name;
  };
  // The first byte picks the width: 8 means one byte per character, 16 means big-endian pairs.
  // D83D is half of a surrogate pair, so it turns into U+FFFD.
  const Case cases[] = {
      {{8, 0xE9}, "\xC3\xA9"},
      {{16, 0x00, 0x41}, "A"},
      {{16, 0xD8, 0x3D}, "\xEF\xBF\xBD"},
      {{16, 0x04, 0x10, 0x00, 0x42}, "\xD0\x90" "B"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const auto f = fid_bytes(c.id);
    auto r = uf::parse_fid(f, 0, 1000);
    // The outer value tells success from error, the inner one whether a FID was there.
    ASSERT_TRUE(r.has_value() && r->has_value()) << c.name;
    EXPECT_EQ((*r)->name, c.name);
    EXPECT_EQ((*r)->offset, 1000u);
  }
  const auto five = fid_bytes({8, 'A', 'B', 'C', 'D'});
  EXPECT_EQ((*uf::parse_fid(five, 0, 0))->length, 44u);
  const auto with_iu = fid_bytes({8, 'A'}, 6);
  // The name starts at 38 + 6 = 44, past the implementation-use bytes.
  EXPECT_EQ((*uf::parse_fid(with_iu, 0, 0))->name, "A");
  // Fewer than 38 bytes left: nothing, no error.
  std::vector<std::uint8_t> tail(five.begin(), five.begin() + 37);
  auto none = uf::parse_fid(tail, 0, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // From position 10 just 34 of the 44 bytes remain.
  EXPECT_FALSE(uf::parse_fid(five, 10, 0)->has_value());
}

TEST(UdfFileUnits, PartitionResolutionAndAllocationDescriptors) {
  namespace udf = sacd_core::fs::udf;
  EXPECT_EQ(*uf::resolve_partition_start({udf::PrimaryVd{}, udf::PartitionVd{0, 0, 273, 10, 0}}), 273u);

  // A File Entry at partition block 10 of a partition starting at 273.
  std::vector<std::uint8_t> img(300 * 2048, 0);
  const std::size_t fe = 283 * 2048;
  put16(img, fe, 261);
  put32(img, fe + 12, 283);  // absolute Tag Location
  img[fe + 27] = 5;
  // Room for two 8-byte short_ads, each a length followed by a block number.
  put32(img, fe + 172, 16);
  put32(img, fe + 176, 4096);  // one short_ad, then a zero one
  put32(img, fe + 180, 7);
  // The entry ends at 176 + 16 = 192, which leaves 176 bytes after the tag.
  put16(img, fe + 10, 176);
  retag(img, fe);
  auto e = uf::parse_file_entry(ByteSource::memory(img), 273, 10);
  ASSERT_TRUE(e.has_value()) << e.error().display();
  EXPECT_FALSE(e->tag_location_relative);
  // The piece records where the block number is stored (fe + 180), not where the descriptor
  // starts.
  EXPECT_EQ(e->pieces, (std::vector<uf::AllocPiece>{{fe + 180, 7, 4096, 0}}));
  put32(img, fe + 176, 0);  // a zero first descriptor ends the list
  // Gives the second descriptor a length, which would show up as a piece if the list went on past
  // the zero one.
  put32(img, fe + 184, 2048);
  retag(img, fe);
  EXPECT_TRUE(uf::parse_file_entry(ByteSource::memory(img), 273, 10)->pieces.empty());
  // The top two bits of the length hold the extent type, here 1; the low 30 bits hold the 2048
  // bytes.
  put32(img, fe + 176, (1u << 30) | 2048);  // allocated, not recorded
  retag(img, fe);
  EXPECT_EQ(uf::parse_file_entry(ByteSource::memory(img), 273, 10)->pieces.at(0).extent_type, 1);
}

}  // namespace
