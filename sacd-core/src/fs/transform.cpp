/*
 * Rewrites the file system bytes of an ISO 9660/UDF bridge for a new sector layout and checks the
 * result. collect_bridge_sites gathers the positions of pointers, lengths and checksums in the
 * source; bounded_fs_tail and coverage_guard work out and check the byte windows that hold them;
 * transform_window reads one window and patches it using an LsnMap and TocLengths. The order
 * within a window is fixed: source checksums are tested, pointers and lengths written, checksums
 * recomputed. The two verify functions read a finished image afresh. A reference that cannot be
 * mapped is refused with an FsError.
 */
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/base/geometry.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "fs/bytes.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/fs/crosscheck.hpp"
#include "sacd_core/fs/iso9660.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace sacd_core::fs::transform {

namespace {

using namespace sites;


std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

// Detects wrap-around without causing it: a + b leaves 64 bits exactly when a > UINT64_MAX - b. It
// has to be called before the sum is used.
bool add_overflows(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b; }

// One field of a site: its first byte and width.
struct Field {
  std::uint64_t offset;
  std::uint64_t width;
};

// Lists the byte ranges a site occupies, so that bounding and guarding need not know the
// encodings. A both-endian number counts as two separate fields. The final std::get throws if the
// variant gains an alternative without a case here, and the overload for TOC lengths behaves the
// same way.
std::vector<Field> fields_of(const PointerSite& s) {
  if (const auto* b = std::get_if<BothEndian32>(&s.encoding)) return {{b->le_offset, 4}, {b->be_offset, 4}};
  if (const auto* l = std::get_if<U32Le>(&s.encoding)) return {{l->offset, 4}};
  return {{std::get<U32Be>(s.encoding).offset, 4}};
}

// The widths have to agree with what apply_toc_length_sites writes: 4 bytes for each half of the
// ISO length and for the UDF extent length, 8 for the information length and the block count.
std::vector<Field> fields_of(const TocLengthSite& s) {
  if (const auto* i = std::get_if<IsoDataLength>(&s.field)) return {{i->le_offset, 4}, {i->be_offset, 4}};
  if (const auto* i = std::get_if<UdfInformationLength>(&s.field)) return {{i->offset, 8}};
  if (const auto* e = std::get_if<UdfExtentLength>(&s.field)) return {{e->offset, 4}};
  return {{std::get<UdfBlocksRecorded>(s.field).offset, 8}};
}

// Covers the 16-byte tag and also the body the CRC runs over, since both are needed in the same
// buffer to recompute the descriptor.
std::vector<Field> fields_of(const ChecksumSite& s) { return {{s.tag_offset, 16}, {s.body_offset, s.body_length}}; }

// Whether [offset, offset + width) lies wholly in the window; a window or a
// field whose end overflows holds nothing.
bool inside(Window w, Field f) {
  if (add_overflows(w.offset, w.length) || add_overflows(f.offset, f.width)) return false;
  return f.offset >= w.offset && f.offset + f.width <= w.offset + w.length;
}

// Looks only at the first byte of a field: one that starts in the buffer but runs out of it passes
// here and is refused by the slot checks. The first comparison keeps offset - base from wrapping.
bool in_window(std::uint64_t base, std::size_t len, std::uint64_t offset) {
  return offset >= base && offset - base < len;
}

// Stores the lowest byte first, so 0x1234 in two bytes becomes 34 12. Higher bits are dropped and
// the position is not checked, so callers settle range and position beforehand.
void put_le(std::vector<std::uint8_t>& buf, std::uint64_t pos, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) buf[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_be32(std::vector<std::uint8_t>& buf, std::uint64_t pos, std::uint32_t v) { detail::put32(buf, pos, v); }

// Position of a 4-byte write inside the buffer, or why not.
FsResult<std::uint64_t> u32_slot(const std::vector<std::uint8_t>& buf, std::uint64_t base, std::uint64_t offset) {
  // Callers have tested the offset with in_window, so the subtraction does not wrap. What remains
  // to be caught is a field cut off by the end: in a 2048-byte buffer, pos 2046 would need bytes
  // up to 2050.
  const std::uint64_t pos = offset - base;
  if (add_overflows(pos, 4)) return refuse("3c: write offset overflow");
  if (pos + 4 > buf.size()) return refuse(fmt::format("3c: write at {}..{} past region buffer", pos, pos + 4));
  return pos;
}

// Both halves of a both-byte field, or neither, or the straddle refusal.
FsResult<bool> both_in(std::uint64_t base, std::size_t len, std::uint64_t o1, std::uint64_t o2, const std::string& what) {
  // Skipping the field is right only when neither half starts in this buffer. Writing one half
  // alone would leave the little-endian and big-endian copies with different values.
  const bool a = in_window(base, len, o1), b = in_window(base, len, o2);
  if (a != b) return refuse(what);
  return a;
}

// A directory of the tree: its path and the sector it lies at.
struct DirPlace {
  std::string path;
  std::uint32_t extent;
};

// Walks the tree below the directory at `extent`: its "." record must name
// the directory itself and its ".." record its parent (the root's its own).
FsResult<void> check_dot_records(const ByteSource& src, std::uint32_t extent, std::uint32_t size, std::uint32_t parent,
                                 const std::string& path, std::uint32_t depth, std::vector<DirPlace>& dirs) {
  if (depth > iso9660::MAX_DEPTH) return refuse("output self-check: ISO9660 directory nesting exceeds 32");
  if (size > iso9660::MAX_DIR_BYTES) return refuse("output self-check: ISO9660 directory claims too many bytes");
  // `dirs` holds the directories met so far in the whole walk, so this stops a cycle as well as
  // two entries sharing one extent, where the expected parent would be ambiguous.
  for (const auto& d : dirs) {
    if (d.extent == extent) return refuse(fmt::format("output self-check: ISO9660 directory at sector {} listed twice", extent));
  }
  // `path` stays empty for the root so that children become "/NAME" and not "//NAME"; only the
  // stored and printed form is "/". check_path_table builds its paths in the same form and
  // compares them as strings.
  const std::string shown = path.empty() ? "/" : path;
  dirs.push_back({shown, extent});
  const std::uint64_t block = geometry::SECTOR_SIZE;
  std::uint64_t pos = std::uint64_t{extent} * block;
  const std::uint64_t end = pos + size;
  bool dot = false, dotdot = false;
  while (pos < end) {
    auto parsed = iso9660::DirRecord::parse(src, pos);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) {
      pos = (pos / block + 1) * block;
      continue;
    }
    const auto& rec = **parsed;
    // pos moves on before the record is examined, so the continue statements below cannot stall
    // the loop.
    pos += rec.len_dr;
    if (rec.file_id.size() == 1 && (rec.file_id[0] == 0x00 || rec.file_id[0] == 0x01)) {
      // For a directory at sector 600 whose parent lies at 500, "." has to read 600 and ".." 500.
      // The root is passed in as its own parent, so both of its records name the root.
      const bool self = rec.file_id[0] == 0x00;
      const std::uint32_t want = self ? extent : parent;
      if (rec.extent_lba != want) {
        return refuse(fmt::format(
            "output self-check: ISO9660 directory {} records \"{}\" at sector {}, but {} lies at sector {}", shown,
            self ? "." : "..", rec.extent_lba, self ? "the directory" : "its parent", want));
      }
      (self ? dot : dotdot) = true;
      continue;
    }
    if (!rec.is_directory) continue;
    // This directory becomes the expected parent of the child, and the sector given by the record
    // here is what the child's own "." has to repeat. A pointer updated on one side only is found
    // this way.
    if (auto r = check_dot_records(src, rec.extent_lba, rec.data_length, extent,
                                   path + "/" + iso9660::file_id_to_name(rec.file_id), depth + 1, dirs);
        !r) {
      return r;
    }
  }
  if (!dot || !dotdot) {
    return refuse(fmt::format("output self-check: ISO9660 directory {} lacks its \"{}\" record", shown,
                              dot ? ".." : "."));
  }
  return {};
}

// Every record of a path table names a directory of the tree at the sector
// where it lies, and every directory of the tree is listed.
FsResult<void> check_path_table(const ByteSource& src, std::uint64_t start, std::uint32_t size, bool little,
                                const std::string& which, const std::vector<DirPlace>& dirs) {
  std::vector<std::string> paths;  // by directory number - 1
  auto records = iso9660::read_path_table(src, start, size);
  if (!records) return std::unexpected(records.error());
  for (const auto& rec : *records) {
    const auto& b = rec.bytes;
    const std::uint8_t n = b[0];
    const std::uint32_t extent = little ? bytes::le32(b, 2) : detail::be32(b, 2);
    const std::uint16_t parent = little ? bytes::le16(b, 6) : static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    std::string path;
    // The first record is the root, and its parent number is not examined. A later record names
    // its parent by 1-based number, which has to belong to an earlier record. With record 1 as
    // "/", a record 2 named "A" with parent 1 gives "/A", and a record 3 named "B" with parent 2
    // gives "/A/B".
    if (paths.empty()) {
      path = "/";
    } else {
      if (parent == 0 || parent > paths.size()) {
        return refuse(fmt::format("output self-check: the {} path table names parent {} that it does not hold", which,
                                  parent));
      }
      const std::string& up = paths[parent - 1];
      path = (up == "/" ? "" : up) + "/" + iso9660::file_id_to_name(std::span(b).subspan(8, n));
    }
    const auto dir = std::find_if(dirs.begin(), dirs.end(), [&](const DirPlace& d) { return d.path == path; });
    if (dir == dirs.end()) {
      return refuse(fmt::format("output self-check: the {} path table lists {}, which the directory tree does not hold",
                                which, path));
    }
    if (dir->extent != extent) {
      return refuse(fmt::format(
          "output self-check: the {} path table lists {} at sector {}, but the directory lies at sector {}", which, path,
          extent, dir->extent));
    }
    paths.push_back(path);
  }
  // The loop shows only that the listed directories exist in the tree. A table listing fewer of
  // them would pass it, so the counts are compared as well.
  if (paths.size() != dirs.size()) {
    return refuse(fmt::format("output self-check: the {} path table lists {} directories, the tree holds {}", which,
                              paths.size(), dirs.size()));
  }
  return {};
}

// The tree walk comes first because it fills `dirs`, against which each recorded path table is
// then checked. The block size test precedes both, since they turn block addresses into byte
// positions with SECTOR_SIZE.
FsResult<void> check_directory_links(const ByteSource& src, const iso9660::Pvd& pvd) {
  if (auto ok = iso9660::check_sector_sized_blocks(pvd.logical_block_size); !ok) return ok;
  auto root = iso9660::DirRecord::parse_root(pvd.root_record);
  if (!root) return std::unexpected(root.error());
  std::vector<DirPlace> dirs;
  if (auto r = check_dot_records(src, root->extent_lba, root->data_length, root->extent_lba, "", 0, dirs); !r) return r;
  const std::tuple<std::uint32_t, bool, const char*> tables[] = {{pvd.type_l_path_table, true, "Type L"},
                                                                 {pvd.optional_type_l_path_table, true, "optional Type L"},
                                                                 {pvd.type_m_path_table, false, "Type M"},
                                                                 {pvd.optional_type_m_path_table, false, "optional Type M"}};
  for (const auto& [location, little, which] : tables) {
    if (location == 0) continue;
    if (auto r = check_path_table(src, std::uint64_t{location} * geometry::SECTOR_SIZE, pvd.path_table_size, little,
                                  which, dirs);
        !r) {
      return r;
    }
  }
  return {};
}

}  // namespace

// Merges the sites of both file systems into one set of lists: ISO 9660 is written straight into
// the result, then the UDF volume and file sites are appended. partition_start is kept because
// new_value needs it to convert partition-relative blocks. A refusal from one part discards the
// whole result.
FsResult<BridgeSites> collect_bridge_sites(const ByteSource& src) {
  BridgeSites out;
  if (auto r = iso9660::collect_volume_sites(src, out.sites); !r) return std::unexpected(r.error());
  // Sector 256 is the usual fixed place of the UDF anchor. Its main_vds leads to both the
  // partition start and the file sites.
  auto anchor = udf::Avdp::parse_at(src, 256);
  if (!anchor) return std::unexpected(anchor.error());
  auto start = udf_file::udf_partition_start(src, anchor->main_vds);
  if (!start) return std::unexpected(start.error());
  out.partition_start = *start;
  auto volume = udf::udf_volume_sites(src, src.len() / geometry::SECTOR_SIZE);
  if (!volume) return std::unexpected(volume.error());
  auto files = udf_file::udf_file_sites(src, anchor->main_vds);
  if (!files) return std::unexpected(files.error());
  for (auto* part : {&*volume, &*files}) {
    auto& s = out.sites;
    s.pointers.insert(s.pointers.end(), part->pointers.begin(), part->pointers.end());
    s.checksums.insert(s.checksums.end(), part->checksums.begin(), part->checksums.end());
    s.toc_lengths.insert(s.toc_lengths.end(), part->toc_lengths.begin(), part->toc_lengths.end());
    s.runs.insert(s.runs.end(), part->runs.begin(), part->runs.end());
  }
  return out;
}

// An empty result means that no length is known for the file; apply_toc_length_sites refuses on it
// instead of leaving the old length in place.
std::optional<std::uint64_t> TocLengths::get(TocFile f) const {
  switch (f) {
    case TocFile::TwoChannel: return two_channel;
    case TocFile::TwoChannelB: return two_channel_b;
    case TocFile::Multichannel: return multichannel;
    case TocFile::MultichannelB: return multichannel_b;
  }
  return std::nullopt;
}

// Finds the first span holding the sector and shifts the sector by the distance that span moves.
// With old_start 1000, 50 sectors and new_start 1200, LSN 1010 becomes 1210, while 1050 already
// lies outside the span. A sector in no span is refused, as nothing tells where it went.
FsResult<std::uint64_t> LsnMap::remap_lsn(std::uint64_t lsn) const {
  for (const auto& s : spans) {
    if (add_overflows(s.old_start, s.sectors)) return refuse("3c remap: span end overflows u64");
    if (lsn < s.old_start || lsn >= s.old_start + s.sectors) continue;
    // In a region that changed size, the distance from its start no longer tells where a sector's
    // content went. The refusal covers the first sector of the region too.
    if (s.resized) {
      return refuse(fmt::format(
          "3c remap: old LSN {} falls inside a resized region (start {}, {} sectors) - unexpected FS reference", lsn,
          s.old_start, s.sectors));
    }
    if (add_overflows(s.new_start, lsn - s.old_start)) return refuse("3c remap: remapped LSN overflows u64");
    return s.new_start + (lsn - s.old_start);
  }
  return refuse(fmt::format("3c remap: old LSN {} is in no region", lsn));
}

// Trims the tail to the part that holds file system fields and reports the rest of the image as
// padding. The end is the highest field end, rounded up to a sector. Say the tail runs from
// 2048000 to the end of a 2097152-byte image and the last field ends at 2050100: the end becomes
// 1002 * 2048 = 2052096, the length 4096 and the padding 45056.
FsResult<BoundedTail> bounded_fs_tail(Window tail, std::uint64_t image_len, const SiteLists& sites) {
  const std::uint64_t a = tail.offset;
  if (add_overflows(a, tail.length)) return refuse("3c: tail start + length overflows u64");
  const std::uint64_t e = a + tail.length;
  // With no field in the tail, g stays at its start, and for a start on a sector boundary the
  // bounded length is then 0.
  std::uint64_t g = a;
  const auto take = [&](const std::vector<Field>& fs) -> FsResult<void> {
    for (const Field& f : fs) {
      // A field belongs to the tail by its first byte. One that runs past e still raises g, but
      // the result is capped at e below, and coverage_guard then finds the field not wholly
      // covered.
      if (f.offset < a || f.offset >= e) continue;
      if (add_overflows(f.offset, f.width)) return refuse("3c: tail site end overflows u64");
      g = std::max(g, f.offset + f.width);
    }
    return {};
  };
  for (const auto& s : sites.pointers) {
    if (auto r = take(fields_of(s)); !r) return std::unexpected(r.error());
  }
  for (const auto& s : sites.checksums) {
    if (auto r = take(fields_of(s)); !r) return std::unexpected(r.error());
  }
  for (const auto& s : sites.toc_lengths) {
    if (auto r = take(fields_of(s)); !r) return std::unexpected(r.error());
  }
  if (add_overflows(g, geometry::SECTOR_SIZE - 1)) return refuse("3c: tail FS-end round-up overflows u64");
  const std::uint64_t h = std::min(e, (g + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE * geometry::SECTOR_SIZE);
  if (h < a) return refuse("3c: bounded FS-tail length underflow");
  if (image_len < h) return refuse("3c: padding length underflow (fs_end past file length)");
  return BoundedTail{a, h - a, h, image_len - h};
}

// The patching functions pass over a field that starts outside their buffer, because the lists
// describe the whole image and not one window. This check turns a field that neither window would
// rewrite into a refusal. Each field must lie wholly in one window; being split between head and
// tail does not count.
FsResult<void> coverage_guard(const SiteLists& sites, Window head, Window tail_fs) {
  const auto covered = [&](Field f) { return inside(head, f) || inside(tail_fs, f); };
  for (const auto& s : sites.pointers) {
    for (const Field f : fields_of(s)) {
      if (!covered(f)) {
        return refuse(fmt::format(
            "3c: pointer site {} at byte {} falls outside the head and tail FS regions (unexpected mid-disc FS "
            "reference)",
            s.label, f.offset));
      }
    }
  }
  for (const auto& s : sites.checksums) {
    for (const Field f : fields_of(s)) {
      if (!covered(f)) {
        return refuse(fmt::format("3c: checksum site (tag at byte {}) falls outside the head and tail FS regions",
                                  s.tag_offset));
      }
    }
  }
  for (const auto& s : sites.toc_lengths) {
    for (const Field f : fields_of(s)) {
      if (!covered(f)) {
        return refuse(fmt::format(
            "3c: Area TOC length site {} at byte {} falls outside the head and tail FS regions (unexpected mid-disc "
            "FS reference)",
            s.label, f.offset));
      }
    }
  }
  return {};
}

// Gives one of three outcomes: an error when the value cannot be mapped, an empty optional when
// the field stays as it is, or the new number. The sums are made in 64 bits and tested against 32
// at the end, so a value too large for its field is refused and not cut short.
FsResult<std::optional<std::uint32_t>> new_value(const PointerSite& site, const LsnMap& map,
                                                 std::uint32_t partition_start) {
  std::uint64_t v = 0;
  switch (site.kind) {
    case SiteKind::Unchanged:
      return std::nullopt;
    case SiteKind::AbsoluteLsn: {
      auto r = map.remap_lsn(site.value);
      if (!r) return std::unexpected(r.error());
      v = *r;
      break;
    }
    // The stored block counts from the partition start, so it is made an LSN, remapped and
    // converted back. With the partition at 300, block 20 is LSN 320; if that moves to 420, the
    // new block is 120. The old start is used both ways, which is valid only while the partition
    // stays where it is; transform_window checks that first.
    case SiteKind::PartitionBlock: {
      if (add_overflows(site.value, partition_start)) return refuse("3c: partition-relative base + block overflow");
      auto r = map.remap_lsn(site.value + partition_start);
      if (!r) return std::unexpected(r.error());
      if (*r < partition_start) return refuse("3c: remapped block precedes the partition start");
      v = *r - partition_start;
      break;
    }
    // No span is looked up here: a recorded size of 1000 with a growth of 24 becomes 1024.
    case SiteKind::GrowsWithDisc:
      if (add_overflows(site.value, map.growth)) return refuse("3c: length-blocks + growth overflow");
      v = site.value + map.growth;
      break;
  }
  if (v > UINT32_MAX) return refuse(fmt::format("3c: remapped value {} does not fit u32 (site {})", v, site.label));
  return static_cast<std::uint32_t>(v);
}

// `base` is the image position of buf[0]. A field that starts outside the buffer is no error,
// since the site may belong to another window; one that starts inside but does not fit is refused.
FsResult<void> write_u32(std::vector<std::uint8_t>& buf, std::uint64_t base, const SiteEncoding& encoding,
                         std::uint32_t value, const std::string& label) {
  if (const auto* l = std::get_if<U32Le>(&encoding)) {
    if (!in_window(base, buf.size(), l->offset)) return {};
    auto pos = u32_slot(buf, base, l->offset);
    if (!pos) return std::unexpected(pos.error());
    put_le(buf, *pos, value, 4);
    return {};
  }
  if (const auto* b = std::get_if<U32Be>(&encoding)) {
    if (!in_window(base, buf.size(), b->offset)) return {};
    auto pos = u32_slot(buf, base, b->offset);
    if (!pos) return std::unexpected(pos.error());
    put_be32(buf, *pos, value);
    return {};
  }
  const auto& both = std::get<BothEndian32>(encoding);
  auto in = both_in(base, buf.size(), both.le_offset, both.be_offset,
                    fmt::format("3c: both-byte field straddles the region buffer boundary (site {})", label));
  if (!in) return std::unexpected(in.error());
  if (!*in) return {};
  // Both positions are settled before the first write, so a refusal cannot leave one half changed.
  auto p1 = u32_slot(buf, base, both.le_offset);
  if (!p1) return std::unexpected(p1.error());
  auto p2 = u32_slot(buf, base, both.be_offset);
  if (!p2) return std::unexpected(p2.error());
  put_le(buf, *p1, value, 4);
  put_be32(buf, *p2, value);
  return {};
}

// The new value is worked out before write_u32 looks at the window. A pointer that cannot be
// mapped therefore refuses this window even if its field lies elsewhere.
FsResult<void> apply_pointer_sites(std::vector<std::uint8_t>& buf, std::uint64_t base,
                                   const std::vector<PointerSite>& sites, const LsnMap& map,
                                   std::uint32_t partition_start) {
  for (const auto& s : sites) {
    auto v = new_value(s, map, partition_start);
    if (!v) return std::unexpected(v.error());
    if (!*v) continue;
    if (auto r = write_u32(buf, base, s.encoding, **v, s.label); !r) return r;
  }
  return {};
}

// The length of one Area TOC file can be recorded in four forms, two of them byte lengths in UDF
// and one a block count, and they are derived here from the same entry in `lengths`. A missing
// length is refused before the window is considered, so that holds for sites outside the buffer
// too.
FsResult<void> apply_toc_length_sites(std::vector<std::uint8_t>& buf, std::uint64_t base,
                                      const std::vector<TocLengthSite>& sites, const TocLengths& lengths) {
  // A field of `width` bytes at `offset`, in the window: its buffer position.
  const auto slot = [&](std::uint64_t offset, std::uint64_t width, std::string past) -> FsResult<std::uint64_t> {
    const std::uint64_t pos = offset - base;
    if (add_overflows(pos, width)) return refuse("3c: length write overflow");
    if (pos + width > buf.size()) return refuse(std::move(past));
    return pos;
  };
  for (const auto& s : sites) {
    const auto len = lengths.get(s.file);
    if (!len) {
      return refuse(fmt::format(
          "3c: the bridge records an Area TOC file whose length the standard ties to {}, but the rebuilt disc states "
          "no such length - refusing to guess it",
          toc_length_name(s.file)));
    }
    if (const auto* iso = std::get_if<IsoDataLength>(&s.field)) {
      // put_le and the cast below would silently drop the high bits, so the range is tested ahead
      // of them.
      if (*len > UINT32_MAX) {
        return refuse(fmt::format("3c: Area TOC length {} does not fit the 32-bit field (site {})", *len, s.label));
      }
      auto in = both_in(base, buf.size(), iso->le_offset, iso->be_offset,
                        fmt::format("3c: both-byte length field straddles the region buffer boundary (site {})", s.label));
      if (!in) return std::unexpected(in.error());
      if (!*in) continue;
      auto p1 = u32_slot(buf, base, iso->le_offset);
      if (!p1) return std::unexpected(p1.error());
      auto p2 = u32_slot(buf, base, iso->be_offset);
      if (!p2) return std::unexpected(p2.error());
      put_le(buf, *p1, *len, 4);
      put_be32(buf, *p2, static_cast<std::uint32_t>(*len));
    } else if (const auto* info = std::get_if<UdfInformationLength>(&s.field)) {
      if (!in_window(base, buf.size(), info->offset)) continue;
      auto pos = slot(info->offset, 8,
                      fmt::format("3c: 64-bit length at {} runs past the region buffer (site {})", info->offset, s.label));
      if (!pos) return std::unexpected(pos.error());
      put_le(buf, *pos, *len, 8);
    } else if (const auto* ext = std::get_if<UdfExtentLength>(&s.field)) {
      if (!in_window(base, buf.size(), ext->offset)) continue;
      auto pos = slot(ext->offset, 4,
                      fmt::format("3c: extent length at {} runs past the region buffer (site {})", ext->offset, s.label));
      if (!pos) return std::unexpected(pos.error());
      if (*len >= (1ull << 30)) {
        return refuse(
            fmt::format("3c: Area TOC length {} exceeds the 30-bit extent length field (site {})", *len, s.label));
      }
      // The top two bits of a UDF extent length hold the extent type and the lower 30 the length.
      // The type is taken from the buffer and kept: 0x40000800 with a new length of 4096 becomes
      // 0x40001000.
      const std::uint32_t type_bits = bytes::le32(buf, *pos) & 0xC0000000u;
      put_le(buf, *pos, type_bits | static_cast<std::uint32_t>(*len), 4);
    } else {
      const auto& rec = std::get<UdfBlocksRecorded>(s.field);
      if (!in_window(base, buf.size(), rec.offset)) continue;
      auto pos = slot(rec.offset, 8,
                      fmt::format("3c: 64-bit block count at {} runs past the region buffer (site {})", rec.offset, s.label));
      if (!pos) return std::unexpected(pos.error());
      // This field counts blocks, so the length is rounded up to whole sectors: 20481 bytes give
      // 22528 / 2048 = 11.
      put_le(buf, *pos, (*len + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE, 8);
    }
  }
  return {};
}

// Has to run after the pointer and length writes, since the CRC covers bytes they change. A tag
// not wholly in the buffer is passed over, but once the tag is here its body must be here as well,
// or the CRC could not be computed.
FsResult<void> recompute_checksums(std::vector<std::uint8_t>& buf, std::uint64_t base,
                                   const std::vector<ChecksumSite>& sites) {
  const std::uint64_t end = base + buf.size();
  for (const auto& s : sites) {
    if (add_overflows(s.tag_offset, 16)) return refuse("3c: checksum tag end overflows u64");
    if (s.tag_offset < base || s.tag_offset + 16 > end) continue;
    if (s.body_offset < base) return refuse("3c: checksum body offset precedes region base");
    if (add_overflows(s.body_offset, s.body_length)) return refuse("3c: checksum body range overflow");
    if (s.body_offset + s.body_length > end) return refuse("3c: checksum body range past region buffer");
    const std::uint64_t tag = s.tag_offset - base;
    const std::uint64_t body = s.body_offset - base;
    const std::uint16_t crc =
        s.body_length == 0 ? 0 : udf::descriptor_crc(std::span<const std::uint8_t>(buf).subspan(body, s.body_length));
    if (tag + 10 > buf.size()) return refuse("3c: CRC slot past region buffer");
    // The CRC goes into tag bytes 8 and 9 first, because the checksum in byte 4 is taken over the
    // tag that contains it. In the other order the checksum would still match the old CRC.
    put_le(buf, tag + 8, crc, 2);
    if (tag + 16 > buf.size()) return refuse("3c: tag range past region buffer");
    buf[tag + 4] = udf::tag_checksum(std::span<const std::uint8_t>(buf).subspan(tag, 16));
  }
  return {};
}

// A pointer names only the first sector, so a file reaching into a span that moves differently
// would start in the right place and continue in the wrong one. This refuses such a run. For
// example, 5000 bytes at LSN 500 take sectors 500 to 502; if a span that moves by another distance
// begins at 502, the run no longer holds together.
FsResult<void> runs_move_whole(const std::vector<ExtentRun>& runs, const LsnMap& map) {
  for (const auto& run : runs) {
    if (run.bytes == 0) continue;
    const std::uint64_t sectors = (run.bytes + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE;
    if (add_overflows(run.lsn, sectors)) return refuse(fmt::format("3c remap: {} end overflows u64", run.label));
    const std::uint64_t end = run.lsn + sectors;
    // Refuses a run that begins in no span or in a resized one. Otherwise the result sets the
    // distance that the remaining sectors must share.
    auto first = map.remap_lsn(run.lsn);
    if (!first) return std::unexpected(first.error());
    // Sectors of the run found in some span, and the distance each span moves.
    std::uint64_t covered = 0;
    for (const auto& s : map.spans) {
      if (add_overflows(s.old_start, s.sectors)) return refuse("3c remap: span end overflows u64");
      // The half-open range [lo, hi) is the overlap of the span with the run; spans that do not
      // touch the run are skipped, whatever distance they move.
      const std::uint64_t lo = std::max(s.old_start, run.lsn), hi = std::min(s.old_start + s.sectors, end);
      if (lo >= hi) continue;
      // The unsigned subtraction wraps when a region moves towards the start of the disc, but both
      // sides wrap alike, so equal distances still compare equal.
      const bool same_distance = s.new_start - s.old_start == *first - run.lsn;
      if (s.resized || !same_distance) {
        return refuse(fmt::format(
            "3c remap: {} (sectors {}..={}) reaches into a region that {} under relayout, but its recorded length "
            "would stay as it is - refusing",
            run.label, run.lsn, end - 1, s.resized ? "changed size" : "moved by another distance"));
      }
      covered += hi - lo;
    }
    // Adding up the overlaps finds what the loop cannot see: a gap between spans, or a run that
    // ends after the last one, leaves fewer sectors covered than the run has.
    if (covered != sectors) {
      return refuse(fmt::format("3c remap: {} (sectors {}..={}) runs past the regions of the layout", run.label,
                                run.lsn, end - 1));
    }
  }
  return {};
}

// Recomputing would give an already damaged descriptor a valid checksum and so hide the damage.
// The test needs the bytes as read from the source, so it must run before the first write to the
// buffer.
FsResult<void> checksums_sound_before(const std::vector<std::uint8_t>& buf, std::uint64_t base,
                                      const std::vector<ChecksumSite>& sites) {
  const std::uint64_t end = base + buf.size();
  for (const auto& s : sites) {
    if (add_overflows(s.tag_offset, 16) || s.tag_offset < base || s.tag_offset + 16 > end) continue;
    // A body past the window is refused when the checksums are recomputed.
    if (s.body_offset < base || add_overflows(s.body_offset, s.body_length) || s.body_offset + s.body_length > end) {
      continue;
    }
    const std::uint64_t tag = s.tag_offset - base;
    const auto bytes = std::span<const std::uint8_t>(buf);
    if (!udf::tag_checksum_ok(bytes.subspan(tag, 16))) {
      return refuse(fmt::format(
          "3c: the UDF descriptor at byte {} fails its tag checksum in the source - refusing to give damaged bytes a "
          "fresh checksum",
          s.tag_offset));
    }
    // Without a body the stored CRC is not compared; recompute_checksums later writes 0 there.
    if (s.body_length == 0) continue;
    if (udf::descriptor_crc(bytes.subspan(s.body_offset - base, s.body_length)) != bytes::le16(buf, tag + 8)) {
      return refuse(fmt::format(
          "3c: the UDF descriptor at byte {} fails its descriptor CRC in the source - refusing to give damaged bytes "
          "a fresh CRC",
          s.tag_offset));
    }
  }
  return {};
}

// Returns the patched copy of one window. The source is only read, and a refusal at any step
// returns no bytes. The runs are checked for the whole image and not just for this window, so an
// unsuitable layout is refused before anything is read.
FsResult<std::vector<std::uint8_t>> transform_window(const ByteSource& src, Window window, const SiteLists& sites,
                                                     const TocLengths& lengths, const LsnMap& map,
                                                     std::uint32_t partition_start) {
  if (auto whole = runs_move_whole(sites.runs, map); !whole) return std::unexpected(whole.error());
  auto read = src.read_at(window.offset, window.length);
  if (!read) return std::unexpected(read.error());
  std::vector<std::uint8_t> buf = std::move(*read);
  // The checksum functions compute base + buf.size() without a test of their own and rely on this
  // one.
  if (add_overflows(window.offset, buf.size())) return refuse("3c: region base + length overflows u64");
  if (auto sound = checksums_sound_before(buf, window.offset, sites.checksums); !sound) {
    return std::unexpected(sound.error());
  }
  // Partition-relative blocks are converted to and from LSNs with the old partition start, so that
  // sector has to map to itself. Without such sites the test is skipped, and the partition start
  // need not be in a span at all.
  const bool relative = std::any_of(sites.pointers.begin(), sites.pointers.end(),
                                    [](const PointerSite& s) { return s.kind == SiteKind::PartitionBlock; });
  if (relative) {
    auto moved = map.remap_lsn(partition_start);
    if (!moved) return std::unexpected(moved.error());
    if (*moved != partition_start) {
      return refuse(fmt::format(
          "3c: UDF partition start moved under relayout ({} -> {}); partition-relative remap would use a stale base - "
          "refusing",
          partition_start, *moved));
    }
  }
  if (auto r = apply_pointer_sites(buf, window.offset, sites.pointers, map, partition_start); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = apply_toc_length_sites(buf, window.offset, sites.toc_lengths, lengths); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = recompute_checksums(buf, window.offset, sites.checksums); !r) return std::unexpected(r.error());
  return buf;
}

// Works from the output image alone: first the descriptors and directory links, then the two file
// inventories against each other, and last the recorded sizes and extents against the length of
// the disc.
FsResult<void> verify_transformed_output(const ByteSource& src) {
  // Rounds down, so a trailing part of a sector does not count as disc space.
  const std::uint64_t D = src.len() / geometry::SECTOR_SIZE;
  if (!classify::has_iso9660_vd(src)) {
    bool udf_mark = false;
    // The mark sits in bytes 1 to 5 of a sector, after the type byte. The search only decides
    // which of the two refusals is given, and a sector that cannot be read counts as one without a
    // mark.
    for (std::uint64_t s = 16; s <= 31 && !udf_mark; ++s) {
      auto mark = src.read_at(s * geometry::SECTOR_SIZE + 1, 5);
      udf_mark = mark && classify::is_udf_recognition_mark(*mark);
    }
    if (!udf_mark) return refuse("output self-check: no ISO9660/UDF bridge found in the transformed image");
    return refuse(
        "this image carries a UDF file system and no ISO 9660 one; the FS report cross-checks the two against each "
        "other and has nothing to compare");
  }
  auto pvd = iso9660::Pvd::parse(src);
  if (!pvd) return std::unexpected(pvd.error());
  // Called for its refusals alone, such as a missing terminator or an unhandled descriptor type;
  // the list of sectors is not used.
  if (auto set = iso9660::primary_descriptor_sectors(src); !set) return std::unexpected(set.error());
  auto iso_files = iso9660::read_inventory(src, *pvd);
  if (!iso_files) return std::unexpected(iso_files.error());
  if (auto links = check_directory_links(src, *pvd); !links) return links;
  auto anchor = udf::Avdp::parse_at(src, 256);
  if (!anchor) return std::unexpected(anchor.error());
  auto udf_files = udf_file::read_udf_inventory(src, anchor->main_vds);
  if (!udf_files) return std::unexpected(udf_files.error());
  if (auto r = crosscheck::cross_check_inventories(*iso_files, *udf_files); !r) return r;
  auto again = iso9660::Pvd::parse(src);
  if (!again) return std::unexpected(again.error());
  if (again->volume_space_size > D) {
    return refuse(fmt::format("output self-check: ISO9660 volume_space_size {} exceeds disc size {} sectors",
                              again->volume_space_size, D));
  }
  for (const auto* list : {&*iso_files, &*udf_files}) {
    for (const auto& f : *list) {
      for (const auto& e : f.extents) {
        // The first sector after the extent, so it may equal D. An extent at 100 with 2049 bytes
        // takes two sectors and ends at 102. The casts keep the sum from wrapping in 32 bits.
        const std::uint64_t end = std::uint64_t{e.start} + (std::uint64_t{e.length} + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE;
        if (end > D) {
          return refuse(
              fmt::format("output self-check: file {} extent ends at sector {}, past the disc size {}", f.path, end, D));
        }
      }
    }
  }
  return {};
}

// Compares the number of backup anchors before and after, then checks each one found in the new
// image against its own position and against the main anchor. The contents of the old anchors are
// not compared, because their addresses may have changed with the layout.
FsResult<void> verify_backup_anchors_preserved(const ByteSource& old_image, const ByteSource& new_image) {
  auto before = udf::backup_avdp_anchors(old_image);
  if (!before) return std::unexpected(before.error());
  auto after = udf::backup_avdp_anchors(new_image);
  if (!after) return std::unexpected(after.error());
  if (before->size() != after->size()) {
    return refuse(fmt::format("output self-check: the image had {} backup UDF anchor(s), the grown image has {}",
                              before->size(), after->size()));
  }
  // With equal counts this means that neither image has a backup anchor, so the main anchor need
  // not be read.
  if (after->empty()) return {};
  auto main = udf::Avdp::parse_at(new_image, 256);
  if (!main) return std::unexpected(main.error());
  for (const auto& b : *after) {
    auto tag = new_image.read_at(b.anchor.offset, 16);
    if (!tag) return std::unexpected(tag.error());
    // Bytes 12 to 15 of a UDF tag record the sector the descriptor lies at. A backup moved to a
    // new place without an update of this field would still name its old sector.
    const std::uint32_t named = bytes::le32(*tag, 12);
    if (named != b.lsn) {
      return refuse(
          fmt::format("output self-check: the backup UDF anchor at sector {} names sector {} as its own", b.lsn, named));
    }
    // The result is an optional, and only a definite false is refused; an empty one passes.
    if (udf::descriptor_crc_ok_at(new_image, b.anchor.offset) == std::optional<bool>(false)) {
      return refuse(fmt::format("output self-check: the backup UDF anchor at sector {} fails its descriptor CRC", b.lsn));
    }
    // A backup is of use only if it leads to the same descriptor sequences as the main anchor. A
    // difference shows that one of the two was not updated along with the other.
    if (b.anchor.main_vds != main->main_vds || b.anchor.reserve_vds != main->reserve_vds) {
      return refuse(fmt::format(
          "output self-check: the backup UDF anchor at sector {} points at other descriptor sequences than the anchor "
          "at sector 256",
          b.lsn));
    }
  }
  return {};
}

}  // namespace sacd_core::fs::transform
