// Directories that name one another's bytes over and over: both bridge walks
// (the inventories and the pointer-site collectors) stop at their budget.
#include <gtest/gtest.h>

#include "fs_support.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"
#include "sacd_core/fs/walk_budget.hpp"

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;
using sacd_core::fs::FsError;
using sacd_core::fs::WalkBudget;
namespace iso = sacd_core::fs::iso9660;
namespace udf = sacd_core::fs::udf;
namespace uf = sacd_core::fs::udf_file;
namespace wb = sacd_core::fs::walk_budget;

using Img = std::vector<std::uint8_t>;

struct Bridge {
  Img img;
  kit::BridgeLayout L;
};

// The SACD bridge of fs_support in a 1204-sector (2.4 MiB) image whose
// sectors 905..1202 are free.
Bridge bridge() {
  const auto spec = sacd_bridge(300).spec;
  Bridge b{Img(std::size_t{spec.image_sectors} * 2048, 0), {}};
  auto layout = kit::write_bridge(b.img, spec);
  EXPECT_TRUE(layout.has_value());
  if (layout) b.L = *layout;
  return b;
}

void both_endian32(Img& img, std::uint64_t at, std::uint32_t v) {
  put32(img, at, v);
  for (int i = 0; i < 4; ++i) img[at + 4 + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// Writes one ISO 9660 directory record at `at`; returns its length.
std::size_t iso_record(Img& img, std::uint64_t at, std::string_view name, std::uint32_t lba, std::uint32_t size,
                       bool directory) {
  const std::size_t len = (33 + name.size() + 1) / 2 * 2;
  img[at] = static_cast<std::uint8_t>(len);
  both_endian32(img, at + 2, lba);
  both_endian32(img, at + 10, size);
  img[at + 25] = directory ? 0x02 : 0x00;
  img[at + 28] = 1;  // volume sequence number 1, both-endian
  img[at + 31] = 1;
  img[at + 32] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), img.begin() + static_cast<std::ptrdiff_t>(at + 33));
  return len;
}

FsError over_budget(const Img& img) { return FsError::walk_over_budget(img.size(), wb::MAX_WALK_ENTRIES); }

TEST(WalkBudget, CountsBytesInsideTheImageAndEntriesUpToTheirLimits) {
  const Img small(4096, 0);
  const auto src = ByteSource::memory(small);
  WalkBudget b;
  EXPECT_TRUE(b.spend_bytes(src, 0, 4000));
  EXPECT_TRUE(b.spend_bytes(src, 4096, 1'000'000));  // beyond the image: its read fails by itself
  EXPECT_TRUE(b.spend_bytes(src, 4000, 96));
  EXPECT_EQ(b.bytes, 4096u);
  EXPECT_EQ(b.spend_bytes(src, 0, 1).error(), FsError::walk_over_budget(4096, wb::MAX_WALK_ENTRIES));

  WalkBudget e;
  for (std::uint64_t i = 0; i < wb::MAX_WALK_ENTRIES; ++i) ASSERT_TRUE(e.spend_entry(src));
  EXPECT_EQ(e.spend_entry(src).error(), FsError::walk_over_budget(4096, wb::MAX_WALK_ENTRIES));
  EXPECT_EQ(WalkBudget::byte_limit(ByteSource::memory(std::span<const std::uint8_t>(small.data(), 10))), 10u);
}

// /2C_AUDIO becomes a directory of 280 subdirectories; subdirectory j starts
// at sector 905 + j and runs to sector 1185, so the same file records are
// listed again by every subdirectory that reaches them: about two million
// entries from a 2.4 MiB image without a budget.
TEST(WalkBudget, IsoDirectoriesSharingTheirRecordsAreRefused) {
  Bridge b = bridge();
  constexpr std::uint32_t kRegion = 905, kSectors = 280, kDirs = 1190;
  for (std::uint32_t s = 0; s < kSectors; ++s) {
    std::uint64_t at = std::uint64_t{kRegion + s} * 2048;
    while (at % 2048 + 40 <= 2048) at += iso_record(b.img, at, "F.DAT;1", 600, 2048, false);
  }
  std::uint64_t at = std::uint64_t{kDirs} * 2048;
  for (std::uint32_t j = 0; j < kSectors; ++j) {
    if (at % 2048 + 34 > 2048) at = (at / 2048 + 1) * 2048;
    at += iso_record(b.img, at, "D", kRegion + j, (kSectors - j) * 2048, true);
  }
  const auto& audio = *std::find_if(b.L.iso_dirs.begin(), b.L.iso_dirs.end(),
                                    [](const auto& d) { return d.path == "/2C_AUDIO"; });
  both_endian32(b.img, audio.record_offset + 2, kDirs);
  both_endian32(b.img, audio.record_offset + 10, static_cast<std::uint32_t>(at - std::uint64_t{kDirs} * 2048));

  const auto src = ByteSource::memory(b.img);
  const auto pvd = iso::Pvd::parse(src);
  ASSERT_TRUE(pvd.has_value());
  const auto files = iso::read_inventory(src, *pvd);
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error(), over_budget(b.img));
  EXPECT_EQ(files.error().display(),
            "file-system directory walk passed its budget of 2465792 directory bytes or 262144 entries - the "
            "directories repeat one another (malformed or looping tree)");

  const auto root = iso::DirRecord::parse_root(pvd->root_record);
  std::set<std::uint32_t> visited;
  std::vector<sacd_core::fs::sites::PointerSite> pointers;
  std::vector<sacd_core::fs::sites::TocLengthSite> lengths;
  EXPECT_EQ(iso::collect_dir_record_sites(src, 2048, root->extent_lba, root->data_length, visited, 0, "", pointers,
                                          lengths)
                .error(),
            over_budget(b.img));
  // The UDF tree was left alone and still lists every file.
  const auto anchor = udf::Avdp::parse_at(src, 256);
  ASSERT_TRUE(anchor.has_value());
  EXPECT_EQ(sorted(uf::read_udf_inventory(src, anchor->main_vds).value()), sacd_bridge(300).expected);
}

// Writes 40-byte FIDs over `sectors` sectors from `lsn`, each marked deleted
// (so no File Entry is read for it) and tagged with its own block.
void deleted_fids(Img& img, std::uint32_t partition_start, std::uint32_t lsn, std::uint32_t sectors) {
  for (std::uint64_t at = std::uint64_t{lsn} * 2048; at + 40 <= std::uint64_t{lsn + sectors} * 2048; at += 40) {
    std::fill_n(img.begin() + static_cast<std::ptrdiff_t>(at), 40, 0);
    put16(img, at, 257);
    put16(img, at + 2, 2);
    put16(img, at + 10, 40 - 16);
    put32(img, at + 12, static_cast<std::uint32_t>(at / 2048 - partition_start));
    put16(img, at + 16, 1);
    img[at + 18] = 0x04;
    retag(img, at);
  }
}

// The File Entry of /2C_AUDIO gets 234 allocation descriptors that all name
// the same 35 sectors of FIDs: 16 MiB of directory data from a 2.4 MiB image.
TEST(WalkBudget, UdfDirectoryDataNamedOverAndOverIsRefused) {
  Bridge b = bridge();
  const std::uint32_t P = b.L.partition_start;
  constexpr std::uint32_t kRegion = 1000, kSectors = 35, kPieces = 234;
  deleted_fids(b.img, P, kRegion, kSectors);
  const auto& audio = *std::find_if(b.L.udf_dirs.begin(), b.L.udf_dirs.end(),
                                    [](const auto& d) { return d.path == "/2C_AUDIO"; });
  const std::uint64_t fe = (std::uint64_t{P} + audio.fe_block) * 2048;
  put32(b.img, fe + 168, 0);           // L_EA
  put32(b.img, fe + 172, kPieces * 8);  // L_AD: short_ads up to the end of the block
  for (std::uint32_t i = 0; i < kPieces; ++i) {
    put32(b.img, fe + 176 + 8 * i, kSectors * 2048);
    put32(b.img, fe + 180 + 8 * i, kRegion - P);
  }
  const std::uint64_t info = std::uint64_t{kPieces} * kSectors * 2048;
  put32(b.img, fe + 56, static_cast<std::uint32_t>(info));
  put32(b.img, fe + 60, 0);
  put16(b.img, fe + 10, static_cast<std::uint16_t>(176 + kPieces * 8 - 16));
  retag(b.img, fe);

  const auto src = ByteSource::memory(b.img);
  const auto anchor = udf::Avdp::parse_at(src, 256);
  ASSERT_TRUE(anchor.has_value());
  EXPECT_EQ(uf::read_udf_inventory(src, anchor->main_vds).error(), over_budget(b.img));
  EXPECT_EQ(uf::read_udf_entry_lengths(src, anchor->main_vds).error(), over_budget(b.img));
  EXPECT_EQ(uf::udf_file_sites(src, anchor->main_vds).error(), over_budget(b.img));

  // The same 35 sectors named once are an ordinary directory of deleted entries.
  put32(b.img, fe + 172, 8);
  put32(b.img, fe + 56, kSectors * 2048);
  put16(b.img, fe + 10, 176 + 8 - 16);
  retag(b.img, fe);
  const auto once = ByteSource::memory(b.img);
  auto files = uf::read_udf_inventory(once, anchor->main_vds);
  ASSERT_TRUE(files.has_value()) << files.error().display();
  EXPECT_FALSE(std::any_of(files->begin(), files->end(), [](const FsFile& f) { return f.path.starts_with("/2C_AUDIO/"); }));
  EXPECT_TRUE(uf::udf_file_sites(once, anchor->main_vds).has_value());
}

// A File Entry is read once per walk: a second FID naming it is refused
// (before, every FID naming it listed the file again).
TEST(WalkBudget, UdfFileEntryNamedTwiceIsRefusedByBothWalks) {
  Bridge b = bridge();
  const auto file = [&](const std::string& p) {
    return *std::find_if(b.L.udf_files.begin(), b.L.udf_files.end(), [&](const auto& f) { return f.path == p; });
  };
  const auto root = std::find_if(b.L.udf_dirs.begin(), b.L.udf_dirs.end(), [](const auto& d) { return d.path == "/"; });
  const auto m1 = file("/MASTER1.TOC"), m2 = file("/MASTER2.TOC");
  struct Row {
    const char* name;
    std::uint32_t named;  // the FE block MASTER2.TOC's FID is made to name
  };
  for (const Row row : {Row{"another file's entry", m1.fe_block}, Row{"the root directory's entry", root->fe_block}}) {
    Img img = b.img;
    put32(img, m2.fid_offset + 24, row.named);
    retag(img, m2.fid_offset);
    const auto src = ByteSource::memory(img);
    const auto anchor = udf::Avdp::parse_at(src, 256);
    ASSERT_TRUE(anchor.has_value());
    const std::string want = fmt::format(
        "unrecognised file-system layout (refusing to guess): UDF File Entry block {} is named by more than one File "
        "Identifier (shared entry or looping tree)",
        row.named);
    EXPECT_EQ(uf::read_udf_inventory(src, anchor->main_vds).error().display(), want) << row.name;
    EXPECT_EQ(uf::udf_file_sites(src, anchor->main_vds).error().display(), want) << row.name;
  }
}

}  // namespace
