#pragma once
// Lays down an SACD-style bridge file system (ISO 9660 and UDF 1.02 listing
// the same files) into an image, written from the ECMA-119 and ECMA-167 /
// OSTA UDF 1.02 layouts alone, never through the readers under test.
//
// The head structures go in sectors 16..509; the reserve volume descriptor
// sequence and backup anchors may be placed anywhere (the tail included).
// The builder records where it put every structure so that tests can check
// offsets independently.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kit {

inline constexpr std::uint32_t SECTOR = 2048;

struct BridgeFile {
  std::string path;         // "/2C_AUDIO/2C_AREA1.TOC": "/"-separated, no "." or ".."
  std::uint32_t lsn = 0;    // first sector of the file's data
  std::uint64_t length = 0; // bytes
};

struct BridgeSpec {
  std::vector<BridgeFile> files;
  std::uint32_t image_sectors = 0;  // the ISO 9660 volume space size
  std::string volume_id = "SACD";
  bool iso9660 = true;
  bool udf = true;
  std::uint32_t main_vds_lsn = 32;
  // 0: no reserve sequence.
  std::uint32_t reserve_vds_lsn = 48;
  std::uint32_t lvid_lsn = 64;
  std::uint32_t partition_start = 257;
  // 0: the partition runs to the end of the image.
  std::uint32_t partition_length = 0;
  // Extra Anchor Volume Descriptor Pointers besides the one at sector 256.
  std::vector<std::uint32_t> backup_anchor_lsns;
  // Largest extent per directory record / allocation descriptor; files
  // longer than this become multi-extent files. 0: the formats' maxima.
  std::uint32_t max_extent = 0;
  // The primary volume descriptor recorded again at sector 17, before the
  // terminator.
  bool pvd_recorded_twice = false;
};

struct IsoDirPlace {
  std::string path;                 // "/" for the root
  std::uint32_t lsn = 0;            // directory extent
  std::uint32_t size = 0;           // bytes (whole sectors)
  std::uint64_t record_offset = 0;  // its record in the parent (root: inside the PVD)
};

struct IsoFilePlace {
  std::string path;
  std::vector<std::uint64_t> record_offsets;  // one per extent, in order
};

struct UdfDirPlace {
  std::string path;
  std::uint32_t fe_block = 0;
  std::uint32_t data_block = 0;
  std::uint32_t data_length = 0;    // bytes of File Identifier Descriptors
  std::uint64_t fid_offset = 0;     // its FID in the parent (root: none, 0)
};

struct UdfFilePlace {
  std::string path;
  std::uint32_t fe_block = 0;
  std::uint64_t fid_offset = 0;
};

// Where the builder put each structure (sector numbers; byte offsets where
// named so).
struct BridgeLayout {
  std::uint32_t pvd_lsn = 0, terminator_lsn = 0, path_table_l_lsn = 0, path_table_m_lsn = 0;
  std::uint32_t path_table_size = 0;
  std::vector<IsoDirPlace> iso_dirs;
  std::vector<IsoFilePlace> iso_files;
  std::vector<std::uint32_t> vrs_lsns;
  std::uint32_t avdp_lsn = 0, main_vds_lsn = 0, reserve_vds_lsn = 0, lvid_lsn = 0;
  // Sectors of the main sequence: PVD, IUVD, PD, LVD, USD, TD.
  std::vector<std::uint32_t> main_vds_sectors;
  std::vector<std::uint32_t> reserve_vds_sectors;
  std::vector<std::uint32_t> backup_anchor_lsns;
  std::uint32_t partition_start = 0, partition_length = 0, fsd_block = 0;
  std::vector<UdfDirPlace> udf_dirs;
  std::vector<UdfFilePlace> udf_files;
  std::uint32_t head_end_lsn = 0;  // first sector after the head structures
  // Every sector the builder writes, with its bytes.
  std::map<std::uint32_t, std::vector<std::uint8_t>> sectors;
};

// Builds the structures without writing them anywhere.
std::expected<BridgeLayout, std::string> build_bridge(const BridgeSpec& spec);
// Builds them and writes them into `image` (which must hold every sector).
std::expected<BridgeLayout, std::string> write_bridge(std::span<std::uint8_t> image, const BridgeSpec& spec);
// Builds them and writes them into an existing image file in place.
std::expected<BridgeLayout, std::string> write_bridge(const std::filesystem::path& image, const BridgeSpec& spec);

// The standard SACD bridge listing: the three master TOC files (sectors
// 510, 520 and 530, 10 sectors each) and, per area, its two Area TOC copies
// ("/2C_AUDIO/2C_AREA1.TOC", "..._AREA2.TOC"), its TOC-B copies when it has
// them ("..._AREA3.TOC", "..._AREA4.TOC"), its track area file
// ("/2C_AUDIO/2C_TAREA.2CH") and one file per track ("TRACK001.2CH", ...).
struct SacdArea {
  bool multichannel = false;
  std::uint32_t toc1_lsn = 0, toc2_lsn = 0;
  std::uint32_t toc_sectors = 0;
  std::uint32_t toc_b1_lsn = 0, toc_b2_lsn = 0;
  std::uint32_t toc_b_sectors = 0;  // 0: no TOC-B files
  std::uint32_t track_area_lsn = 0;
  std::uint64_t track_area_bytes = 0;
  // (first sector, bytes) of each track; none: no track files.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> tracks;
};
std::vector<BridgeFile> sacd_bridge_files(const std::vector<SacdArea>& areas);

struct DiscSpec;
struct Layout;

// The bridge listing of an image the image kit laid out: the master TOC
// files and, per area, its Area TOC copies (Area_TOC_Length sectors each,
// the TOC-B copies as declared), its track area file and one file per
// track, over the whole image. On a disc of version 1.20 or later the root
// also holds SRM0.LST at sector 400 (110 sectors; 48 from version 2.00 on);
// from version 2.00 on REVTOC.TOC (540, one sector) and, where Disc_Info_2
// declares them, EKB1.DAT and EKB2.DAT (62 sectors each; set_version puts
// EKB1 at 448) and REVOC.DAT (1024 sectors); on any version a declared
// Extension adds EXTENS.TOC and EXTENS.DAT.
BridgeSpec sacd_bridge_spec(const Layout& layout);

// The listing of sacd_bridge_spec() for `disc`, given 300 zero sectors at its
// end, with the UDF partition and the backup anchors reaching its last sector.
BridgeSpec whole_disc_bridge_spec(DiscSpec& disc);

// Lays a bridge over the image `disc` describes through its overlays (so
// build() and write() carry it). With no files in `bridge`, the listing of
// sacd_bridge_spec() is used; the image size always comes from the disc.
std::expected<BridgeLayout, std::string> add_bridge(DiscSpec& disc, BridgeSpec bridge = {});

// The descriptor CRC of ECMA-167 (CRC-16, polynomial 0x1021, initial 0),
// computed bit by bit.
std::uint16_t udf_crc(std::span<const std::uint8_t> data);

}  // namespace kit
