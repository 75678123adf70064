#pragma once
// Bridged kit images for the bridge family's tests: a disc, the bridge the
// kit lays over it (proved against isoinfo and xorriso before any check
// judges it), then byte edits, saved and imported.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <set>

#include "../fs/fs_support.hpp"
#include "fixture.hpp"
#include "kit/bridge.hpp"
#include "sacd_core/conformance/bridge.hpp"

namespace bridge_test {

using fixture::CheckOutcome;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;

constexpr std::size_t kFirst = 285, kLast = 317;
constexpr std::uint64_t S = kit::kSector;

inline Outcomes family(const sacd_core::read::Disc& disc, const std::optional<std::filesystem::path>& path,
                       sacd_core::file::ReadObserver observer = {}) {
  return fixture::family(disc, path, kFirst, kLast, std::move(observer));
}

// The ids of the three stretches.
inline const std::vector<std::string> kIsoIds{"bridge.iso9660_directory_whole_sectors",
                                              "bridge.iso9660_directory_records_in_order", "bridge.iso9660_pvd_valid",
                                              "bridge.iso9660_pvd_reserved_zero"};
inline const std::vector<std::string> kUdfIds{
    "bridge.udf_version_102",           "bridge.udf_minimum_read_revision_0102",
    "bridge.udf_descriptor_crc",        "bridge.udf_volume_recognition_sequence",
    "bridge.udf_vds_well_recorded",     "bridge.udf_file_tags_intact",
    "bridge.avdp_at_256_and_n",         "bridge.udf_pieces_add_up_to_length",
    "bridge.udf_blocks_recorded_match_pieces", "bridge.udf_vds_extents_at_least_16_sectors",
    "bridge.udf_integrity_sequence_terminated", "bridge.udf_file_set_sequence_terminated",
    "bridge.udf_volume_descriptor_sequence_numbers"};
inline const std::vector<std::string> kFileIds{
    "bridge.root_required_files_present", "bridge.master_toc_files_extent", "bridge.srm0_lst_extent",
    "bridge.ekb_files_extent",            "bridge.revtoc_extent",           "bridge.extens_extent",
    "bridge.revoc_extent",                "bridge.2c_audio_iff_stereo",     "bridge.2c_area_toc_extent",
    "bridge.2c_tarea_extent",             "bridge.trackNNN_2ch_extent",     "bridge.mc_audio_iff_mch",
    "bridge.mc_area_toc_extent",          "bridge.mc_tarea_extent",         "bridge.trackNNN_mch_extent"};

inline Outcomes each(const std::vector<std::string>& ids, const CheckOutcome& o) {
  Outcomes out;
  for (const auto& id : ids) out.emplace(id, o);
  return out;
}

// What a clean bridge over a disc of that shape gives beyond pass.
inline Outcomes clean_changes(bool multichannel, bool v2, bool extension = false) {
  Outcomes out;
  if (!v2) out = each({"bridge.ekb_files_extent", "bridge.revtoc_extent", "bridge.revoc_extent"}, na());
  if (!extension) out.emplace("bridge.extens_extent", na());
  if (!multichannel)
    for (const char* id : {"bridge.mc_area_toc_extent", "bridge.mc_tarea_extent", "bridge.trackNNN_mch_extent"})
      out.emplace(id, na());
  return out;
}

// `d` at version 2.00 with EKB2, the Rev Area and an Extension (two TOC
// sectors, two data sectors) declared in a zero tail, and a TOC-B of one
// sector per copy for its two-channel area.
inline kit::DiscSpec version_200(kit::DiscSpec d) {
  kit::set_version(d, 2, 0);
  const auto tail = static_cast<std::uint32_t>(kit::plan(d).layout.tail_lsn);
  d.master.ekb2_start = tail;
  d.master.rev_area_start = tail + 62;
  d.master.rev_area_end = tail + 62 + 1023;
  d.master.e_toc_start = tail + 62 + 1024;
  d.master.e_toc_sectors = 2;
  d.master.e_data_start = d.master.e_toc_start + 2;
  d.master.e_data_end = d.master.e_toc_start + 3;
  d.stereo->toc_b1 = d.master.e_data_end + 1;
  d.stereo->toc_b2 = d.stereo->toc_b1 + 1;
  d.stereo->toc_b_sectors = 1;
  d.zero_tail_sectors = 62 + 1024 + 6;
  return d;
}

using Patch = std::function<void(kit::Bytes&, const kit::BridgeLayout&, const kit::Layout&)>;

struct Bridged {
  fixture::Imaged m;
  kit::BridgeSpec spec;
  kit::BridgeLayout bl;
  kit::Bytes bytes;
};

// The bridge's files as isoinfo -l and xorriso list them must be the kit's
// listing: same paths, each file one run from its sector with its length
// (isoinfo shows only one record of a multi-extent file, so only single
// records are compared with it; xorriso gives every extent in sectors).
inline void expect_oracles_agree(const std::filesystem::path& image, const kit::BridgeSpec& spec) {
  const auto listed = fs_test::isoinfo_inventory(image.string());
  const auto lba = fs_test::xorriso_extents(image.string());
  std::map<std::string, const kit::BridgeFile*> want;
  for (const auto& f : spec.files) want.emplace(f.path, &f);
  std::set<std::string> seen;
  for (const auto& f : listed) {
    seen.insert(f.path);
    auto it = want.find(f.path);
    if (it == want.end()) {
      ADD_FAILURE() << "fixture error: isoinfo lists " << f.path << ", which the kit did not lay down";
      continue;
    }
    const kit::BridgeFile& k = *it->second;
    const bool single = spec.max_extent == 0 || k.length <= spec.max_extent;
    EXPECT_TRUE(!single || (f.extents.size() == 1 && f.extents.front().start == k.lsn &&
                            f.extents.front().length == k.length))
        << "fixture error: isoinfo disagrees on " << f.path << " " << ::testing::PrintToString(f);
    if (k.length == 0) continue;
    auto x = lba.find(f.path);
    std::uint64_t sectors = 0;
    std::uint64_t next = k.lsn;
    bool run = x != lba.end();
    if (run) {
      for (const auto& [start, count] : x->second) {
        run = run && start == next;
        next = std::uint64_t{start} + count;
        sectors += count;
      }
    }
    EXPECT_TRUE(run && sectors == (k.length + S - 1) / S) << "fixture error: xorriso disagrees on " << f.path;
  }
  for (const auto& [path, f] : want) EXPECT_TRUE(seen.contains(path)) << "fixture error: isoinfo misses " << path;
}

// `d` with a zero tail sector holding the backup anchor, the bridge of
// sacd_bridge_spec (then `tweak`) laid over it and proved by the oracles,
// `patch` applied, saved and imported.
inline Bridged bridged(kit::DiscSpec d, const std::function<void(kit::BridgeSpec&)>& tweak = {},
                       const Patch& patch = {}, bool oracles = true) {
  d.zero_tail_sectors += 1;
  const kit::Layout laid = kit::plan(d).layout;
  const auto last = static_cast<std::uint32_t>(laid.total_sectors - 1);
  Bridged b;
  b.spec = kit::sacd_bridge_spec(laid);
  b.spec.partition_length = last - b.spec.partition_start;
  b.spec.backup_anchor_lsns = {last};
  if (tweak) tweak(b.spec);
  auto added = kit::add_bridge(d, b.spec);
  EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  if (!added) return b;
  b.bl = *added;
  kit::Image img = kit::build(d);
  if (oracles && b.spec.iso9660) {
    kit::TempDir dir("orvisk-bridge-oracle");
    kit::save(img.bytes, dir / "clean.iso");
    expect_oracles_agree(dir / "clean.iso", b.spec);
  }
  if (patch) patch(img.bytes, b.bl, img.layout);
  b.bytes = img.bytes;
  b.m = fixture::imaged(img.bytes, img.layout);
  return b;
}

// Drops the bridge files whose path is `path`.
inline void drop(kit::BridgeSpec& s, std::string_view path) {
  std::erase_if(s.files, [&](const kit::BridgeFile& f) { return f.path == path; });
}
inline kit::BridgeFile& file(kit::BridgeSpec& s, std::string_view path) {
  for (auto& f : s.files)
    if (f.path == path) return f;
  throw std::logic_error("no such bridge file");
}

// Little-endian fields of UDF structures, the descriptor's CRC and checksum
// made right again afterwards.
using fs_test::put16;
using fs_test::put32;
inline void put64(kit::Bytes& b, std::uint64_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void retag(kit::Bytes& b, std::uint64_t tag) { fs_test::retag(b, tag); }

// The File Entry of the UDF file `path`: its byte offset.
inline std::uint64_t fe_at(const kit::BridgeLayout& bl, std::string_view path) {
  for (const auto& f : bl.udf_files)
    if (f.path == path) return (std::uint64_t{bl.partition_start} + f.fe_block) * S;
  throw std::logic_error("no such UDF file");
}

// Rewrites a File Entry's Information Length, Logical Blocks Recorded and
// short_ad pieces ((length, extent type, partition block)).
struct Piece {
  std::uint32_t length;
  std::uint8_t type;
  std::uint32_t block;
};
inline void rewrite_fe(kit::Bytes& b, std::uint64_t fe, std::uint64_t info, std::uint64_t lbr,
                       const std::vector<Piece>& pieces) {
  put64(b, fe + 56, info);
  put64(b, fe + 64, lbr);
  put32(b, fe + 172, static_cast<std::uint32_t>(pieces.size() * 8));
  for (std::size_t i = 0; i < 8; ++i) put64(b, fe + 176 + 8 * i, 0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    put32(b, fe + 176 + 8 * i, pieces[i].length | (std::uint32_t{pieces[i].type} << 30));
    put32(b, fe + 180 + 8 * i, pieces[i].block);
  }
  put16(b, fe + 10, static_cast<std::uint16_t>(176 + 8 * pieces.size() - 16));
  retag(b, fe);
}

}  // namespace bridge_test
