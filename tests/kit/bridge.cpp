/*
 * Builds the ISO 9660 and UDF structures that make given sector ranges of a disc image appear as
 * files, and returns them as whole sectors keyed by sector number. build_bridge turns the file
 * list into one tree for both formats, settles sizes and addresses, and then writes the
 * descriptors, because they point at one another. File contents are never written, only pointed
 * at, so both formats refer to the same data and two files may overlap. Each finished sector goes
 * through Builder::put, which refuses a second claim on the same number. write_bridge copies the
 * result into an image in memory or on disk, and add_bridge attaches it to a disc spec as
 * overlays. The remaining functions derive the file list and addresses from a planned disc layout.
 */
#include "kit/bridge.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "kit/image.hpp"

namespace kit {

namespace {

using Sector = std::vector<std::uint8_t>;

constexpr std::uint32_t HEAD_END = 510;          // first sector of the SACD area
constexpr std::uint64_t ISO_MAX_EXTENT = 0xFFFFF800;  // largest whole-sector u32
constexpr std::uint64_t UDF_MAX_EXTENT = 0x3FFFF800;  // largest whole-sector 30-bit length

// ---- little helpers for the two formats' field encodings -----------------

void le16(Sector& s, std::size_t at, std::uint16_t v) {
  // None of these field writers checks bounds, so the caller must pass a buffer that holds the
  // whole field from `at` on.
  s[at] = static_cast<std::uint8_t>(v);
  s[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void be16(Sector& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<std::uint8_t>(v >> 8);
  s[at + 1] = static_cast<std::uint8_t>(v);
}
void le32(Sector& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void be32(Sector& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
void le64(Sector& s, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// ECMA-119 both-byte-order fields.
void both16(Sector& s, std::size_t at, std::uint16_t v) {
  le16(s, at, v);
  be16(s, at + 2, v);
}
void both32(Sector& s, std::size_t at, std::uint32_t v) {
  le32(s, at, v);
  be32(s, at + 4, v);
}
// Fills the whole field: a value longer than `width` is cut, a shorter one is followed by `pad`.
// ISO 9660 fields want spaces, while the UDF callers pass '\0'.
void text(Sector& s, std::size_t at, std::size_t width, std::string_view v, char pad = ' ') {
  for (std::size_t i = 0; i < width; ++i) s[at + i] = static_cast<std::uint8_t>(i < v.size() ? v[i] : pad);
}

// ECMA-119 17-byte volume date: 2026-01-01 00:00:00.00, GMT.
void iso_long_date(Sector& s, std::size_t at) {
  text(s, at, 16, "2026010100000000");
  s[at + 16] = 0;
}
// ECMA-119 7-byte recording date.
void iso_short_date(Sector& s, std::size_t at) {
  const std::uint8_t d[7] = {126, 1, 1, 0, 0, 0, 0};
  std::copy(std::begin(d), std::end(d), s.begin() + static_cast<std::ptrdiff_t>(at));
}

// ECMA-167 1/7.2.12 dstring in OSTA CS0 with 8-bit characters.
void dstring(Sector& s, std::size_t at, std::size_t width, std::string_view v) {
  // An empty string stays an all-zero field, without even the compression byte.
  if (v.empty()) return;
  // Two bytes of the field are taken by the leading compression byte and the trailing length. A
  // 40-character name in a 32-byte field keeps 30 characters, and its last byte becomes 31, since
  // the length counts the compression byte too.
  const std::size_t n = std::min(v.size(), width - 2);
  s[at] = 8;
  for (std::size_t i = 0; i < n; ++i) s[at + 1 + i] = static_cast<std::uint8_t>(v[i]);
  s[at + width - 1] = static_cast<std::uint8_t>(n + 1);
}
// charspec: CS0, "OSTA Compressed Unicode".
void charspec(Sector& s, std::size_t at) {
  s[at] = 0;
  text(s, at + 1, 63, "OSTA Compressed Unicode", '\0');
}
// regid: flags, 23-byte identifier, 8-byte suffix.
void regid(Sector& s, std::size_t at, std::string_view id, std::array<std::uint8_t, 8> suffix = {}, std::uint8_t flags = 0) {
  s[at] = flags;
  text(s, at + 1, 23, id, '\0');
  std::copy(suffix.begin(), suffix.end(), s.begin() + static_cast<std::ptrdiff_t>(at + 24));
}
// UDF 1.02 revision in a domain or UDF identifier suffix.
constexpr std::array<std::uint8_t, 8> UDF_SUFFIX{0x02, 0x01, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 8> DOMAIN_SUFFIX{0x02, 0x01, 0x03, 0, 0, 0, 0, 0};
constexpr std::string_view IMPL_ID = "*Orvisk test kit";

// timestamp (ECMA-167 1/7.3): local time, 2026-01-01 00:00:00.
void timestamp(Sector& s, std::size_t at) {
  le16(s, at, 0x1000);
  le16(s, at + 2, 2026);
  s[at + 4] = 1;
  s[at + 5] = 1;
}

// Tag last: its CRC covers the finished body and its checksum the tag.
void tag(Sector& s, std::size_t at, std::uint16_t id, std::uint32_t location, std::uint16_t crc_length) {
  // `location` must be the address at which the descriptor is recorded: an absolute sector for
  // volume structures, a partition-relative block for those inside the partition. `crc_length`
  // leaves out the 16 bytes of the tag itself, so a 134-byte descriptor passes 118.
  le16(s, at, id);
  le16(s, at + 2, 2);
  s[at + 5] = 0;
  le16(s, at + 6, 0);
  le16(s, at + 10, crc_length);
  le32(s, at + 12, location);
  le16(s, at + 8, udf_crc(std::span<const std::uint8_t>(s).subspan(at + 16, crc_length)));
  unsigned sum = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // Byte 4 is where the checksum itself goes, so it is left out of the sum. The CRC is already
    // stored by now and is therefore covered.
    if (i != 4) sum += s[at + i];
  }
  s[at + 4] = static_cast<std::uint8_t>(sum);
}

// Rounds up to whole sectors: with 2048-byte sectors, 2048 bytes take 1, 2049 take 2, and 0 take
// none.
std::uint32_t sectors_for(std::uint64_t bytes) { return static_cast<std::uint32_t>((bytes + SECTOR - 1) / SECTOR); }

// ---- the tree both file systems list ------------------------------------

struct Node {
  std::string name;
  std::string path;  // "/" for the root
  bool is_dir = true;
  const BridgeFile* file = nullptr;
  std::vector<std::unique_ptr<Node>> children;  // sorted by name
  Node* parent = nullptr;
  // ISO 9660
  std::uint32_t iso_lsn = 0, iso_size = 0, iso_number = 0;
  // UDF
  std::uint32_t fe_block = 0, data_block = 0, fid_bytes = 0;
  std::uint64_t unique_id = 0;
};

// Walks each path part by part and creates the directories it passes through, so directories never
// need listing. "/A/B" makes directory A holding file B; a later "/A", a second "/A/B" or a
// "/A/B/C" is then refused. Empty parts, as in "/A//B" or "/A/", are refused as well.
std::expected<std::unique_ptr<Node>, std::string> build_tree(const std::vector<BridgeFile>& files) {
  auto root = std::make_unique<Node>();
  root->path = "/";
  for (const auto& f : files) {
    if (f.path.size() < 2 || f.path[0] != '/') return std::unexpected("bridge path must start with '/': " + f.path);
    Node* at = root.get();
    std::size_t pos = 1;
    while (true) {
      const std::size_t slash = f.path.find('/', pos);
      const std::string part = f.path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
      if (part.empty() || part == "." || part == "..") return std::unexpected("bad bridge path: " + f.path);
      const bool last = slash == std::string::npos;
      auto it = std::find_if(at->children.begin(), at->children.end(), [&](const auto& c) { return c->name == part; });
      if (it == at->children.end()) {
        auto n = std::make_unique<Node>();
        n->name = part;
        // The root's own path is "/", so it is replaced by an empty prefix here; otherwise its
        // children would start with "//".
        n->path = (at == root.get() ? "" : at->path) + "/" + part;
        n->is_dir = !last;
        n->parent = at;
        // Points into the caller's vector, which must not be resized while the tree is in use.
        if (last) n->file = &f;
        at->children.push_back(std::move(n));
        // push_back may have moved the vector's storage, so the iterator is taken afresh.
        it = at->children.end() - 1;
      } else if (last || !(*it)->is_dir) {
        return std::unexpected("bridge path listed twice or under a file: " + f.path);
      }
      at = it->get();
      if (last) break;
      pos = slash + 1;
    }
  }
  // Directory records are sorted by identifier; directories and files share
  // one order.
  std::deque<Node*> todo{root.get()};
  while (!todo.empty()) {
    Node* n = todo.front();
    todo.pop_front();
    std::sort(n->children.begin(), n->children.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
    for (auto& c : n->children) {
      if (c->is_dir) todo.push_back(c.get());
    }
  }
  return root;
}

// Lists every directory with parents before children. The path table relies on this, since an
// entry names its parent by a number that must already be given. The loop uses an index because
// the vector grows while it is walked.
std::vector<Node*> dirs_breadth_first(Node* root) {
  std::vector<Node*> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (auto& c : out[i]->children) {
      if (c->is_dir) out.push_back(c.get());
    }
  }
  return out;
}

// Splits a file length into extents of at most `max` bytes, which must not be zero: 5000 with a
// maximum of 4096 gives 4096 and 904. A zero length still gives one chunk of 0, so that an empty
// file gets an ISO 9660 directory record.
std::vector<std::uint64_t> chunks(std::uint64_t length, std::uint64_t max) {
  std::vector<std::uint64_t> out;
  if (length == 0) return {0};
  while (length > 0) {
    const std::uint64_t n = std::min(length, max);
    out.push_back(n);
    length -= n;
  }
  return out;
}

// ---- ISO 9660 --------------------------------------------------------------

std::string iso_id(const Node& n) { return n.is_dir ? n.name : n.name + ";1"; }

// A record is 33 bytes plus the identifier, padded to an even length: a 14-byte identifier such as
// "TRACK001.2CH;1" gives 48, and the one-byte root identifier gives 34, just the room the primary
// descriptor has for it.
std::size_t record_len(std::size_t len_fi) { return 33 + len_fi + (len_fi % 2 == 0 ? 1 : 0); }

// ECMA-119 9.1 directory record.
void dir_record(Sector& s, std::size_t at, std::uint32_t extent, std::uint32_t length, std::uint8_t flags,
                std::string_view id_bytes) {
  // The length and the identifier length are single bytes on disc. The pad byte is not written, so
  // the buffer must start out zeroed.
  const std::size_t len = record_len(id_bytes.size());
  s[at] = static_cast<std::uint8_t>(len);
  s[at + 1] = 0;
  both32(s, at + 2, extent);
  both32(s, at + 10, length);
  iso_short_date(s, at + 18);
  s[at + 25] = flags;
  both16(s, at + 28, 1);
  s[at + 32] = static_cast<std::uint8_t>(id_bytes.size());
  for (std::size_t i = 0; i < id_bytes.size(); ++i) s[at + 33 + i] = static_cast<std::uint8_t>(id_bytes[i]);
}

struct IsoRecord {
  std::uint32_t extent, length;
  std::uint8_t flags;
  std::string id;
  // Null for the directory's own record and its parent's, so that neither is reported as an entry
  // of the layout.
  const Node* node;
  bool last_of_node;
};

// Lists a directory's records in disc order: itself, its parent, then the children by name. It is
// called twice: first for sizes, while the sector numbers are still zero, and again once they are
// known. That works because record lengths depend only on the identifiers and the number of
// extents.
std::vector<IsoRecord> iso_records(const Node& dir, std::uint64_t max_extent) {
  std::vector<IsoRecord> out;
  // The root has no parent and stands in as its own, as ISO 9660 requires.
  const Node& parent = dir.parent ? *dir.parent : dir;
  out.push_back({dir.iso_lsn, dir.iso_size, 0x02, std::string(1, '\0'), nullptr, false});
  out.push_back({parent.iso_lsn, parent.iso_size, 0x02, std::string(1, '\1'), nullptr, false});
  for (const auto& c : dir.children) {
    if (c->is_dir) {
      out.push_back({c->iso_lsn, c->iso_size, 0x02, iso_id(*c), c.get(), true});
      continue;
    }
    const auto parts = chunks(c->file->length, max_extent);
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      // A file above `max_extent` gets several consecutive records with the same identifier, all
      // but the last flagged 0x80. With a limit of 4096, a 10000-byte file at sector 600 gives
      // 4096 bytes at 600, 4096 at 602 and 1808 at 604. The sector arithmetic holds only because
      // each chunk but the last is whole sectors.
      out.push_back({static_cast<std::uint32_t>(c->file->lsn + done / SECTOR), static_cast<std::uint32_t>(parts[i]),
                     static_cast<std::uint8_t>(last ? 0 : 0x80), iso_id(*c), c.get(), last});
      done += parts[i];
    }
  }
  return out;
}

// Bytes a directory's records take, no record crossing a sector.
std::uint32_t iso_dir_size(const std::vector<IsoRecord>& recs) {
  std::size_t pos = 0;
  for (const auto& r : recs) {
    const std::size_t len = record_len(r.id.size());
    // A record that would cross a sector boundary moves to the next sector. At position 2040 a
    // 48-byte record starts at 2048 instead and ends at 2096, so the directory takes 4096 bytes.
    // The loop that writes the records must skip in the same way, or they would overrun this size.
    if (pos % SECTOR + len > SECTOR) pos = (pos / SECTOR + 1) * SECTOR;
    pos += len;
  }
  return sectors_for(pos) * SECTOR;
}

// ---- UDF ---------------------------------------------------------------

std::size_t fid_len(std::size_t l_fi) { return (38 + l_fi + 3) / 4 * 4; }
// One byte more than the name, for the compression byte that precedes the characters.
std::size_t udf_name_len(const Node& n) { return n.name.size() + 1; }

// long_ad (ECMA-167 4/14.14.2) pointing at a File Entry, with the UDF unique
// id in its implementation use.
void long_ad(Sector& s, std::size_t at, std::uint32_t length, std::uint32_t block, std::uint32_t unique_id) {
  le32(s, at, length);
  le32(s, at + 4, block);
  le16(s, at + 8, 0);
  le32(s, at + 12, unique_id);
}

// Writes one File Identifier Descriptor into a directory's data, which may span several sectors,
// so a descriptor may cross from one into the next. `block_of_tag` is the block in which it
// begins. The target's File Entry block and unique id must be assigned already. An empty name
// marks the parent entry.
void fid(Sector& data, std::size_t at, std::uint32_t block_of_tag, std::uint8_t characteristics, const Node& target,
         std::string_view name) {
  const std::size_t l_fi = name.empty() ? 0 : name.size() + 1;
  const std::size_t len = fid_len(l_fi);
  le16(data, at + 16, 1);
  data[at + 18] = characteristics;
  data[at + 19] = static_cast<std::uint8_t>(l_fi);
  long_ad(data, at + 20, SECTOR, target.fe_block, static_cast<std::uint32_t>(target.unique_id));
  le16(data, at + 36, 0);
  if (l_fi) {
    data[at + 38] = 8;
    for (std::size_t i = 0; i < name.size(); ++i) data[at + 39 + i] = static_cast<std::uint8_t>(name[i]);
  }
  // The CRC takes in the padding up to the multiple of 4, so the tag is written after all other
  // fields.
  tag(data, at, 257, block_of_tag, static_cast<std::uint16_t>(len - 16));
}

// File Entry (ECMA-167 4/14.9) with short_ad allocation descriptors.
Sector file_entry(const Node& n, std::uint32_t link_count, std::uint64_t info_length,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ads) {
  Sector s(SECTOR, 0);
  // ICB tag: strategy 4, one entry, file type, short_ad.
  le16(s, 20, 4);
  le16(s, 24, 1);
  s[27] = n.is_dir ? 4 : 5;
  le16(s, 34, 0);
  le32(s, 36, 0xFFFFFFFF);
  le32(s, 40, 0xFFFFFFFF);
  // Three groups of five permission bits, for others, group and owner: read and execute for a
  // directory, read only for a file.
  le32(s, 44, n.is_dir ? 0x14A5 : 0x1084);
  le16(s, 48, static_cast<std::uint16_t>(link_count));
  le64(s, 56, info_length);
  le64(s, 64, sectors_for(info_length));
  timestamp(s, 72);
  timestamp(s, 84);
  timestamp(s, 96);
  le32(s, 108, 1);
  regid(s, 128, IMPL_ID);
  le64(s, 160, n.unique_id);
  le32(s, 168, 0);
  // The descriptors start at byte 176, 8 bytes each, and nothing here checks that they fit the
  // sector. build_bridge does so for files, and a directory has just one.
  le32(s, 172, static_cast<std::uint32_t>(ads.size() * 8));
  for (std::size_t i = 0; i < ads.size(); ++i) {
    le32(s, 176 + 8 * i, ads[i].first);
    le32(s, 180 + 8 * i, ads[i].second);
  }
  tag(s, 0, 261, n.fe_block, static_cast<std::uint16_t>(176 + ads.size() * 8 - 16));
  return s;
}

// Collects the finished sectors along with the addresses reported to the caller. It holds only a
// reference to the spec, which must stay alive during the build.
struct Builder {
  const BridgeSpec& spec;
  BridgeLayout out;

  // Several addresses come straight from the spec, such as the descriptor sequences, the integrity
  // descriptor and the backup anchors, so they can collide with computed ones. The first claim
  // stands and the second is an error, which ends the build.
  std::expected<void, std::string> put(std::uint32_t lsn, Sector s) {
    if (!out.sectors.emplace(lsn, std::move(s)).second) {
      return std::unexpected(fmt::format("two bridge structures claim sector {}", lsn));
    }
    return {};
  }
};

// Writes one volume descriptor sequence of six consecutive sectors from `at` and records their
// numbers in `sectors`. The main and reserve copies come from separate calls, because each tag
// carries its own sector number. The partition start and length must be set in the layout
// beforehand.
std::expected<void, std::string> write_vds(Builder& b, std::uint32_t at, std::vector<std::uint32_t>& sectors,
                                           std::uint32_t fsd_block) {
  const BridgeSpec& spec = b.spec;
  const std::uint32_t p = b.out.partition_start;
  std::vector<Sector> seq;
  {  // Primary Volume Descriptor
    Sector s(SECTOR, 0);
    le32(s, 16, 0);
    le32(s, 20, 0);
    dstring(s, 24, 32, spec.volume_id);
    le16(s, 56, 1);
    le16(s, 58, 1);
    le16(s, 60, 2);
    le16(s, 62, 2);
    le32(s, 64, 1);
    le32(s, 68, 1);
    dstring(s, 72, 128, "0000000000000000" + spec.volume_id);
    charspec(s, 200);
    charspec(s, 264);
    regid(s, 344, "");
    timestamp(s, 376);
    regid(s, 388, IMPL_ID);
    seq.push_back(std::move(s));
  }
  {  // Implementation Use Volume Descriptor ("*UDF LV Info")
    Sector s(SECTOR, 0);
    le32(s, 16, 1);
    regid(s, 20, "*UDF LV Info", UDF_SUFFIX);
    charspec(s, 52);
    dstring(s, 116, 128, spec.volume_id);
    regid(s, 352, IMPL_ID);
    seq.push_back(std::move(s));
  }
  {  // Partition Descriptor
    Sector s(SECTOR, 0);
    le32(s, 16, 2);
    le16(s, 20, 1);
    le16(s, 22, 0);
    regid(s, 24, "+NSR02", {}, 2);
    le32(s, 184, 1);  // read-only
    le32(s, 188, p);
    le32(s, 192, b.out.partition_length);
    regid(s, 196, IMPL_ID);
    seq.push_back(std::move(s));
  }
  {  // Logical Volume Descriptor with one type 1 partition map
    Sector s(SECTOR, 0);
    le32(s, 16, 3);
    charspec(s, 20);
    dstring(s, 84, 128, spec.volume_id);
    le32(s, 212, SECTOR);
    regid(s, 216, "*OSTA UDF Compliant", DOMAIN_SUFFIX);
    // The volume's contents field leads a reader to the File Set Descriptor, and from there to the
    // root directory.
    long_ad(s, 248, SECTOR, fsd_block, 0);
    le32(s, 264, 6);
    le32(s, 268, 1);
    regid(s, 272, IMPL_ID);
    // Two sectors: the integrity descriptor and the terminator that build_bridge puts right after
    // it.
    le32(s, 432, 2 * SECTOR);
    le32(s, 436, spec.lvid_lsn);
    // One 6-byte partition map of type 1. Its partition number 0 must match the Partition
    // Descriptor's, and the partition reference 0 that long_ad writes selects this map.
    s[440] = 1;
    s[441] = 6;
    le16(s, 442, 1);
    le16(s, 444, 0);
    seq.push_back(std::move(s));
  }
  {  // Unallocated Space Descriptor: nothing unallocated on a read-only volume
    Sector s(SECTOR, 0);
    le32(s, 16, 4);
    le32(s, 20, 0);
    seq.push_back(std::move(s));
  }
  seq.emplace_back(SECTOR, 0);  // Terminating Descriptor
  // Both arrays run parallel to the order in which `seq` was filled. CRC lengths leave out the
  // 16-byte tag: the logical volume descriptor ends at 440 + 6 = 446, giving 430, and the
  // unallocated space descriptor ends at 24, giving 8.
  const std::uint16_t ids[] = {1, 4, 5, 6, 7, 8};
  const std::uint16_t crc_lengths[] = {496, 496, 496, 430, 8, 496};
  for (std::size_t i = 0; i < seq.size(); ++i) {
    const auto lsn = static_cast<std::uint32_t>(at + i);
    tag(seq[i], 0, ids[i], lsn, crc_lengths[i]);
    sectors.push_back(lsn);
    if (auto r = b.put(lsn, std::move(seq[i])); !r) return r;
  }
  return {};
}

// An anchor's tag names its own sector, so every copy has to be built for the place where it is
// recorded. The extents are declared as 16 sectors although write_vds fills only six. Without a
// reserve sequence its extent stays zero.
Sector anchor(std::uint32_t lsn, const BridgeSpec& spec) {
  Sector s(SECTOR, 0);
  le32(s, 16, 16 * SECTOR);
  le32(s, 20, spec.main_vds_lsn);
  if (spec.reserve_vds_lsn) {
    le32(s, 24, 16 * SECTOR);
    le32(s, 28, spec.reserve_vds_lsn);
  }
  tag(s, 0, 2, lsn, 496);
  return s;
}

}  // namespace

// CRC-16 with polynomial 0x1021, starting from 0, highest bit first and with no final inversion.
// No input gives 0. The single byte 0x01 is shifted up to 0x8000 in seven steps, and the eighth
// turns it into 0x1021.
std::uint16_t udf_crc(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : data) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

// Works in two passes: the first gives every structure its address and checks that all fit the
// head, the second writes contents that refer to those addresses. Any error drops the whole
// result, and no image is touched here.
std::expected<BridgeLayout, std::string> build_bridge(const BridgeSpec& spec) {
  if (!spec.iso9660 && !spec.udf) return std::unexpected("a bridge needs ISO 9660 or UDF");
  auto tree = build_tree(spec.files);
  if (!tree) return std::unexpected(tree.error());
  Node* root = tree->get();
  const auto dirs = dirs_breadth_first(root);
  Builder b{spec, {}};
  BridgeLayout& L = b.out;
  // Zero means each format's own limit. A value that is set applies to both, so it must also
  // satisfy the smaller UDF limit. Tests can use it to split small files into several extents.
  const std::uint64_t iso_max = spec.max_extent ? spec.max_extent : ISO_MAX_EXTENT;
  const std::uint64_t udf_max = spec.max_extent ? spec.max_extent : UDF_MAX_EXTENT;
  if (iso_max % SECTOR != 0 || iso_max > ISO_MAX_EXTENT || udf_max > UDF_MAX_EXTENT) {
    return std::unexpected("max_extent must be whole sectors within both formats' limits");
  }
  std::uint32_t next = 0;  // next free head sector

  if (spec.udf) {
    const std::uint32_t p = spec.partition_start;
    if (p <= 256) return std::unexpected("the UDF partition must start after the anchor at sector 256");
    L.partition_start = p;
    // A length of zero lets the partition run to the end of the image.
    L.partition_length = spec.partition_length ? spec.partition_length : spec.image_sectors - p;
    for (const auto& f : spec.files) {
      // Allocation descriptors hold blocks relative to the partition start, so a file in front of
      // it cannot be expressed.
      if (f.lsn < p) return std::unexpected(fmt::format("{} lies before the UDF partition start {}", f.path, p));
    }
    // Partition-relative blocks: the File Set Descriptor and its terminator,
    // then each directory's File Entry and data, then the files' entries.
    std::uint32_t block = 0;
    L.fsd_block = block;
    block += 2;
    std::uint64_t unique = 16;
    for (Node* d : dirs) {
      // The root has id 0 and everything else counts up from 16. The integrity descriptor later
      // records the next free id.
      d->unique_id = d == root ? 0 : unique++;
      d->fe_block = block++;
      std::size_t bytes = fid_len(0);
      for (const auto& c : d->children) bytes += fid_len(udf_name_len(*c));
      d->fid_bytes = static_cast<std::uint32_t>(bytes);
      // For a root holding three files and no directories, the File Set Descriptor and its
      // terminator take blocks 0 and 1, the root's entry block 2, its data block 3 and the files'
      // entries 4 to 6.
      d->data_block = block;
      block += sectors_for(bytes);
      for (auto& c : d->children) {
        if (!c->is_dir) {
          c->unique_id = unique++;
          c->fe_block = block++;
        }
      }
    }
    next = p + block;
  } else {
    // With ISO 9660 alone, the directories still begin after sector 256, the place of the UDF
    // anchor.
    next = 257;
  }

  if (spec.iso9660) {
    // All sizes come first: records quote the sizes and sectors of other directories, and no
    // directory can be placed before the sizes of those ahead of it are known.
    for (Node* d : dirs) d->iso_size = iso_dir_size(iso_records(*d, iso_max));
    for (Node* d : dirs) {
      d->iso_lsn = next;
      next += d->iso_size / SECTOR;
    }
  }
  L.head_end_lsn = next;
  // `next` is the first free sector, so 510 is still allowed: the last structure then sits in
  // sector 509.
  if (next > HEAD_END) {
    return std::unexpected(fmt::format("bridge head structures run to sector {}, past sector {}", next - 1, HEAD_END - 1));
  }

  if (spec.iso9660) {
    // Path tables (ECMA-119 9.4), directories breadth first.
    Sector lt(SECTOR, 0), mt(SECTOR, 0);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      Node* d = dirs[i];
      // Numbers follow the breadth-first order, so a parent has its number before any child asks
      // for it. The root counts as its own parent, number 1.
      d->iso_number = static_cast<std::uint32_t>(i + 1);
      const std::string id = d == root ? std::string(1, '\0') : d->name;
      const std::uint16_t parent = static_cast<std::uint16_t>(d == root ? 1 : d->parent->iso_number);
      if (pos + 8 + id.size() + 1 > SECTOR) return std::unexpected("path table needs more than one sector");
      // The two tables differ only in the byte order of their numbers; lengths and identifiers are
      // the same.
      for (Sector* t : {&lt, &mt}) {
        (*t)[pos] = static_cast<std::uint8_t>(id.size());
        for (std::size_t k = 0; k < id.size(); ++k) (*t)[pos + 8 + k] = static_cast<std::uint8_t>(id[k]);
      }
      le32(lt, pos + 2, d->iso_lsn);
      le16(lt, pos + 6, parent);
      be32(mt, pos + 2, d->iso_lsn);
      be16(mt, pos + 6, parent);
      // Entries are padded to an even length: the root takes 8 + 1 + 1 = 10 bytes and "2C_AUDIO"
      // takes 16, so a disc with just these two has a 26-byte table.
      pos += 8 + id.size() + (id.size() % 2);
    }
    L.path_table_size = static_cast<std::uint32_t>(pos);
    // A recorded copy of the primary descriptor pushes the terminator, the
    // recognition sequence and the path tables one sector on.
    const std::uint32_t shift = spec.pvd_recorded_twice ? 1 : 0;
    // Sector 16 holds the primary descriptor, 17 the terminator and 18 to 20 the UDF recognition
    // sequence, which leaves 21 and 22 for the tables. The three sectors are kept free even
    // without UDF.
    L.path_table_l_lsn = 21 + shift;
    L.path_table_m_lsn = 22 + shift;

    // Primary Volume Descriptor (ECMA-119 8.4) and terminator.
    Sector pvd(SECTOR, 0);
    pvd[0] = 1;
    text(pvd, 1, 5, "CD001");
    pvd[6] = 1;
    text(pvd, 8, 32, "");
    text(pvd, 40, 32, spec.volume_id);
    both32(pvd, 80, spec.image_sectors);
    both16(pvd, 120, 1);
    both16(pvd, 124, 1);
    both16(pvd, 128, SECTOR);
    both32(pvd, 132, L.path_table_size);
    le32(pvd, 140, L.path_table_l_lsn);
    be32(pvd, 148, L.path_table_m_lsn);
    // The root's record is 34 bytes long and ends right before the next field at 190.
    dir_record(pvd, 156, root->iso_lsn, root->iso_size, 0x02, std::string(1, '\0'));
    text(pvd, 190, 128, "");
    text(pvd, 318, 128, "");
    text(pvd, 446, 128, "");
    text(pvd, 574, 128, "ORVISK TEST KIT");
    text(pvd, 702, 37, "");
    text(pvd, 739, 37, "");
    text(pvd, 776, 37, "");
    iso_long_date(pvd, 813);
    iso_long_date(pvd, 830);
    text(pvd, 847, 16, "0000000000000000");
    text(pvd, 864, 16, "0000000000000000");
    pvd[881] = 1;
    L.pvd_lsn = 16;
    if (shift != 0) {
      // The copy has to be made before the original is moved away below.
      if (auto r = b.put(17, Sector(pvd)); !r) return std::unexpected(r.error());
    }
    if (auto r = b.put(16, std::move(pvd)); !r) return std::unexpected(r.error());
    Sector term(SECTOR, 0);
    term[0] = 255;
    text(term, 1, 5, "CD001");
    term[6] = 1;
    L.terminator_lsn = 17 + shift;
    if (auto r = b.put(L.terminator_lsn, std::move(term)); !r) return std::unexpected(r.error());
    if (auto r = b.put(L.path_table_l_lsn, std::move(lt)); !r) return std::unexpected(r.error());
    if (auto r = b.put(L.path_table_m_lsn, std::move(mt)); !r) return std::unexpected(r.error());

    // Directory extents.
    L.iso_dirs.push_back({"/", root->iso_lsn, root->iso_size, 16ull * SECTOR + 156});
    for (Node* d : dirs) {
      // The sector numbers are final now, so this second call gives records with real addresses
      // and the same lengths as before.
      const auto recs = iso_records(*d, iso_max);
      Sector data(d->iso_size, 0);
      std::size_t at = 0;
      for (const auto& r : recs) {
        const std::size_t len = record_len(r.id.size());
        // The same skip as in iso_dir_size; the gap stays zero, which tells a reader to go on with
        // the next sector.
        if (at % SECTOR + len > SECTOR) at = (at / SECTOR + 1) * SECTOR;
        dir_record(data, at, r.extent, r.length, r.flags, r.id);
        const std::uint64_t abs = std::uint64_t{d->iso_lsn} * SECTOR + at;
        if (r.node && r.node->is_dir) {
          L.iso_dirs.push_back({r.node->path, r.node->iso_lsn, r.node->iso_size, abs});
        } else if (r.node) {
          // The records of a file split into extents follow one another, so comparing with the
          // last entry is enough to gather them under one path.
          if (L.iso_files.empty() || L.iso_files.back().path != r.node->path) L.iso_files.push_back({r.node->path, {}});
          L.iso_files.back().record_offsets.push_back(abs);
        }
        at += len;
      }
      for (std::uint32_t i = 0; i < d->iso_size / SECTOR; ++i) {
        Sector s(data.begin() + i * SECTOR, data.begin() + (i + 1) * SECTOR);
        if (auto r = b.put(d->iso_lsn + i, std::move(s)); !r) return std::unexpected(r.error());
      }
    }
  }

  if (spec.udf) {
    // Volume recognition sequence after any ISO 9660 descriptors.
    std::uint32_t vrs = spec.iso9660 ? (spec.pvd_recorded_twice ? 19 : 18) : 16;
    for (std::string_view id : {"BEA01", "NSR02", "TEA01"}) {
      Sector s(SECTOR, 0);
      s[0] = 0;
      text(s, 1, 5, id);
      s[6] = 1;
      L.vrs_lsns.push_back(vrs);
      if (auto r = b.put(vrs++, std::move(s)); !r) return std::unexpected(r.error());
    }
    L.main_vds_lsn = spec.main_vds_lsn;
    if (auto r = write_vds(b, spec.main_vds_lsn, L.main_vds_sectors, L.fsd_block); !r) return std::unexpected(r.error());
    if (spec.reserve_vds_lsn) {
      L.reserve_vds_lsn = spec.reserve_vds_lsn;
      if (auto r = write_vds(b, spec.reserve_vds_lsn, L.reserve_vds_sectors, L.fsd_block); !r) {
        return std::unexpected(r.error());
      }
    }
    // Logical Volume Integrity Descriptor (closed) and its terminator.
    {
      std::uint32_t n_files = 0, n_dirs = 0;
      for (Node* d : dirs) {
        if (d != root) ++n_dirs;
        for (const auto& c : d->children) n_files += c->is_dir ? 0 : 1;
      }
      Sector s(SECTOR, 0);
      timestamp(s, 16);
      le32(s, 28, 1);
      std::uint64_t next_unique = 16;
      for (Node* d : dirs) {
        // Ends up one above the highest id in use, and never below 16.
        next_unique = std::max(next_unique, d->unique_id + 1);
        for (const auto& c : d->children) next_unique = std::max(next_unique, c->unique_id + 1);
      }
      le64(s, 40, next_unique);
      le32(s, 72, 1);
      // The implementation use part is 46 bytes: a 32-byte identifier, two 4-byte counts and three
      // 2-byte revisions. From 88 it ends at 134, the length behind the CRC below.
      le32(s, 76, 46);
      le32(s, 80, 0);
      le32(s, 84, L.partition_length);
      regid(s, 88, IMPL_ID);
      le32(s, 120, n_files);
      le32(s, 124, n_dirs);
      le16(s, 128, 0x0102);
      le16(s, 130, 0x0102);
      le16(s, 132, 0x0102);
      tag(s, 0, 9, spec.lvid_lsn, 134 - 16);
      L.lvid_lsn = spec.lvid_lsn;
      if (auto r = b.put(spec.lvid_lsn, std::move(s)); !r) return std::unexpected(r.error());
      Sector t(SECTOR, 0);
      tag(t, 0, 8, spec.lvid_lsn + 1, 496);
      if (auto r = b.put(spec.lvid_lsn + 1, std::move(t)); !r) return std::unexpected(r.error());
    }
    L.avdp_lsn = 256;
    if (auto r = b.put(256, anchor(256, spec)); !r) return std::unexpected(r.error());
    for (std::uint32_t lsn : spec.backup_anchor_lsns) {
      L.backup_anchor_lsns.push_back(lsn);
      if (auto r = b.put(lsn, anchor(lsn, spec)); !r) return std::unexpected(r.error());
    }

    const std::uint32_t p = L.partition_start;
    {  // File Set Descriptor and its terminator
      Sector s(SECTOR, 0);
      timestamp(s, 16);
      le16(s, 28, 3);
      le16(s, 30, 3);
      le32(s, 32, 1);
      le32(s, 36, 1);
      charspec(s, 48);
      dstring(s, 112, 128, spec.volume_id);
      charspec(s, 240);
      dstring(s, 304, 32, spec.volume_id);
      long_ad(s, 400, SECTOR, root->fe_block, 0);
      regid(s, 416, "*OSTA UDF Compliant", DOMAIN_SUFFIX);
      // Inside the partition the tag takes the relative block, while put still needs the absolute
      // sector, hence the added `p`.
      tag(s, 0, 256, L.fsd_block, 496);
      if (auto r = b.put(p + L.fsd_block, std::move(s)); !r) return std::unexpected(r.error());
      Sector t(SECTOR, 0);
      tag(t, 0, 8, L.fsd_block + 1, 496);
      if (auto r = b.put(p + L.fsd_block + 1, std::move(t)); !r) return std::unexpected(r.error());
    }
    for (Node* d : dirs) {
      const std::uint32_t data_sectors = sectors_for(d->fid_bytes);
      Sector data(std::size_t{data_sectors} * SECTOR, 0);
      std::size_t at = 0;
      const Node& parent = d->parent ? *d->parent : *d;
      // The first entry of each directory points to its parent, with an empty name and the
      // directory and parent bits set. The root points to itself.
      fid(data, at, d->data_block + static_cast<std::uint32_t>(at / SECTOR), 0x0A, parent, "");
      at += fid_len(0);
      std::uint32_t subdirs = 0;
      for (const auto& c : d->children) {
        const std::uint64_t abs = (std::uint64_t{p} + d->data_block) * SECTOR + at;
        fid(data, at, d->data_block + static_cast<std::uint32_t>(at / SECTOR), c->is_dir ? 0x02 : 0x00, *c, c->name);
        at += fid_len(udf_name_len(*c));
        if (c->is_dir) {
          ++subdirs;
        } else {
          L.udf_files.push_back({c->path, c->fe_block, abs});
        }
        if (c->is_dir) L.udf_dirs.push_back({c->path, c->fe_block, c->data_block, c->fid_bytes, abs});
      }
      // The root's subdirectories were added in the loop above, so the root is inserted in front
      // of them. Its offset is 0 because no named entry refers to it.
      if (d == root) L.udf_dirs.insert(L.udf_dirs.begin(), {"/", d->fe_block, d->data_block, d->fid_bytes, 0});
      // The link count is one for the directory itself plus one for each subdirectory, whose
      // parent entry points back here: two subdirectories give 3.
      if (auto r = b.put(p + d->fe_block, file_entry(*d, subdirs + 1, d->fid_bytes, {{d->fid_bytes, d->data_block}})); !r) {
        return std::unexpected(r.error());
      }
      for (std::uint32_t i = 0; i < data_sectors; ++i) {
        Sector s(data.begin() + i * SECTOR, data.begin() + (i + 1) * SECTOR);
        if (auto r = b.put(p + d->data_block + i, std::move(s)); !r) return std::unexpected(r.error());
      }
      for (const auto& c : d->children) {
        if (c->is_dir) continue;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ads;
        // An empty file has a File Entry without allocation descriptors, so the zero chunk is not
        // wanted here.
        if (c->file->length > 0) {
          std::uint64_t done = 0;
          for (std::uint64_t part : chunks(c->file->length, udf_max)) {
            // Extents are given in partition blocks: with the partition at 300, a file at sector
            // 510 starts at block 210.
            ads.emplace_back(static_cast<std::uint32_t>(part),
                             static_cast<std::uint32_t>(c->file->lsn - p + done / SECTOR));
            done += part;
          }
        }
        // A 2048-byte sector has room for 234 descriptors after the 176 fixed bytes. This must be
        // checked before file_entry, which writes without checking.
        if (ads.size() > (SECTOR - 176) / 8) return std::unexpected(c->path + " needs too many allocation descriptors");
        if (auto r = b.put(p + c->fe_block, file_entry(*c, 1, c->file->length, ads)); !r) return std::unexpected(r.error());
      }
    }
  }
  return L;
}

// The structures are built completely before the image is touched, so a bad spec leaves it
// unchanged. An image that is too short is noticed only on reaching the missing sector, when
// others may already have been copied.
std::expected<BridgeLayout, std::string> write_bridge(std::span<std::uint8_t> image, const BridgeSpec& spec) {
  auto layout = build_bridge(spec);
  if (!layout) return layout;
  for (const auto& [lsn, bytes] : layout->sectors) {
    const std::uint64_t at = std::uint64_t{lsn} * SECTOR;
    if (at + SECTOR > image.size()) return std::unexpected(fmt::format("image has no sector {}", lsn));
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return layout;
}

std::expected<BridgeLayout, std::string> write_bridge(const std::filesystem::path& image, const BridgeSpec& spec) {
  auto layout = build_bridge(spec);
  if (!layout) return layout;
  std::error_code ec;
  const auto size = std::filesystem::file_size(image, ec);
  if (ec) return std::unexpected(image.string() + ": " + ec.message());
  // Opening for both reading and writing keeps the existing contents; output mode alone would
  // truncate the file.
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return std::unexpected("cannot open " + image.string());
  for (const auto& [lsn, bytes] : layout->sectors) {
    const std::uint64_t at = std::uint64_t{lsn} * SECTOR;
    // Writing past the end would silently grow the file, so the size taken before opening is the
    // limit.
    if (at + SECTOR > size) return std::unexpected(fmt::format("image has no sector {}", lsn));
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Buffered data may fail only when it is written out, so the flush must come before the final
  // check of the stream.
  f.flush();
  if (!f) return std::unexpected("cannot write " + image.string());
  return layout;
}

// Names the disc's existing ranges as files. The three master copies start at sectors 510, 520 and
// 530 with 10 sectors each. The track area file covers the same sectors as the single tracks,
// which is allowed because file data claims no sectors in the build. Two areas of the same kind
// would produce equal paths, which build_tree refuses.
std::vector<BridgeFile> sacd_bridge_files(const std::vector<SacdArea>& areas) {
  std::vector<BridgeFile> out;
  for (std::uint32_t i = 0; i < 3; ++i) {
    out.push_back({fmt::format("/MASTER{}.TOC", i + 1), 510 + 10 * i, 10 * SECTOR});
  }
  for (const auto& a : areas) {
    const std::string prefix = a.multichannel ? "MC" : "2C";
    const std::string ext = a.multichannel ? "MCH" : "2CH";
    const std::string dir = "/" + prefix + "_AUDIO/";
    out.push_back({dir + prefix + "_AREA1.TOC", a.toc1_lsn, std::uint64_t{a.toc_sectors} * SECTOR});
    out.push_back({dir + prefix + "_AREA2.TOC", a.toc2_lsn, std::uint64_t{a.toc_sectors} * SECTOR});
    if (a.toc_b_sectors) {
      out.push_back({dir + prefix + "_AREA3.TOC", a.toc_b1_lsn, std::uint64_t{a.toc_b_sectors} * SECTOR});
      out.push_back({dir + prefix + "_AREA4.TOC", a.toc_b2_lsn, std::uint64_t{a.toc_b_sectors} * SECTOR});
    }
    if (a.track_area_bytes) out.push_back({dir + prefix + "_TAREA." + ext, a.track_area_lsn, a.track_area_bytes});
    for (std::size_t t = 0; t < a.tracks.size(); ++t) {
      out.push_back({fmt::format("{}TRACK{:03}.{}", dir, t + 1, ext), a.tracks[t].first, a.tracks[t].second});
    }
  }
  return out;
}

// Changes `disc` as well: the zero tail is set before planning so that the total includes it. For
// 10000 sectors the last is 9999, the backup anchors go to 9999 and 9743, both within the
// 300-sector tail, and the partition ends at 9998, just before the final anchor.
BridgeSpec whole_disc_bridge_spec(DiscSpec& disc) {
  disc.zero_tail_sectors = 300;
  const Layout laid = plan(disc).layout;
  BridgeSpec bridge = sacd_bridge_spec(laid);
  const auto last = static_cast<std::uint32_t>(laid.total_sectors - 1);
  bridge.partition_length = last - bridge.partition_start;
  bridge.backup_anchor_lsns = {last, last - 256};
  return bridge;
}

BridgeSpec sacd_bridge_spec(const Layout& layout) {
  std::vector<SacdArea> areas;
  for (const auto& a : layout.areas) {
    SacdArea s;
    s.multichannel = a.multichannel;
    s.toc1_lsn = a.toc1;
    s.toc2_lsn = a.toc2;
    s.toc_sectors = a.block.toc_length;
    s.toc_b1_lsn = a.toc_b1;
    s.toc_b2_lsn = a.toc_b2;
    s.toc_b_sectors = a.toc_b_sectors;
    s.track_area_lsn = a.audio_start;
    s.track_area_bytes = std::uint64_t{a.audio_sectors} * SECTOR;
    for (std::size_t t = 0; t < a.track_starts.size(); ++t) {
      // A track runs up to the start of the next, and the last one to the end of the audio. With
      // audio from 600 over 500 sectors and starts at 600 and 900, the tracks take 300 and 200
      // sectors.
      const std::uint32_t end = t + 1 < a.track_starts.size() ? a.track_starts[t + 1] : a.audio_start + a.audio_sectors;
      s.tracks.emplace_back(a.track_starts[t], std::uint64_t{end - a.track_starts[t]} * SECTOR);
    }
    areas.push_back(std::move(s));
  }
  BridgeSpec spec;
  spec.files = sacd_bridge_files(areas);
  const auto [major, minor] = layout.version;
  const bool v2 = major >= 2;
  // Listed from version 1.20 on, with a shorter length from version 2. It starts at sector 400, so
  // a UDF partition must start no later than that for build_bridge to accept the list.
  if (v2 || (major == 1 && minor >= 20)) spec.files.push_back({"/SRM0.LST", 400, (v2 ? 48ull : 110ull) * SECTOR});
  if (v2) {
    if (layout.ekb1_start) spec.files.push_back({"/EKB1.DAT", layout.ekb1_start, 62ull * SECTOR});
    if (layout.ekb2_start) spec.files.push_back({"/EKB2.DAT", layout.ekb2_start, 62ull * SECTOR});
    spec.files.push_back({"/REVTOC.TOC", 540, SECTOR});
    if (layout.rev_area_start) spec.files.push_back({"/REVOC.DAT", layout.rev_area_start, 1024ull * SECTOR});
  }
  if (layout.e_toc_sectors) {
    spec.files.push_back({"/EXTENS.TOC", layout.e_toc_start, std::uint64_t{layout.e_toc_sectors} * SECTOR});
    spec.files.push_back(
        {"/EXTENS.DAT", layout.e_data_start, (std::uint64_t{layout.e_data_end} - layout.e_data_start + 1) * SECTOR});
  }
  spec.image_sectors = static_cast<std::uint32_t>(layout.total_sectors);
  return spec;
}

// Attaches the bridge to the disc spec instead of a finished image. The file list is derived from
// the plan only when the caller gives none, while the image size is always taken from it. Since
// addresses come from the disc as it is now, later changes that move sectors would leave the
// bridge pointing at the wrong places.
std::expected<BridgeLayout, std::string> add_bridge(DiscSpec& disc, BridgeSpec bridge) {
  const Layout laid = plan(disc).layout;
  if (bridge.files.empty()) bridge.files = sacd_bridge_spec(laid).files;
  bridge.image_sectors = static_cast<std::uint32_t>(laid.total_sectors);
  auto layout = build_bridge(bridge);
  if (!layout) return layout;
  for (const auto& [lsn, bytes] : layout->sectors) {
    if (std::uint64_t{lsn} >= laid.total_sectors) return std::unexpected(fmt::format("image has no sector {}", lsn));
    disc.overlays.push_back({std::uint64_t{lsn} * SECTOR, bytes});
  }
  return layout;
}

}  // namespace kit
