#pragma once
// Shared helpers of the bridge file-system tests: oracle listings parsed
// into inventories, and kit images written to scratch files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>

#include <expected>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kit/bridge.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "sacd_core/fs/iso9660.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::fs::iso9660 {
inline void PrintTo(const Extent& e, std::ostream* os) { *os << "(" << e.start << ", " << e.length << ")"; }
inline void PrintTo(const FsFile& f, std::ostream* os) {
  *os << f.path << " [";
  for (const auto& e : f.extents) PrintTo(e, os);
  *os << "]";
}
}  // namespace sacd_core::fs::iso9660

namespace fs_test {

using sacd_core::fs::FsFile;
using Extent = sacd_core::fs::iso9660::Extent;

inline std::string oracle_script() { return std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/bridge_list.py"; }

inline void require_tools() {
  for (const char* t : {"isoinfo", "genisoimage", "udfinfo", "7z", "xorriso", "/usr/bin/python3"}) {
    ASSERT_TRUE(kit::has_tool(t)) << t << " is missing: scripts/test installs the file-system oracles";
  }
  ASSERT_EQ(kit::run_command("/usr/bin/python3 -c 'import pycdlib'").exit_code, 0) << "python3-pycdlib is missing";
}

inline std::vector<FsFile> sorted(std::vector<FsFile> v) {
  std::sort(v.begin(), v.end(), [](const FsFile& a, const FsFile& b) { return a.path < b.path; });
  return v;
}

// `isoinfo -l` listing: consecutive records of one name form one file.
inline std::vector<FsFile> isoinfo_inventory(const std::string& image) {
  const auto r = kit::run_command("isoinfo -l -i " + kit::shell_quote(image));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<FsFile> out;
  std::istringstream in(r.output);
  std::string line, dir;
  const std::regex head(R"(^Directory listing of (.*)$)");
  const std::regex entry(R"(^(\S)\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s+.*\[\s*(\d+)\s+\d+\]\s\s(.*?)\s*$)");
  std::string last_record;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, head)) {
      dir = m[1].str();
      last_record.clear();
      continue;
    }
    if (!std::regex_match(line, m, entry)) continue;
    std::string name = m[4].str();
    if (m[1].str() == "d" || name == "." || name == "..") {
      last_record.clear();
      continue;
    }
    if (auto semi = name.rfind(';'); semi != std::string::npos) name.resize(semi);
    const std::string path = dir + name;
    const Extent e{static_cast<std::uint32_t>(std::stoul(m[3].str())), static_cast<std::uint32_t>(std::stoul(m[2].str()))};
    if (last_record == path) {
      out.back().extents.push_back(e);
    } else {
      out.push_back({path, {e}});
    }
    last_record = path;
  }
  return sorted(out);
}

// "start/blocks" of the first udfinfo extent line of `type` (MVDS, RVDS,
// LVID, ANCHOR, PSPACE, VRS); empty when there is none.
inline std::string udfinfo_value(const std::string& out, const std::string& type) {
  std::smatch m;
  const std::regex re("start=(\\d+), blocks=(\\d+), type=" + type + "\\n");
  return std::regex_search(out, m, re) ? m[1].str() + "/" + m[2].str() : "";
}

// The value of a "key=value" line of udfinfo; empty when there is none.
inline std::string udfinfo_key(const std::string& out, const std::string& key) {
  std::smatch m;
  const std::regex re("(^|\\n)" + key + "=([^\\n]*)\\n");
  return std::regex_search(out, m, re) ? m[2].str() : "";
}

struct PycdlibListing {
  std::vector<FsFile> iso, udf;
  std::int64_t partition_start = -1;
};

inline std::vector<FsFile> files_from_json(const nlohmann::json& arr) {
  std::vector<FsFile> out;
  for (const auto& f : arr) {
    FsFile file{f.at("path").get<std::string>(), {}};
    for (const auto& e : f.at("extents")) file.extents.push_back({e.at(0).get<std::uint32_t>(), e.at(1).get<std::uint32_t>()});
    out.push_back(std::move(file));
  }
  return sorted(out);
}

inline PycdlibListing pycdlib_listing(const std::string& image) {
  const auto r = kit::run_command("/usr/bin/python3 " + kit::shell_quote(oracle_script()) + " " + kit::shell_quote(image));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  PycdlibListing l;
  if (r.exit_code != 0) return l;
  const auto j = nlohmann::json::parse(r.output);
  l.iso = files_from_json(j.at("iso"));
  l.udf = files_from_json(j.at("udf"));
  if (!j.at("partition_start").is_null()) l.partition_start = j.at("partition_start").get<std::int64_t>();
  return l;
}

// [offset, crc ok, checksum ok] per descriptor tag offset, by binascii.crc_hqx.
inline std::vector<std::tuple<std::uint64_t, bool, bool>> python_tag_verdicts(const std::string& image,
                                                                             const std::vector<std::uint64_t>& offsets) {
  std::string cmd = "/usr/bin/python3 " + kit::shell_quote(oracle_script()) + " --tags " + kit::shell_quote(image);
  for (auto o : offsets) cmd += " " + std::to_string(o);
  const auto r = kit::run_command(cmd);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::tuple<std::uint64_t, bool, bool>> out;
  if (r.exit_code != 0) return out;
  for (const auto& v : nlohmann::json::parse(r.output)) {
    out.emplace_back(v.at(0).get<std::uint64_t>(), v.at(1).get<bool>(), v.at(2).get<bool>());
  }
  return out;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An SACD-shaped image: a stereo area with TOC copies at 544 and at the end
// of its track area, three tracks, and room after it for a tail.
struct SacdBridgeImage {
  kit::BridgeSpec spec;
  std::vector<FsFile> expected;  // what the bridge lists, sorted
};

inline SacdBridgeImage sacd_bridge(std::uint32_t tail_sectors = 1) {
  kit::SacdArea a;
  a.toc1_lsn = 544;
  a.toc_sectors = 5;
  a.track_area_lsn = 549;
  a.track_area_bytes = 300ull * kit::SECTOR;
  a.tracks = {{549, 100ull * kit::SECTOR}, {649, 150ull * kit::SECTOR}, {799, 50ull * kit::SECTOR - 100}};
  a.toc2_lsn = 849;
  kit::SacdArea mc = a;
  mc.multichannel = true;
  mc.toc1_lsn = 854;
  mc.track_area_lsn = 859;
  mc.track_area_bytes = 40ull * kit::SECTOR;
  mc.tracks = {{859, 40ull * kit::SECTOR}};
  mc.toc2_lsn = 899;
  SacdBridgeImage img;
  img.spec.files = kit::sacd_bridge_files({a, mc});
  // A tail of at least one sector holds the backup anchor UDF asks for.
  img.spec.image_sectors = 904 + std::max<std::uint32_t>(tail_sectors, 1);
  img.spec.backup_anchor_lsns = {img.spec.image_sectors - 1};
  for (const auto& f : img.spec.files) {
    img.expected.push_back({f.path, {{f.lsn, static_cast<std::uint32_t>(f.length)}}});
  }
  img.expected = sorted(img.expected);
  return img;
}

// The sample disc with a multichannel area and a 300-sector zero tail, and
// the bridge laid over it through the image kit: the partition runs to the
// image end, backup anchors sit at the last sector and 256 before it, the
// reserve sequence in the tail.
struct KitDiscWithBridge {
  kit::DiscSpec disc;
  kit::Layout laid;
  kit::BridgeSpec bridge;
  std::expected<kit::BridgeLayout, std::string> added;
};

inline KitDiscWithBridge kit_disc_with_bridge() {
  KitDiscWithBridge k;
  k.disc = kit::sample_disc();
  k.disc.multichannel = kit::AreaSpec{};
  k.disc.multichannel->channel_count = 6;
  k.bridge = kit::whole_disc_bridge_spec(k.disc);
  k.laid = kit::plan(k.disc).layout;
  k.bridge.reserve_vds_lsn = static_cast<std::uint32_t>(k.laid.tail_lsn) + 10;
  k.added = kit::add_bridge(k.disc, k.bridge);
  return k;
}

// Writes a zero image of spec.image_sectors sectors with the bridge in it.
inline kit::BridgeLayout write_image(const std::filesystem::path& path, const kit::BridgeSpec& spec) {
  std::vector<std::uint8_t> bytes(std::size_t{spec.image_sectors} * kit::SECTOR, 0);
  auto layout = kit::write_bridge(bytes, spec);
  EXPECT_TRUE(layout.has_value()) << layout.error();
  write_file(path, bytes);
  return layout ? *layout : kit::BridgeLayout{};
}

}  // namespace fs_test

namespace fs_test {

struct TreeFile {
  const char* path;
  std::size_t size;
};

// A small SACD-like tree (8.3 upper-case names, so that both trees name the
// same files).
inline std::vector<TreeFile> sacd_like_tree() {
  return {{"MASTER1.TOC", 20480},        {"MASTER2.TOC", 20480},         {"2C_AUDIO/2C_AREA1.TOC", 10240},
          {"2C_AUDIO/TRACK001.2CH", 5000}, {"2C_AUDIO/TRACK002.2CH", 2049}, {"DEEP/A/B/FILE.DAT", 3000},
          {"MC_AUDIO/MC_AREA1.TOC", 4096}};
}

// A genisoimage-made ISO 9660 + UDF 1.02 volume over `files`.
inline bool make_genisoimage_volume(const kit::TempDir& dir, const std::string& image,
                                    const std::vector<TreeFile>& files = sacd_like_tree(),
                                    const std::string& options = "") {
  const auto src = dir / "tree";
  for (const auto& f : files) {
    const auto p = src / f.path;
    std::filesystem::create_directories(p.parent_path());
    std::vector<std::uint8_t> bytes(f.size);
    for (std::size_t i = 0; i < f.size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + f.size);
    write_file(p, bytes);
  }
  const auto r = kit::run_command("genisoimage -quiet -udf " + options + " -V SACD_TEST -o " + kit::shell_quote(image) + " " +
                                  kit::shell_quote(src.string()));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return r.exit_code == 0;
}

inline std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Recomputes a UDF descriptor's CRC and tag checksum in place after a patch,
// from the kit's own CRC.
inline void retag(std::vector<std::uint8_t>& img, std::uint64_t tag) {
  const std::uint16_t len = get16(img, tag + 10);
  const std::uint16_t crc = kit::udf_crc(std::span(img).subspan(tag + 16, len));
  img[tag + 8] = static_cast<std::uint8_t>(crc);
  img[tag + 9] = static_cast<std::uint8_t>(crc >> 8);
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum += img[tag + i];
  }
  img[tag + 4] = static_cast<std::uint8_t>(sum);
}

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace fs_test

namespace fs_test {

// `xorriso -find / -exec report_lba`: per ISO 9660 file, its extents as
// (start sector, sectors), multi-extent files included.
inline std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> xorriso_extents(
    const std::string& image) {
  const auto r = kit::run_command("xorriso -indev " + kit::shell_quote(image) + " -find / -exec report_lba --");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> out;
  const std::regex line(R"(File data lba:\s+\d+\s+,\s+(\d+)\s+,\s+(\d+)\s+,\s+\d+\s+,\s+'(.*)'\n)");
  for (std::sregex_iterator it(r.output.begin(), r.output.end(), line), end; it != end; ++it) {
    out[(*it)[3].str()].emplace_back(std::stoul((*it)[1].str()), std::stoul((*it)[2].str()));
  }
  return out;
}

}  // namespace fs_test
