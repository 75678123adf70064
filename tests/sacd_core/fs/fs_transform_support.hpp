/*
 * Turns a raw image into the inputs of the transform and puts the outputs back together as a whole
 * image. The ISO 9660 volume fields are read straight from the bytes, the directory tree is then
 * walked from its root record, and the UDF sites are reached through the anchor at sector 256. The
 * results end up in one set of lists whose offsets refer to the source image, next to the
 * partition start. Assembling runs the other way: spans are copied by the map first and the
 * transformed regions are laid over them. The byte readers check no bounds, so the image must
 * really hold the structures asked for.
 */
#pragma once
// What the layout code does around the bridge transform, done by hand for
// the tests: collect every site of a source image in the order the
// transform expects, and assemble a moved image from an LsnMap.
#include "fs_support.hpp"
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace fs_test {

namespace sites = sacd_core::fs::sites;
namespace tr = sacd_core::fs::transform;

// Each high byte is widened before the shift, because a byte promoted to int and shifted by 24
// could reach the sign bit.
inline std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline std::uint32_t le32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

// The ISO 9660 Primary Volume Descriptor and path-table sites, which the
// layout code collects itself.
inline std::vector<sites::PointerSite> iso_volume_sites(const std::vector<std::uint8_t>& img) {
  using sites::BothEndian32;
  using sites::SiteKind;
  using sites::U32Be;
  using sites::U32Le;
  // Byte 32768 is sector 16, where ISO 9660 puts its first volume descriptor; the offsets below
  // count from there.
  const std::uint64_t d = 32768;
  const std::string p = "PVD";
  std::vector<sites::PointerSite> out = {
      {BothEndian32{d + 80, d + 84}, p + ".volume_space_size", le32_at(img, d + 80), SiteKind::GrowsWithDisc},
      {BothEndian32{d + 132, d + 136}, p + ".path_table_size", le32_at(img, d + 132), SiteKind::Unchanged},
      {U32Le{d + 140}, p + ".l_path_table_lba", le32_at(img, d + 140), SiteKind::AbsoluteLsn},
  };
  // Zero means that no optional table is recorded, so there is no location to remap.
  if (le32_at(img, d + 144) != 0) {
    out.push_back({U32Le{d + 144}, p + ".opt_l_path_table_lba", le32_at(img, d + 144), SiteKind::AbsoluteLsn});
  }
  out.push_back({U32Be{d + 148}, p + ".m_path_table_lba", be32_at(img, d + 148), SiteKind::AbsoluteLsn});
  // M tables and their locations are big-endian, so this zero test reads the field that way too.
  if (be32_at(img, d + 152) != 0) {
    out.push_back({U32Be{d + 152}, p + ".opt_m_path_table_lba", be32_at(img, d + 152), SiteKind::AbsoluteLsn});
  }
  // The root directory record is embedded at byte 156 of the descriptor; its extent lies 2 bytes
  // in and its data length 10, which gives 158 and 166.
  out.push_back(
      {BothEndian32{d + 158, d + 162}, p + ".root_dir_record.extent", le32_at(img, d + 158), SiteKind::AbsoluteLsn});
  out.push_back(
      {BothEndian32{d + 166, d + 170}, p + ".root_dir_record.data_len", le32_at(img, d + 166), SiteKind::Unchanged});
  // This is a length in bytes, not a count of records, so it bounds the position in the loops
  // below.
  const std::uint32_t size = le32_at(img, d + 132);
  for (const bool little : {true, false}) {
    const std::uint64_t table = std::uint64_t{little ? le32_at(img, d + 140) : be32_at(img, d + 148)} * 2048;
    for (std::uint64_t pos = 0; pos < size;) {
      // A path-table record starts with the identifier length and the extended attribute length,
      // one byte each, so the extent begins at its third byte.
      const std::uint64_t at = table + pos + 2;
      const std::uint32_t v = little ? le32_at(img, at) : be32_at(img, at);
      const auto label = fmt::format("pathtable@{}.extent", table + pos);
      if (little) {
        out.push_back({U32Le{at}, label, v, SiteKind::AbsoluteLsn});
      } else {
        out.push_back({U32Be{at}, label, v, SiteKind::AbsoluteLsn});
      }
      const std::uint8_t len = img[table + pos];
      // An odd identifier is padded to an even length: the root's one-byte name gives 8 + 1 + 1 =
      // 10, an eight-character name gives 16.
      pos += 8 + len + (len % 2);
    }
  }
  return out;
}

// The partition start is an absolute sector; the transform needs it to convert partition-relative
// blocks to sectors and back.
struct Collected {
  sites::SiteLists sites;
  std::uint32_t partition_start = 0;
};

// Every site of the source image, joined in the transform's order.
inline sacd_core::fs::FsResult<Collected> collect_all(const std::vector<std::uint8_t>& img) {
  namespace iso = sacd_core::fs::iso9660;
  namespace udf = sacd_core::fs::udf;
  namespace uf = sacd_core::fs::udf_file;
  const auto src = sacd_core::fs::ByteSource::memory(img);
  Collected c;
  c.sites.pointers = iso_volume_sites(img);
  auto pvd = iso::Pvd::parse(src);
  if (!pvd) return std::unexpected(pvd.error());
  auto root = iso::DirRecord::parse_root(pvd->root_record);
  if (!root) return std::unexpected(root.error());
  std::set<std::uint32_t> visited;
  if (auto r = iso::collect_dir_record_sites(src, pvd->logical_block_size, root->extent_lba, root->data_length, visited,
                                             0, "", c.sites.pointers, c.sites.toc_lengths);
      !r) {
    return std::unexpected(r.error());
  }
  auto anchor = udf::Avdp::parse_at(src, 256);
  if (!anchor) return std::unexpected(anchor.error());
  auto start = uf::udf_partition_start(src, anchor->main_vds);
  if (!start) return std::unexpected(start.error());
  c.partition_start = *start;
  auto vol = udf::udf_volume_sites(src, img.size() / 2048);
  if (!vol) return std::unexpected(vol.error());
  auto files = uf::udf_file_sites(src, anchor->main_vds);
  if (!files) return std::unexpected(files.error());
  // The UDF volume sites go in before the UDF file sites, and both follow the ISO sites already
  // collected.
  for (auto* part : {&*vol, &*files}) {
    c.sites.pointers.insert(c.sites.pointers.end(), part->pointers.begin(), part->pointers.end());
    c.sites.checksums.insert(c.sites.checksums.end(), part->checksums.begin(), part->checksums.end());
    c.sites.toc_lengths.insert(c.sites.toc_lengths.end(), part->toc_lengths.begin(), part->toc_lengths.end());
  }
  return c;
}

// The new image: every span's old sectors at its new place (a resized span
// keeps its old bytes and grows with zeros), then the transformed head at 0
// and the transformed tail structures at the tail's new start.
inline std::vector<std::uint8_t> assemble(const std::vector<std::uint8_t>& old, const tr::LsnMap& map,
                                          const std::vector<std::uint8_t>& head, std::uint64_t tail_old_lsn,
                                          const std::vector<std::uint8_t>& tail_fs) {
  // Starting from zeros is what fills the sectors a resized span gains: three old sectors with
  // room for five leave the last two zero.
  std::vector<std::uint8_t> out(old.size() + map.growth * 2048, 0);
  for (const auto& s : map.spans) {
    std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(s.old_start * 2048), s.sectors * 2048,
                out.begin() + static_cast<std::ptrdiff_t>(s.new_start * 2048));
  }
  // This must follow the span copies, which would otherwise put the old pointers back over the
  // transformed ones.
  std::copy(head.begin(), head.end(), out.begin());
  // The tail's old start has to lie in a span that is not resized, since the remap refuses others
  // and the result is dereferenced here.
  const auto tail_new = *map.remap_lsn(tail_old_lsn);
  std::copy(tail_fs.begin(), tail_fs.end(), out.begin() + static_cast<std::ptrdiff_t>(tail_new * 2048));
  return out;
}

}  // namespace fs_test
