// Moving real genisoimage and mkudffs volumes by a hand-made sector map:
// the library's site collector, what it refuses, and what the oracles read
// back from the moved image.
#include <gtest/gtest.h>

#include "fs_transform_support.hpp"

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;
namespace iso = sacd_core::fs::iso9660;
namespace udf = sacd_core::fs::udf;
namespace uf = sacd_core::fs::udf_file;

const std::string U = "unrecognised file-system layout (refusing to guess): ";

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) { return be32_at(b, at); }
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) { return le32_at(b, at); }
void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// "start/blocks" of a udfinfo extent line as two numbers.
std::pair<std::uint64_t, std::uint64_t> udfinfo_extent(const std::string& out, const std::string& type) {
  const std::string v = udfinfo_value(out, type);
  const auto slash = v.find('/');
  if (slash == std::string::npos) return {0, 0};
  return {std::stoull(v.substr(0, slash)), std::stoull(v.substr(slash + 1))};
}

std::vector<std::uint64_t> anchors_udfinfo_reports(const std::string& out) {
  std::vector<std::uint64_t> at;
  const std::regex re(R"(start=(\d+), blocks=1, type=ANCHOR\n)");
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) at.push_back(std::stoull((*it)[1].str()));
  return at;
}

// A genisoimage volume and where its file data begins and its partition
// ends, both as its oracles report them.
struct RealVolume {
  kit::TempDir dir;
  std::string image;
  std::vector<std::uint8_t> bytes;
  std::vector<FsFile> files;  // isoinfo's listing
  std::uint64_t data_start = 0, partition_end = 0;
};

void make_real_volume(RealVolume& v, const std::string& options = "") {
  require_tools();
  v.image = (v.dir / "v.iso").string();
  ASSERT_TRUE(make_genisoimage_volume(v.dir, v.image, sacd_like_tree(), options));
  v.bytes = read_file(v.image);
  v.files = isoinfo_inventory(v.image);
  ASSERT_FALSE(v.files.empty());
  v.data_start = UINT64_MAX;
  for (const auto& f : v.files) v.data_start = std::min<std::uint64_t>(v.data_start, f.extents[0].start);
  const auto info = kit::run_command("udfinfo " + kit::shell_quote(v.image));
  const auto [start, blocks] = udfinfo_extent(info.output, "PSPACE");
  v.partition_end = start + blocks;
  ASSERT_GT(v.partition_end, v.data_start);
}

// Every sector from `at` on moves `g` sectors further; the head up to `at`
// and the structures after the partition are rewritten.
sacd_core::fs::FsResult<std::vector<std::uint8_t>> move_after(const std::vector<std::uint8_t>& old, std::uint64_t at,
                                                              std::uint64_t tail_lsn,
                                                              const tr::BridgeSites& c, const tr::LsnMap& map,
                                                              const tr::TocLengths& lengths = {}) {
  const auto src = ByteSource::memory(old);
  const std::uint64_t n = old.size() / 2048;
  const tr::Window head{0, at * 2048};
  auto bounded = tr::bounded_fs_tail({tail_lsn * 2048, (n - tail_lsn) * 2048}, old.size(), c.sites);
  if (!bounded) return std::unexpected(bounded.error());
  const tr::Window tail{bounded->fs_start, bounded->fs_len};
  if (auto r = tr::coverage_guard(c.sites, head, tail); !r) return std::unexpected(r.error());
  auto new_head = tr::transform_window(src, head, c.sites, lengths, map, c.partition_start);
  if (!new_head) return std::unexpected(new_head.error());
  auto new_tail = tr::transform_window(src, tail, c.sites, lengths, map, c.partition_start);
  if (!new_tail) return std::unexpected(new_tail.error());
  return assemble(old, map, *new_head, tail_lsn, *new_tail);
}

// The Area TOC files of the sacd-like tree keep their lengths.
tr::TocLengths tree_lengths() {
  tr::TocLengths l;
  for (const auto& f : sacd_like_tree()) {
    if (std::string_view(f.path) == "2C_AUDIO/2C_AREA1.TOC") l.two_channel = f.size;
    if (std::string_view(f.path) == "MC_AUDIO/MC_AREA1.TOC") l.multichannel = f.size;
  }
  return l;
}

tr::LsnMap insert_at(std::uint64_t at, std::uint64_t g, std::uint64_t n) {
  return tr::LsnMap{{{0, 0, at, false}, {at, at + g, n - at, false}}, g};
}

TEST(BridgeMove, LibrarySitesMatchTheHandCollectedOnesOfAKitBridge) {
  for (const bool twice : {false, true}) {
    auto img = sacd_bridge(30);
    img.spec.pvd_recorded_twice = twice;
    std::vector<std::uint8_t> bytes(std::size_t{img.spec.image_sectors} * 2048, 0);
    ASSERT_TRUE(kit::write_bridge(bytes, img.spec).has_value());
    auto hand = collect_all(bytes);
    ASSERT_TRUE(hand.has_value()) << hand.error().display();
    if (twice) {
      // The copy at sector 17 records the same values at its own place.
      std::vector<sites::PointerSite> copy;
      for (const auto& s : hand->sites.pointers) {
        if (!s.label.starts_with("PVD.")) continue;
        auto moved = s;
        moved.label = "PVD@17" + s.label.substr(3);
        std::visit([](auto& e) {
          if constexpr (std::is_same_v<std::decay_t<decltype(e)>, sites::BothEndian32>) {
            e.le_offset += 2048;
            e.be_offset += 2048;
          } else {
            e.offset += 2048;
          }
        }, moved.encoding);
        copy.push_back(moved);
      }
      ASSERT_EQ(copy.size(), 6u);  // the kit records no optional path tables
      hand->sites.pointers.insert(hand->sites.pointers.end(), copy.begin(), copy.end());
    }
    auto lib = tr::collect_bridge_sites(ByteSource::memory(bytes));
    ASSERT_TRUE(lib.has_value()) << lib.error().display();
    EXPECT_EQ(lib->partition_start, hand->partition_start);
    EXPECT_EQ(lib->sites.pointers.front().label, "PVD.volume_space_size");
    const auto key = [](const sites::PointerSite& s) { return s.label; };
    auto a = lib->sites.pointers, b = hand->sites.pointers;
    std::sort(a.begin(), a.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
    std::sort(b.begin(), b.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
    EXPECT_EQ(a, b) << "twice=" << twice;
    EXPECT_EQ(lib->sites.checksums, hand->sites.checksums);
    EXPECT_EQ(lib->sites.toc_lengths, hand->sites.toc_lengths);
    // Every file but the Area TOC files keeps its length through a move and
    // is listed as a run; directories too.
    for (const auto& f : img.spec.files) {
      const bool toc = sites::toc_file_from_bridge_path(f.path).has_value();
      const auto iso_run = std::find_if(lib->sites.runs.begin(), lib->sites.runs.end(),
                                        [&](const sites::ExtentRun& r) { return r.label == "ISO9660 " + f.path; });
      EXPECT_EQ(iso_run == lib->sites.runs.end(), toc) << f.path;
      if (!toc && iso_run != lib->sites.runs.end()) {
        EXPECT_EQ(*iso_run, (sites::ExtentRun{f.lsn, f.length, "ISO9660 " + f.path}));
      }
    }
  }
}

struct Refusal {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> patch;
  std::string want;
};

TEST(BridgeMove, CollectorRefusals) {
  auto img = sacd_bridge(30);
  img.spec.pvd_recorded_twice = true;
  std::vector<std::uint8_t> base(std::size_t{img.spec.image_sectors} * 2048, 0);
  ASSERT_TRUE(kit::write_bridge(base, img.spec).has_value());
  const std::uint64_t pvd = 16 * 2048, copy = 17 * 2048;
  const auto both16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
  };
  const auto block_size = [&](std::uint16_t v) {
    return [=](std::vector<std::uint8_t>& b) {
      both16(b, pvd + 128, v);
      both16(b, copy + 128, v);
    };
  };
  const std::vector<Refusal> cases = {
      {"supplementary descriptor at 17", [&](auto& b) { b[copy] = 2; },
       U + "ISO9660 volume descriptor set has an unhandled descriptor type 2 at logical sector 17 (refusing - it would "
           "carry FS addresses we do not remap)"},
      {"copy differs in one byte", [&](auto& b) { b[copy + 900] ^= 1; },
       U + "ISO9660: the primary volume descriptor is recorded again at logical sector 17, and that copy differs from "
           "the one at sector 16 - refusing: which of the two is right cannot be known"},
      {"no terminator within 64",
       [&](auto& b) {
         for (std::uint64_t s = 17; s < 80; ++s) std::copy_n(b.begin() + pvd, 6, b.begin() + s * 2048);
       },
       U + "ISO9660 volume descriptor set has no terminator within 64 descriptors (logical sectors 16..=79) - refusing"},
      {"no standard identifier", [&](auto& b) { b[18 * 2048 + 1] = 'X'; },
       U + "ISO9660 volume descriptor at logical sector 18 lacks the \"CD001\" standard identifier (malformed "
           "descriptor set, no terminator found)"},
      {"block size 0", block_size(0), U + "ISO9660 logical block size is 0"},
      {"block size 4096", block_size(4096),
       U + "ISO9660 logical block size 4096 is not a power of two between 512 and 2048 (ECMA-119 2nd ed. §6.2.2 / 6th "
           "ed. §7.2.2)"},
      {"block size 512", block_size(512),
       U + "ISO9660 logical block size 512 is not the sector size 2048: the volume counts its addresses in blocks "
           "that are not sectors - refusing to move it"},
      {"block size 1024", block_size(1024),
       U + "ISO9660 logical block size 1024 is not the sector size 2048: the volume counts its addresses in blocks "
           "that are not sectors - refusing to move it"},
      {"path table of 1,048,577 bytes",
       [&](auto& b) {
         for (const std::uint64_t d : {pvd, copy}) {
           put32(b, d + 132, 1048577);
           put_be32(b, d + 136, 1048577);
         }
       },
       U + "ISO9660 path table claims 1048577 bytes, above the 1048576-byte limit"},
  };
  for (const auto& c : cases) {
    auto bytes = base;
    c.patch(bytes);
    const auto kept = bytes;
    auto r = tr::collect_bridge_sites(ByteSource::memory(bytes));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().display(), c.want) << c.name;
    EXPECT_EQ(bytes, kept) << c.name;
  }
  // The anchor's own refusal is the parser's.
  auto bytes = base;
  std::fill_n(bytes.begin() + 256 * 2048, 2048, 0);
  EXPECT_EQ(tr::collect_bridge_sites(ByteSource::memory(bytes)).error(),
            udf::Avdp::parse_at(ByteSource::memory(bytes), 256).error());
  // The directory walk alone refuses blocks that are not sectors, too.
  std::vector<sites::PointerSite> p;
  std::vector<sites::TocLengthSite> l;
  for (const std::uint64_t b : {0u, 512u, 1024u}) {
    std::set<std::uint32_t> visited;
    const auto r = iso::collect_dir_record_sites(ByteSource::memory(base), b, 300, 2048, visited, 0, "", p, l);
    ASSERT_FALSE(r.has_value()) << b;
    EXPECT_EQ(r.error().display(), iso::check_sector_sized_blocks(b).error().display());
  }
  EXPECT_TRUE(p.empty());
}

// genisoimage -J records a Joliet tree under a supplementary descriptor at
// sector 17. It was once neither moved nor refused, so after a move its
// files still sat at their old sectors while both self-checks passed.
TEST(BridgeMove, AJolietVolumeIsRefusedByTheCollectorAndTheSelfCheck) {
  RealVolume v;
  make_real_volume(v, "-J");
  ASSERT_EQ(v.bytes[17 * 2048], 2) << "genisoimage -J records its Joliet descriptor at sector 17";
  const std::string want =
      U + "ISO9660 volume descriptor set has an unhandled descriptor type 2 at logical sector 17 (refusing - it would "
          "carry FS addresses we do not remap)";
  const auto src = ByteSource::memory(v.bytes);
  auto c = tr::collect_bridge_sites(src);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().display(), want);
  auto check = tr::verify_transformed_output(src);
  ASSERT_FALSE(check.has_value());
  EXPECT_EQ(check.error().display(), want);
}

// A real volume moved by inserting sectors before its file data: every file
// is found at its new sector by isoinfo, xorriso and pycdlib, udfinfo finds
// the anchor at the moved last sector, the integrity descriptor's partition
// size grew with the partition, and every descriptor passes crc_hqx and its
// tag checksum.
TEST(BridgeMove, AGenisoimageVolumeMovesWhole) {
  RealVolume v;
  make_real_volume(v);
  const std::uint64_t n = v.bytes.size() / 2048, g = 9;
  auto c = tr::collect_bridge_sites(ByteSource::memory(v.bytes));
  ASSERT_TRUE(c.has_value()) << c.error().display();
  const auto map = insert_at(v.data_start, g, n);
  auto moved = move_after(v.bytes, v.data_start, v.partition_end, *c, map, tree_lengths());
  ASSERT_TRUE(moved.has_value()) << moved.error().display();
  const auto image = (v.dir / "moved.iso").string();
  write_file(image, *moved);

  std::vector<FsFile> want;
  for (const auto& f : v.files) want.push_back({f.path, {{f.extents[0].start + static_cast<std::uint32_t>(g), f.extents[0].length}}});
  EXPECT_EQ(isoinfo_inventory(image), want);
  const auto py = pycdlib_listing(image);
  EXPECT_EQ(py.iso, want);
  EXPECT_EQ(py.udf, want);
  for (const auto& [path, extents] : xorriso_extents(image)) {
    const auto f = std::find_if(want.begin(), want.end(), [&](const FsFile& w) { return w.path == path; });
    ASSERT_NE(f, want.end()) << path;
    ASSERT_EQ(extents.size(), 1u) << path;
    EXPECT_EQ(extents[0].first, f->extents[0].start) << path;
  }
  const auto before = kit::run_command("udfinfo " + kit::shell_quote(v.image));
  const auto after = kit::run_command("udfinfo " + kit::shell_quote(image));
  ASSERT_EQ(after.exit_code, 0) << after.output;
  // Every anchor present moved with its sector.
  std::vector<std::uint64_t> shifted;
  for (const auto a : anchors_udfinfo_reports(before.output)) shifted.push_back(a < v.data_start ? a : a + g);
  EXPECT_EQ(anchors_udfinfo_reports(after.output), shifted) << after.output;
  EXPECT_TRUE(std::find(shifted.begin(), shifted.end(), n - 1 + g) != shifted.end()) << before.output;
  // The partition grew, and so did the size the integrity descriptor records.
  const auto [pstart, pblocks] = udfinfo_extent(after.output, "PSPACE");
  EXPECT_EQ(pstart + pblocks, v.partition_end + g);
  const auto [lvid, lvid_blocks] = udfinfo_extent(after.output, "LVID");
  const std::uint64_t at = lvid * 2048;
  const std::uint32_t partitions = le32(*moved, at + 72);
  ASSERT_EQ(partitions, 1u);
  EXPECT_EQ(le32(*moved, at + 80 + 4), pblocks);
  const auto d = kit::run_command("isoinfo -d -i " + kit::shell_quote(image));
  EXPECT_NE(d.output.find(fmt::format("Volume size is: {}\n", n + g)), std::string::npos) << d.output;
  std::vector<std::uint64_t> tags;
  for (const auto& s : c->sites.checksums) tags.push_back(*map.remap_lsn(s.tag_offset / 2048) * 2048 + s.tag_offset % 2048);
  for (const auto& [off, crc_ok, sum_ok] : python_tag_verdicts(image, tags)) {
    EXPECT_TRUE(crc_ok) << off;
    EXPECT_TRUE(sum_ok) << off;
  }
  EXPECT_TRUE(tr::verify_transformed_output(ByteSource::memory(*moved)).has_value());
  auto anchors_kept = tr::verify_backup_anchors_preserved(ByteSource::memory(v.bytes), ByteSource::memory(*moved));
  EXPECT_TRUE(anchors_kept.has_value()) << anchors_kept.error().display();
}

// A map that resizes a region inside a file's data would leave the file's
// recorded length as it was; a descriptor damaged in the source would come
// out with fresh checksums. Both are refused.
TEST(BridgeMove, SplitFilesAndDamagedDescriptorsAreRefused) {
  RealVolume v;
  make_real_volume(v);
  const std::uint64_t n = v.bytes.size() / 2048;
  const auto track = std::find_if(v.files.begin(), v.files.end(), [](const FsFile& f) { return f.path == "/2C_AUDIO/TRACK001.2CH"; });
  ASSERT_NE(track, v.files.end());
  const std::uint64_t t = track->extents[0].start, sectors = (track->extents[0].length + 2047) / 2048;
  ASSERT_GE(sectors, 2u);
  auto c = tr::collect_bridge_sites(ByteSource::memory(v.bytes));
  ASSERT_TRUE(c.has_value()) << c.error().display();
  // The track's second sector is a region that grows by one.
  const tr::LsnMap split{{{0, 0, t + 1, false}, {t + 1, t + 1, 1, true}, {t + 2, t + 3, n - t - 2, false}}, 1};
  auto r = move_after(v.bytes, v.data_start, v.partition_end, *c, split, tree_lengths());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            U + fmt::format("3c remap: ISO9660 /2C_AUDIO/TRACK001.2CH (sectors {}..={}) reaches into a region that "
                            "changed size under relayout, but its recorded length would stay as it is - refusing",
                            t, t + sectors - 1));

  // The Logical Volume Descriptor with one byte of its identifier damaged.
  auto damaged = v.bytes;
  std::uint64_t lvd = 0;
  for (std::uint64_t s = 32; s < 48 && lvd == 0; ++s) {
    if (get16(damaged, s * 2048) == 6) lvd = s * 2048;
  }
  ASSERT_NE(lvd, 0u);
  damaged[lvd + 100] ^= 0x20;
  auto cd = tr::collect_bridge_sites(ByteSource::memory(damaged));
  ASSERT_TRUE(cd.has_value()) << cd.error().display();
  auto m = move_after(damaged, v.data_start, v.partition_end, *cd, insert_at(v.data_start, 3, n), tree_lengths());
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().display(),
            U + fmt::format("3c: the UDF descriptor at byte {} fails its descriptor CRC in the source - refusing to "
                            "give damaged bytes a fresh CRC",
                            lvd));
  // A damaged tag checksum likewise.
  std::vector<std::uint8_t> window(2048, 0);
  window[100] = 1;
  window[104] = 7;  // the sum of the other tag bytes is 1
  EXPECT_EQ(tr::checksums_sound_before(window, 0, {{100, 116, 0}}).error().display(),
            U + "3c: the UDF descriptor at byte 100 fails its tag checksum in the source - refusing to give damaged "
                "bytes a fresh checksum");
  window[104] = 1;
  EXPECT_TRUE(tr::checksums_sound_before(window, 0, {{100, 116, 0}}).has_value());
}

// The output self-check reads the "." and ".." records and both path tables:
// a directory any of them names at a wrong sector fails it.
TEST(BridgeMove, SelfCheckReadsDotRecordsAndPathTables) {
  RealVolume v;
  make_real_volume(v);
  ASSERT_TRUE(tr::verify_transformed_output(ByteSource::memory(v.bytes)).has_value());
  const std::uint64_t pvd = 16 * 2048;
  const std::uint64_t l_table = std::uint64_t{le32(v.bytes, pvd + 140)} * 2048;
  const std::uint64_t m_table = std::uint64_t{be32(v.bytes, pvd + 148)} * 2048;
  const std::uint32_t root = le32(v.bytes, pvd + 158);
  const std::uint64_t root_at = std::uint64_t{root} * 2048;
  // The root's "." and ".." are its first two records; the second path
  // table record is the first directory under the root.
  const std::uint64_t dotdot = root_at + v.bytes[root_at];
  const std::uint64_t second = 8 + v.bytes[l_table] + v.bytes[l_table] % 2;  // after the root record
  const std::uint32_t second_extent = le32(v.bytes, l_table + second + 2);
  const std::string name(v.bytes.begin() + static_cast<std::ptrdiff_t>(l_table + second + 8),
                         v.bytes.begin() + static_cast<std::ptrdiff_t>(l_table + second + 8 + v.bytes[l_table + second]));
  const std::string S = U + "output self-check: ";
  const std::vector<Refusal> cases = {
      {"Type L path table", [&](auto& b) { put32(b, l_table + second + 2, second_extent + 1); },
       S + fmt::format("the Type L path table lists /{} at sector {}, but the directory lies at sector {}", name,
                       second_extent + 1, second_extent)},
      {"Type M path table", [&](auto& b) { put_be32(b, m_table + second + 2, second_extent + 1); },
       S + fmt::format("the Type M path table lists /{} at sector {}, but the directory lies at sector {}", name,
                       second_extent + 1, second_extent)},
      {"\".\" record",
       [&](auto& b) {
         put32(b, root_at + 2, root + 1);
         put_be32(b, root_at + 6, root + 1);
       },
       S + fmt::format("ISO9660 directory / records \".\" at sector {}, but the directory lies at sector {}", root + 1,
                       root)},
      {"\"..\" record",
       [&](auto& b) {
         put32(b, dotdot + 2, root + 1);
         put_be32(b, dotdot + 6, root + 1);
       },
       S + fmt::format("ISO9660 directory / records \"..\" at sector {}, but its parent lies at sector {}", root + 1,
                       root)},
  };
  for (const auto& c : cases) {
    auto bytes = v.bytes;
    c.patch(bytes);
    auto r = tr::verify_transformed_output(ByteSource::memory(bytes));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().display(), c.want) << c.name;
  }
}

// mkudffs (here writing UDF 1.02, whose File Entries the readers take)
// records backup anchors at the last sector only (not where the
// partition ends); moving the structures behind the partition moves it, and
// udfinfo finds it there.
TEST(BridgeMove, AnMkudffsVolumeKeepsItsLastAnchor) {
  require_tools();
  ASSERT_TRUE(kit::has_tool("mkudffs"));
  kit::TempDir dir;
  const auto image = (dir / "m.img").string();
  ASSERT_EQ(kit::run_command("truncate -s 4M " + kit::shell_quote(image)).exit_code, 0);
  const auto made = kit::run_command("mkudffs --blocksize=2048 --udfrev=0x0102 --label=ORVISK " + kit::shell_quote(image));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const auto bytes = read_file(image);
  const std::uint64_t n = bytes.size() / 2048, g = 5;
  const auto before = kit::run_command("udfinfo " + kit::shell_quote(image));
  const auto anchors = anchors_udfinfo_reports(before.output);
  ASSERT_TRUE(std::find(anchors.begin(), anchors.end(), n - 1) != anchors.end()) << before.output;
  const auto [pstart, pblocks] = udfinfo_extent(before.output, "PSPACE");
  const std::uint64_t end = pstart + pblocks;

  const auto src = ByteSource::memory(bytes);
  auto vol = udf::udf_volume_sites(src, n);
  ASSERT_TRUE(vol.has_value()) << vol.error().display();
  const auto anchor = udf::Avdp::parse_at(src, 256);
  ASSERT_TRUE(anchor.has_value());
  // Its root directory is embedded in its File Entry, which the file layer
  // refuses; nothing inside the partition moves here, so the volume layer's
  // sites are all the move needs.
  tr::BridgeSites c;
  c.partition_start = *uf::udf_partition_start(src, anchor->main_vds);
  c.sites = *vol;
  const auto last = std::find_if(c.sites.pointers.begin(), c.sites.pointers.end(), [&](const sites::PointerSite& s) {
    return s.label == "UDF.backup_AVDP.tag_location" && s.value == n - 1;
  });
  EXPECT_NE(last, c.sites.pointers.end());

  auto moved = move_after(bytes, end, end, c, insert_at(end, g, n));
  ASSERT_TRUE(moved.has_value()) << moved.error().display();
  const auto out = (dir / "moved.img").string();
  write_file(out, *moved);
  const auto after = kit::run_command("udfinfo " + kit::shell_quote(out));
  ASSERT_EQ(after.exit_code, 0) << after.output;
  std::vector<std::uint64_t> shifted;
  for (const auto a : anchors) shifted.push_back(a < end ? a : a + g);
  EXPECT_EQ(anchors_udfinfo_reports(after.output), shifted) << after.output;
  EXPECT_EQ(udfinfo_extent(after.output, "PSPACE"), std::pair(pstart, pblocks + g));
  const auto [lvid, unused] = udfinfo_extent(after.output, "LVID");
  EXPECT_EQ(le32(*moved, lvid * 2048 + 80 + 4 * le32(*moved, lvid * 2048 + 72)), pblocks + g);
}

}  // namespace
