// The pointer and checksum sites of the UDF volume layer.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "fs/bytes.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/fs/udf.hpp"

namespace sacd_core::fs::udf {

namespace {

using sites::ChecksumSite;
using sites::PointerSite;
using sites::SiteKind;
using sites::U32Le;

std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

// The bound fills the sector exactly: 2048 - 24 = 2024 = 253 * 8.
constexpr std::uint32_t MAX_UNALLOCATED_ADS = 253;  // 8-byte extents after byte 24 of a sector

// At this count the tables end at byte 80 + 8 * 124 = 1072, well inside the 2048-byte sector.
constexpr std::uint32_t MAX_INTEGRITY_PARTITIONS = 124;  // two 4-byte tables within one sector

constexpr std::uint16_t TAG_TERMINATING = 8;
constexpr std::uint16_t TAG_INTEGRITY = 9;

// The Tag Location of a volume-layer descriptor names its own sector, so it
// must follow the descriptor wherever the move takes it; its tag checksum
// then changes too. A Tag Location that already names another sector is
// left as found. Each tag is listed once, however often it is reached.
FsResult<void> push_own_location_site(const ByteSource& src, std::uint64_t tag_offset, const std::string& label,
                                      sites::SiteLists& out, std::set<std::uint64_t>& listed) {
  // The tag is marked before it is read or compared, so one whose location does not match is not
  // looked at again either.
  if (!listed.insert(tag_offset).second) return {};
  auto tag = src.read_at(tag_offset, 16);
  if (!tag) return std::unexpected(tag.error());
  const std::uint64_t lsn = tag_offset / geometry::SECTOR_SIZE;
  if (bytes::le32(*tag, 12) != lsn) return {};
  out.pointers.push_back({U32Le{tag_offset + 12}, label + ".tag_location", lsn, SiteKind::AbsoluteLsn});
  // `emit_descriptor_sites` may have listed a checksum for this tag already. It pushes without
  // looking, so it has to run before this function for the test to prevent a second entry.
  const bool summed = std::any_of(out.checksums.begin(), out.checksums.end(),
                                  [&](const ChecksumSite& c) { return c.tag_offset == tag_offset; });
  if (!summed) out.checksums.push_back(sites::checksum_site(tag_offset, bytes::le16(*tag, 10)));
  return {};
}

// The Size Table of an integrity descriptor records each partition's length,
// which grows with the partition.
FsResult<void> push_partition_size_sites(const ByteSource& src, std::uint64_t at, sites::SiteLists& out) {
  // The partition count is at byte 72 and the tables begin at byte 80, so these 80 bytes also hold
  // the tag, whose CRC length is needed at the end.
  auto head = src.read_at(at, 80);
  if (!head) return std::unexpected(head.error());
  const std::uint32_t n = bytes::le32(*head, 72);
  // Checked before `n` sizes the next read, so a damaged count cannot ask for a huge one.
  if (n > MAX_INTEGRITY_PARTITIONS) {
    return refuse(fmt::format("UDF Logical Volume Integrity Descriptor at byte {} lists {} partitions, above {} (malformed)",
                              at, n, MAX_INTEGRITY_PARTITIONS));
  }
  if (n == 0) return {};
  // A table of n 4-byte entries comes before the Size Table and is skipped. With two partitions it
  // fills bytes 80 to 87, and the sizes are at 88 and 92.
  auto sizes = src.read_at(at + 80 + 4ull * n, 4ull * n);
  if (!sizes) return std::unexpected(sizes.error());
  for (std::uint32_t i = 0; i < n; ++i) {
    out.pointers.push_back({U32Le{at + 80 + 4ull * n + 4ull * i}, fmt::format("UDF.LVID@{}.partition_size{}", at, i),
                            bytes::le32(*sizes, 4ull * i), SiteKind::GrowsWithDisc});
  }
  // The own-location step adds a checksum only when the Tag Location matched. The sizes need one
  // in either case, so it is added here if still absent.
  const bool summed = std::any_of(out.checksums.begin(), out.checksums.end(),
                                  [&](const ChecksumSite& c) { return c.tag_offset == at; });
  if (!summed) out.checksums.push_back(sites::checksum_site(at, bytes::le16(*head, 10)));
  return {};
}

// The descriptors of a Logical Volume Integrity Sequence: integrity
// descriptors up to a Terminating Descriptor, the extent's end or the first
// sector that holds neither (a sequence the image does not hold whole ends
// there too).
FsResult<void> emit_integrity_sites(const ByteSource& src, ExtentAd extent, sites::SiteLists& out,
                                    std::set<std::uint64_t>& listed) {
  // A partly used sector counts as a whole one: 4097 bytes give 3 sectors. The cap bounds the loop
  // when the recorded length is absurd.
  const std::uint64_t n = std::min<std::uint64_t>((std::uint64_t{extent.length} + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE, MAX_VDS_SECTORS);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t at = (std::uint64_t{extent.location} + i) * geometry::SECTOR_SIZE;
    auto tag = src.read_at(at, 16);
    // Only a real I/O failure is an error; any other failed read is taken as the end of the
    // sequence, and what was listed before it is kept.
    if (!tag) {
      if (tag.error().kind == FsError::Kind::Io) return std::unexpected(tag.error());
      return {};
    }
    const std::uint16_t id = bytes::le16(*tag, 0);
    if (!tag_checksum_ok(*tag) || (id != TAG_INTEGRITY && id != TAG_TERMINATING)) return {};
    // Has to be asked before `push_own_location_site`, which adds `at` to `listed`; asked
    // afterwards it would always be false and no partition size would be listed. Two volume
    // descriptors may name the same sequence, and the second pass then adds nothing.
    const bool first_visit = !listed.contains(at);
    if (auto r = push_own_location_site(src, at, fmt::format("UDF.LVIS@{}", at), out, listed); !r) return r;
    listed.insert(at);
    if (id == TAG_INTEGRITY && first_visit) {
      if (auto r = push_partition_size_sites(src, at, out); !r) return r;
    }
    // Tested last, so the Terminating Descriptor's own location is listed before the loop ends.
    if (id == TAG_TERMINATING) return {};
  }
  return {};
}

// The sequence locations an anchor records: the sequences may move even
// where the anchor does not.
void push_sequence_sites(const Avdp& a, std::string_view label, std::vector<PointerSite>& pointers) {
  // An extent of length 0 names no sequence, so its location is not treated as a pointer. Each
  // extent stores its length first and its location four bytes later, hence bytes 20 and 28 for
  // extents that begin at 16 and 24.
  if (a.main_vds.length != 0) {
    pointers.push_back({U32Le{a.offset + 20}, fmt::format("{}.main_vds", label), a.main_vds.location,
                        SiteKind::AbsoluteLsn});
  }
  if (a.reserve_vds.length != 0) {
    pointers.push_back({U32Le{a.offset + 28}, fmt::format("{}.reserve_vds", label), a.reserve_vds.location,
                        SiteKind::AbsoluteLsn});
  }
}

}  // namespace

std::uint64_t volume_descriptor_tag_offset(const VolDesc& d) { return vol_desc_offset(d); }

// Lists the pointers to other places that volume descriptors hold, with the checksums those
// changes affect. The Tag Locations of the descriptors themselves are added later by
// `udf_volume_sites`. `prefix` tells the main sequence from the reserve one in the site names.
FsResult<void> emit_descriptor_sites(const ByteSource& src, const std::vector<VolDesc>& descs, std::string_view prefix,
                                     std::vector<PointerSite>& pointers, std::vector<ChecksumSite>& checksums) {
  // A separate pass ahead of the others, so that an unsupported block size is refused before any
  // site is pushed, wherever its descriptor stands in the list.
  for (const auto& d : descs) {
    if (const auto* lvd = std::get_if<LogicalVolumeVd>(&d); lvd && lvd->logical_block_size != geometry::SECTOR_SIZE) {
      return refuse(fmt::format("UDF logical block size {} != 2048 (unsupported)", lvd->logical_block_size));
    }
  }
  const auto site = [&](std::uint64_t offset, std::string_view name, std::uint64_t value, SiteKind kind) {
    pointers.push_back({U32Le{offset}, fmt::format("{}{}", prefix, name), value, kind});
  };
  for (const auto& d : descs) {
    const std::uint64_t D = vol_desc_offset(d);
    if (const auto* p = std::get_if<PrimaryVd>(&d)) {
      bool any = false;
      if (p->volume_abstract.length != 0) {
        site(D + 332, "PVD.abstract", p->volume_abstract.location, SiteKind::AbsoluteLsn);
        any = true;
      }
      if (p->volume_copyright.length != 0) {
        site(D + 340, "PVD.copyright", p->volume_copyright.location, SiteKind::AbsoluteLsn);
        any = true;
      }
      if (any) checksums.push_back(sites::checksum_site(D, p->crc_length));
    } else if (const auto* pd = std::get_if<PartitionVd>(&d)) {
      // The two fields have different kinds: the start is an address that moves, while the length
      // is a size that grows with the disc.
      site(D + 192, "Partition.length", pd->length, SiteKind::GrowsWithDisc);
      site(D + 188, "Partition.start", pd->starting_location, SiteKind::AbsoluteLsn);
      checksums.push_back(sites::checksum_site(D, pd->crc_length));
    } else if (const auto* lvd = std::get_if<LogicalVolumeVd>(&d)) {
      if (lvd->integrity_sequence.length != 0) {
        site(D + 436, "LVD.integrity_extent", lvd->integrity_sequence.location, SiteKind::AbsoluteLsn);
      }
      // Listed even when there is no integrity extent, because `udf_file_sites` lists a pointer
      // inside a Logical Volume Descriptor without adding a checksum for it.
      checksums.push_back(sites::checksum_site(D, lvd->crc_length));
    } else if (const auto* usd = std::get_if<UnallocatedSpaceVd>(&d)) {
      if (usd->ad_count > MAX_UNALLOCATED_ADS) {
        return refuse(fmt::format("UDF Unallocated Space Descriptor N_AD {} exceeds {} (malformed)", usd->ad_count,
                                  MAX_UNALLOCATED_ADS));
      }
      for (std::uint32_t i = 0; i < usd->ad_count; ++i) {
        // Each 8-byte entry holds a length and then a location. An entry of length 0 is passed
        // over, but it keeps its index, so the numbers in the site names match the positions in
        // the table.
        const std::uint64_t at = usd->ads_offset + 8ull * i;
        auto ad = src.read_at(at, 8);
        if (!ad) return std::unexpected(ad.error());
        if (bytes::le32(*ad, 0) != 0) {
          site(at + 4, fmt::format("UnallocSpace.ad{}", i), bytes::le32(*ad, 4), SiteKind::AbsoluteLsn);
        }
      }
      checksums.push_back(sites::checksum_site(D, usd->crc_length));
    }
  }
  return {};
}

// Tries up to four sectors and keeps those that parse as an anchor. For a partition at 300 of
// length 1000 in an image of 1400 sectors, these are 1300, 1044, 1399 and 1143. Without a
// Partition Descriptor the list is empty, which is no error.
FsResult<std::vector<BackupAnchor>> backup_avdps_in(const ByteSource& src, const std::vector<VolDesc>& descs,
                                                    std::uint64_t image_sectors) {
  std::vector<BackupAnchor> out;
  const PartitionVd* pd = nullptr;
  for (const auto& d : descs) {
    // The first Partition Descriptor wins. Every miss sets `pd` back to null, so it is null after
    // the loop exactly when none was found.
    if ((pd = std::get_if<PartitionVd>(&d))) break;
  }
  if (!pd) return out;
  const std::uint64_t E = std::uint64_t{pd->starting_location} + pd->length;
  // Just after the partition and 256 before that, and where formatters such
  // as genisoimage and mkudffs put them: the last sector and 256 before it.
  std::vector<std::uint64_t> candidates;
  // Sector 256 holds the primary anchor, which `udf_volume_sites` handles itself. Duplicates are
  // dropped because the end of the partition can also be the last sector, and an anchor found
  // twice would be listed twice.
  const auto consider = [&](std::uint64_t c) {
    if (c == 256 || c >= image_sectors) return;
    if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);
  };
  if (E != 0) consider(E);
  if (E >= 257) consider(E - 256);
  if (image_sectors >= 1) consider(image_sectors - 1);
  if (image_sectors >= 257) consider(image_sectors - 257);
  for (const std::uint64_t c : candidates) {
    // A sector that does not parse simply holds no backup anchor; only an I/O failure stops the
    // search.
    auto a = Avdp::parse_at(src, c);
    if (a) {
      out.push_back({c, *a});
    } else if (a.error().kind == FsError::Kind::Io) {
      return std::unexpected(a.error());
    }
  }
  return out;
}

// Finds the backup anchors from the image alone, through the anchor at 256 and its main sequence.
// The sector count is rounded down, so a trailing partial sector is not considered.
FsResult<std::vector<BackupAnchor>> backup_avdp_anchors(const ByteSource& src) {
  auto anchor = Avdp::parse_at(src, 256);
  if (!anchor) return std::unexpected(anchor.error());
  auto descs = read_vds_extent(src, anchor->main_vds);
  if (!descs) return std::unexpected(descs.error());
  return backup_avdps_in(src, *descs, src.len() / geometry::SECTOR_SIZE);
}

// Gathers the volume layer's sites in a fixed order: pointers in the main and reserve descriptors,
// backup anchors, the anchor at 256, then own locations and integrity sequences. The last two look
// for checksums already listed, so they must stay after the steps that push without looking.
FsResult<sites::SiteLists> udf_volume_sites(const ByteSource& src, std::uint64_t image_sectors) {
  sites::SiteLists out;
  auto anchor = Avdp::parse_at(src, 256);
  if (!anchor) return std::unexpected(anchor.error());
  auto main = read_vds_extent(src, anchor->main_vds);
  if (!main) return std::unexpected(main.error());
  if (auto r = emit_descriptor_sites(src, *main, "UDF.", out.pointers, out.checksums); !r) {
    return std::unexpected(r.error());
  }
  // Declared outside the branch because the own-location loop below refers to it; it stays empty
  // when the anchor names no reserve sequence.
  std::vector<VolDesc> reserve;
  if (anchor->reserve_vds.length != 0) {
    auto read = read_vds_extent(src, anchor->reserve_vds);
    if (!read) return std::unexpected(read.error());
    reserve = std::move(*read);
    if (auto r = emit_descriptor_sites(src, reserve, "UDF.Reserve.", out.pointers, out.checksums); !r) {
      return std::unexpected(r.error());
    }
  }
  // The partition bounds come from the main sequence only; the reserve copy has no say in where
  // backups are sought.
  auto backups = backup_avdps_in(src, *main, image_sectors);
  if (!backups) return std::unexpected(backups.error());
  for (const auto& b : *backups) {
    out.pointers.push_back({U32Le{b.anchor.offset + 12}, "UDF.backup_AVDP.tag_location", b.lsn, SiteKind::AbsoluteLsn});
    push_sequence_sites(b.anchor, "UDF.backup_AVDP", out.pointers);
    auto tag = src.read_at(b.anchor.offset, 16);
    if (!tag) return std::unexpected(tag.error());
    out.checksums.push_back(sites::checksum_site(b.anchor.offset, bytes::le16(*tag, 10)));
  }
  // The anchor at sector 256 never moves, but the sequences it names may.
  push_sequence_sites(*anchor, "UDF.AVDP", out.pointers);
  auto tag = src.read_at(anchor->offset, 16);
  if (!tag) return std::unexpected(tag.error());
  // The CRC length is taken from byte 10 of the anchor's own tag, since the value is read afresh
  // here just as for the backups.
  out.checksums.push_back(sites::checksum_site(anchor->offset, bytes::le16(*tag, 10)));
  // Every descriptor of the sequences and of the integrity sequences names
  // its own sector.
  std::set<std::uint64_t> listed;
  // Extents are gathered first and followed after the loop. Main and reserve may both name one
  // sequence; `listed` then keeps its descriptors from being listed twice.
  std::vector<ExtentAd> integrity;
  for (const auto& [descs, prefix] : {std::pair{&*main, "UDF."}, std::pair{&reserve, "UDF.Reserve."}}) {
    for (const auto& d : *descs) {
      const std::uint64_t at = vol_desc_offset(d);
      if (auto r = push_own_location_site(src, at, fmt::format("{}VD@{}", prefix, at), out, listed); !r) {
        return std::unexpected(r.error());
      }
      if (const auto* lvd = std::get_if<LogicalVolumeVd>(&d); lvd && lvd->integrity_sequence.length != 0) {
        integrity.push_back(lvd->integrity_sequence);
      }
    }
  }
  for (const ExtentAd e : integrity) {
    if (auto r = emit_integrity_sites(src, e, out, listed); !r) return std::unexpected(r.error());
  }
  return out;
}

}  // namespace sacd_core::fs::udf
