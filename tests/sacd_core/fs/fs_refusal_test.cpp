// Each reader refusal, with its exact text, made by patching the bytes of a
// bridge the oracles accept.
#include <gtest/gtest.h>

#include <functional>

#include "fs_support.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace fs_refusal_test {

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;
using sacd_core::fs::FsError;
namespace iso = sacd_core::fs::iso9660;
namespace udf = sacd_core::fs::udf;
namespace uf = sacd_core::fs::udf_file;

using Img = std::vector<std::uint8_t>;

// Patched copies of a valid image are fed to one of the two readers, and the refusal is compared
// with an exact text. Images are held in memory, so a patch is just a write at a byte offset.
// Those offsets come from the layout the kit records while writing, or from a scan for descriptor
// tags when genisoimage made the volume. A table of cases goes through run_cases, which first
// proves that the unpatched base is accepted. UDF patches usually have to repair the descriptor
// tag afterwards, or the checksum refusal would hide the one under test.
sacd_core::fs::FsResult<std::vector<FsFile>> iso_inventory(const Img& img) {
  const auto src = ByteSource::memory(img);
  auto pvd = iso::Pvd::parse(src);
  if (!pvd) return std::unexpected(pvd.error());
  return iso::read_inventory(src, *pvd);
}

// The reader enters through the anchor at sector 256 and follows its main sequence, so damage to
// the anchor is reported from here before any file is read. Errors of both steps come back in the
// same result type, which lets a case expect either.
sacd_core::fs::FsResult<std::vector<FsFile>> udf_inventory(const Img& img) {
  const auto src = ByteSource::memory(img);
  auto anchor = udf::Avdp::parse_at(src, 256);
  if (!anchor) return std::unexpected(anchor.error());
  return uf::read_udf_inventory(src, anchor->main_vds);
}

enum class Reader { Iso, Udf };

// One row of a table: the patch receives a private copy of the base image, and the reader field
// picks which tree is read afterwards. The other tree is not looked at, so a patch may leave the
// two in disagreement.
struct Case {
  std::string name;
  Reader reader;
  std::function<void(Img&)> patch;
  std::string want;  // the error's display text; empty: the patch is accepted
};

// Both readers must accept the base first, otherwise a refusal could come from the base and not
// from the patch. A patch that is wrongly accepted stops the whole table through ASSERT_FALSE,
// since there is no error to read. A wrong text is only recorded, and the next case runs.
void run_cases(const Img& base, const std::vector<Case>& cases) {
  ASSERT_TRUE(iso_inventory(base).has_value());
  ASSERT_TRUE(udf_inventory(base).has_value());
  for (const auto& c : cases) {
    // A fresh copy per case keeps patches from piling up, so the order of the table doesn't
    // matter.
    Img img = base;
    c.patch(img);
    const auto r = c.reader == Reader::Iso ? iso_inventory(img) : udf_inventory(img);
    if (c.want.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().display(), c.want) << c.name;
  }
}

// The display text begins with the kind of error: this prefix marks a layout the readers don't
// support, the next one a damaged descriptor tag. Since the full text is compared, a case also
// checks which of the two kinds was raised.
const std::string U = "unrecognised file-system layout (refusing to guess): ";
const std::string B = "malformed UDF descriptor tag: ";

// An image together with the places the kit put things, so that tests can name a structure by its
// path instead of by a fixed offset. The lookups return references into L, so the Base must
// outlive them.
struct Base {
  Img img;
  kit::BridgeLayout L;
  // The sector number is widened before the multiplication, because a 32-bit product would wrap
  // from sector 2097152 on.
  std::uint64_t sector(std::uint32_t lsn) const { return std::uint64_t{lsn} * 2048; }
  // UDF addresses files by block within the partition. With a partition start of 257, block 0 is
  // sector 257, at byte 526336.
  std::uint64_t block(std::uint32_t b) const { return sector(L.partition_start + b); }
  // The path must be one that the kit wrote, since the search result is dereferenced directly. The
  // same holds for the three lookups below.
  const kit::UdfFilePlace& udf_file(const std::string& p) const {
    return *std::find_if(L.udf_files.begin(), L.udf_files.end(), [&](const auto& f) { return f.path == p; });
  }
  const kit::UdfDirPlace& udf_dir(const std::string& p) const {
    return *std::find_if(L.udf_dirs.begin(), L.udf_dirs.end(), [&](const auto& d) { return d.path == p; });
  }
  const kit::IsoFilePlace& iso_file(const std::string& p) const {
    return *std::find_if(L.iso_files.begin(), L.iso_files.end(), [&](const auto& f) { return f.path == p; });
  }
  const kit::IsoDirPlace& iso_dir(const std::string& p) const {
    return *std::find_if(L.iso_dirs.begin(), L.iso_dirs.end(), [&](const auto& d) { return d.path == p; });
  }
};

Base make_base(kit::BridgeSpec spec) {
  Base b;
  // write_bridge fills an image that already has its full size, and sectors it doesn't touch stay
  // zero.
  b.img.assign(std::size_t{spec.image_sectors} * 2048, 0);
  auto layout = kit::write_bridge(b.img, spec);
  EXPECT_TRUE(layout.has_value()) << layout.error();
  if (layout) b.L = *layout;
  return b;
}

TEST(IsoRefusals, Table) {
  auto spec = sacd_bridge().spec;
  spec.max_extent = 40 * 2048;  // TRACK001 3 extents, TRACK003 2 extents
  const Base b = make_base(spec);
  const auto pvd = b.sector(16);
  // The root directory record is embedded in the Primary Volume Descriptor at byte 156, so
  // patching it changes where the walk starts and how many bytes of the directory it covers.
  const auto root = pvd + 156;
  const auto m1 = b.iso_file("/MASTER1.TOC").record_offsets[0];
  // A file split into extents has one directory record per extent, so the full list is kept here.
  // t1[2] is the final record of TRACK001 and t3[1] that of TRACK003. Setting the Multi-extent
  // flag on such a record leaves the chain open.
  const auto t1 = b.iso_file("/2C_AUDIO/TRACK001.2CH").record_offsets;
  const auto t3 = b.iso_file("/2C_AUDIO/TRACK003.2CH").record_offsets;
  const auto m3 = b.iso_file("/MASTER3.TOC").record_offsets[0];
  const auto sub = b.iso_dir("/2C_AUDIO");
  const auto root_lsn = b.iso_dir("/").lsn;
  // Within a record, byte 0 is its length, byte 2 the extent address, byte 10 the data length,
  // byte 25 the flags, byte 32 the identifier length and byte 33 the identifier. The directory is
  // cut 10 bytes after the start of the MASTER1 record, so its 46 bytes cross the end by 36.
  // MASTER3 is used to break a chain with a directory because MC_AUDIO is the next record after
  // it.
  const std::vector<Case> cases = {
      {"supplementary descriptor in sector 16", Reader::Iso, [&](Img& i) { i[pvd] = 2; },
       U + "logical sector 16 is not an ISO9660 Primary Volume Descriptor (type 1 / CD001)"},
      {"no CD001 in sector 16", Reader::Iso, [&](Img& i) { i[pvd + 3] = 'X'; },
       U + "logical sector 16 is not an ISO9660 Primary Volume Descriptor (type 1 / CD001)"},
      {"block size 4096", Reader::Iso, [&](Img& i) { put16(i, pvd + 128, 4096); },
       U + "ISO9660 logical block size 4096 is not a power of two between              512 and 2048 (ECMA-119 2nd "
           "ed. §6.2.2 / 6th ed. §7.2.2)"},
      {"root record empty", Reader::Iso, [&](Img& i) { i[root] = 0; },
       U + "ISO9660 root directory record is empty (LEN_DR 0)"},
      {"root record longer than its 34 bytes", Reader::Iso, [&](Img& i) { i[root] = 48; },
       "file system read past end of image at byte 0: need 48 bytes, have 34"},
      {"record shorter than 34", Reader::Iso, [&](Img& i) { i[m1] = 20; },
       U + fmt::format("ISO9660 directory record at byte {} has LEN_DR 20 < 34 (minimum)", m1)},
      {"file id past the record", Reader::Iso, [&](Img& i) { i[m1 + 32] = 200; },
       U + fmt::format("ISO9660 directory record at byte {}: file id (LEN_FI 200) exceeds LEN_DR 46", m1)},
      {"record past the directory extent", Reader::Iso,
       [&](Img& i) { put32(i, root + 10, static_cast<std::uint32_t>(m1 % 2048 + 10)); },
       U + fmt::format("ISO9660 directory record at byte {} declares LEN_DR 46 and would end at byte {}, past the end "
                       "of the directory extent ({})",
                       m1, m1 + 46, m1 - m1 % 2048 + m1 % 2048 + 10)},
      {"directory above 16 MiB", Reader::Iso, [&](Img& i) { put32(i, root + 10, 16'777'217); },
       U + "ISO9660 directory claims 16777217 bytes, above the 16777216-byte limit"},
      {"subdirectory is its own parent", Reader::Iso, [&](Img& i) { put32(i, sub.record_offset + 2, root_lsn); },
       U + fmt::format("ISO9660 directory extent LBA {} visited twice (cyclic tree)", root_lsn)},
      {"chain broken by the next file", Reader::Iso, [&](Img& i) { i[t1[2] + 25] |= 0x80; },
       U + "ISO9660 file /2C_AUDIO/TRACK001.2CH: multi-extent chain ends after 3 extent(s) with the Multi-extent flag "
           "still set - no final directory record"},
      {"chain open at the directory end", Reader::Iso, [&](Img& i) { i[t3[1] + 25] |= 0x80; },
       U + "ISO9660 file /2C_AUDIO/TRACK003.2CH: multi-extent chain ends after 2 extent(s) with the Multi-extent flag "
           "still set - no final directory record"},
      {"chain broken by a directory", Reader::Iso, [&](Img& i) { i[m3 + 25] |= 0x80; },
       U + "ISO9660 file /MASTER3.TOC: multi-extent chain ends after 1 extent(s) with the Multi-extent flag still set "
           "- no final directory record"},
      {"identifier 0x02 is an ordinary name", Reader::Iso, [&](Img& i) { i[m1 + 32] = 1; i[m1 + 33] = 2; }, ""},
  };
  run_cases(b.img, cases);
}

TEST(IsoRefusals, RecordCrossingItsLogicalSector) {
  kit::BridgeSpec spec;
  // Sixty files in one directory make its records spill into a second sector. The data goes to
  // sectors 600 to 659, clear of the backup anchor at 699.
  for (int n = 0; n < 60; ++n) spec.files.push_back({fmt::format("/MANY/F{:03}.DAT", n), 600u + n, 2048});
  spec.image_sectors = 700;
  spec.backup_anchor_lsns = {699};
  Base b = make_base(spec);
  const auto dir = b.iso_dir("/MANY");
  // The directory has to continue after its first sector. If it ended there, a record crossing the
  // sector would also cross the directory's end, and the two refusals could not be told apart.
  ASSERT_GT(dir.size, 2048u);
  // The last record that starts in the directory's first sector.
  std::uint64_t last = 0;
  for (const auto& f : b.L.iso_files) {
    // Record offsets are image bytes, so dividing by 2048 gives the sector to compare with the
    // directory's first one. The largest match is the last record there.
    if (f.record_offsets[0] / 2048 == dir.lsn) last = std::max(last, f.record_offsets[0]);
  }
  // The new length reaches two bytes into the next sector. For a record starting at byte 2004 of
  // its sector it would be 2048 - 2004 + 2 = 46. Being the last record keeps the value small
  // enough for the one-byte length field.
  const auto len = static_cast<std::uint8_t>(2048 - last % 2048 + 2);
  b.img[last] = len;
  const auto r = iso_inventory(b.img);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            U + fmt::format("ISO9660 directory record at byte {} declares LEN_DR {} and would end at byte {}, past the "
                            "end of its logical sector ({})",
                            last, len, last + len, (last / 2048 + 1) * 2048));
}

TEST(Refusals, NestingBeyond32LevelsInBothTrees) {
  // Both sides of the limit are tried: 32 nested directories must be read and 33 refused, which
  // pins the bound exactly in each tree.
  for (const int levels : {32, 33}) {
    kit::BridgeSpec spec;
    std::string path;
    for (int i = 1; i <= levels; ++i) path += fmt::format("/D{}", i);
    spec.files.push_back({path + "/F.DAT", 600, 100});
    spec.image_sectors = 700;
    spec.backup_anchor_lsns = {699};
    const Base b = make_base(spec);
    const auto isoi = iso_inventory(b.img);
    const auto udfi = udf_inventory(b.img);
    if (levels == 32) {
      ASSERT_TRUE(isoi.has_value()) << isoi.error().display();
      ASSERT_TRUE(udfi.has_value()) << udfi.error().display();
      EXPECT_EQ(isoi->at(0).path, path + "/F.DAT");
      // With a single file in the volume, the lists can be compared without sorting.
      EXPECT_EQ(*isoi, *udfi);
    } else {
      EXPECT_EQ(isoi.error().display(), U + "ISO9660 directory nesting exceeds 32 (malformed or cyclic)");
      EXPECT_EQ(udfi.error().display(), U + "UDF directory nesting exceeds 32 (malformed or cyclic)");
    }
  }
}

TEST(UdfRefusals, Table) {
  const Base b = make_base(sacd_bridge().spec);
  const std::uint32_t P = b.L.partition_start;
  const auto avdp = b.sector(256);
  const auto vds = [&](int i) { return b.sector(b.L.main_vds_lsn + i); };  // PVD IUVD PD LVD USD TD
  // The File Set Descriptor and the File Entries are recorded as partition blocks, so they go
  // through block(), while the volume descriptors above use absolute sectors.
  const auto fsd = b.block(b.L.fsd_block);
  const auto& m1 = b.udf_file("/MASTER1.TOC");
  const auto fe = b.block(m1.fe_block);
  // Unlike fe_block, this is already a byte offset in the image. FIDs are packed one after another
  // in the directory data and need not start on a block boundary.
  const auto fid = m1.fid_offset;
  const auto& rootd = b.udf_dir("/");
  const auto& c2 = b.udf_dir("/2C_AUDIO");
  // Duplicates a descriptor over another one. The tag stores the sector it lies in at byte 12, so
  // that field is moved to the target, and retag then makes the tag valid again. Without this the
  // copy could be refused as a damaged tag and not as a duplicate.
  const auto copy_sector = [](Img& i, std::uint64_t from, std::uint64_t to) {
    std::copy_n(i.begin() + static_cast<std::ptrdiff_t>(from), 2048, i.begin() + static_cast<std::ptrdiff_t>(to));
    put32(i, to + 12, static_cast<std::uint32_t>(to / 2048));
    retag(i, to);
  };
  // Builds a patch that changes one field of a tagged descriptor and repairs the tag. The returned
  // lambda captures by value because it runs later, from the table, when these parameters are
  // gone.
  const auto set16 = [](std::uint64_t tag, std::size_t at, std::uint16_t v) {
    return [=](Img& i) { put16(i, tag + at, v); retag(i, tag); };
  };
  const auto set32 = [](std::uint64_t tag, std::size_t at, std::uint32_t v) {
    return [=](Img& i) { put32(i, tag + at, v); retag(i, tag); };
  };
  // Checksum cases flip a bit of tag byte 4 and skip retag on purpose. Allocation descriptors
  // start at byte 176 plus the extended attributes: 176 + 1800 = 1976, and 100 bytes more end at
  // 2076, past the 2048-byte block. The top two bits of an extent length are its type, so
  // 0xC0000000 selects type 3. The FID of MASTER1 has 38 fixed bytes and a 12-byte name: with 2000
  // bytes of implementation use that is 2050, padded to 2052. One name byte is the compression ID,
  // which leaves 11, an odd count for 16-bit characters.
  const std::vector<Case> cases = {
      // Volume layer.
      {"anchor checksum", Reader::Udf, [&](Img& i) { i[avdp + 4] ^= 1; },
       U + "UDF AVDP at logical sector 256 has an invalid Descriptor Tag checksum"},
      {"anchor tag id 1", Reader::Udf, set16(avdp, 0, 1), U + "UDF AVDP tag_id != 2 at logical sector 256 (got 1)"},
      {"sequence checksum", Reader::Udf, [&](Img& i) { i[vds(1) + 4] ^= 1; },
       U + fmt::format("UDF volume descriptor at logical sector {} has an invalid Descriptor Tag checksum",
                       b.L.main_vds_lsn + 1)},
      {"pointer inside the sequence", Reader::Udf, set16(vds(1), 0, 3),
       U + fmt::format("UDF volume descriptor sequence has an unhandled descriptor type 3 at sector {}",
                       b.L.main_vds_lsn + 1)},
      {"integrity descriptor inside the sequence", Reader::Udf, set16(vds(4), 0, 9),
       U + fmt::format("UDF volume descriptor sequence has an unhandled descriptor type 9 at sector {}",
                       b.L.main_vds_lsn + 4)},
      {"two partitions", Reader::Udf, [&](Img& i) { copy_sector(i, vds(2), vds(1)); },
       U + "UDF volume has more than one Partition Descriptor (unsupported)"},
      {"two partitions and no volume", Reader::Udf,
       [&](Img& i) { copy_sector(i, vds(2), vds(1)); copy_sector(i, vds(4), vds(3)); },
       U + "UDF volume has more than one Partition Descriptor (unsupported)"},
      {"no partition", Reader::Udf, set16(vds(2), 0, 4), U + "UDF volume has no Partition Descriptor"},
      {"partition number 1", Reader::Udf, set16(vds(2), 22, 1),
       U + "UDF Partition Descriptor number 1 != 0 (unsupported single-partition assumption)"},
      {"two logical volumes", Reader::Udf, [&](Img& i) { copy_sector(i, vds(3), vds(4)); },
       U + "UDF volume has more than one Logical Volume Descriptor (unsupported)"},
      {"no logical volume", Reader::Udf, set16(vds(3), 0, 4), U + "UDF volume has no Logical Volume Descriptor"},
      {"FSD long_ad partition 1", Reader::Udf, set16(vds(3), 256, 1),
       U + "UDF FSD long_ad partition reference 1 != 0 (single-partition assumption)"},
      {"FSD long_ad length 0", Reader::Udf, set32(vds(3), 248, 0),
       U + "UDF Logical Volume Contents Use FSD long_ad has length 0 (no File Set Descriptor)"},
      // File Set Descriptor.
      {"FSD checksum", Reader::Udf, [&](Img& i) { i[fsd + 4] ^= 1; },
       B + "UDF FSD at partition block 0 has an invalid Descriptor Tag checksum"},
      {"FSD tag id", Reader::Udf, set16(fsd, 0, 257), U + "UDF FSD tag_id != 256 at partition block 0 (got 257)"},
      {"FSD tag location elsewhere", Reader::Udf, set32(fsd, 12, 5),
       B + fmt::format("UDF FSD Tag Location 5 matches neither block 0 nor absolute LSN {}", P)},
      {"FSD tag location absolute", Reader::Udf, set32(fsd, 12, P), ""},
      {"FSD next extent", Reader::Udf, set32(fsd, 448, 2048),
       U + "UDF FSD has a Next Extent (chained File Set Descriptor sequence) - unsupported"},
      {"root ICB length 0", Reader::Udf, set32(fsd, 400, 0), U + "UDF FSD Root Directory ICB has length 0"},
      {"root ICB partition 1", Reader::Udf, set16(fsd, 408, 1),
       U + "UDF FSD Root Directory ICB partition reference != 0 (single-partition assumption)"},
      // File Entries.
      {"FE checksum", Reader::Udf, [&](Img& i) { i[fe + 4] ^= 1; },
       B + fmt::format("UDF File Entry at partition block {} has an invalid Descriptor Tag checksum", m1.fe_block)},
      {"extended file entry", Reader::Udf, set16(fe, 0, 266),
       U + fmt::format("UDF File Entry tag_id != 261 at partition block {} (got 266)", m1.fe_block)},
      {"FE tag location elsewhere", Reader::Udf, set32(fe, 12, 3),
       B + fmt::format("UDF File Entry Tag Location 3 matches neither block {} nor absolute LSN {}", m1.fe_block,
                       P + m1.fe_block)},
      {"FE tag location absolute", Reader::Udf, set32(fe, 12, P + m1.fe_block), ""},
      {"embedded allocation", Reader::Udf, set16(fe, 34, 3),
       U + "UDF icbtag allocation-descriptor type 3 unsupported (only short_ad/long_ad handled)"},
      {"extended allocation", Reader::Udf, set16(fe, 34, 2),
       U + "UDF icbtag allocation-descriptor type 2 unsupported (only short_ad/long_ad handled)"},
      {"descriptors past the block", Reader::Udf,
       [&](Img& i) { put32(i, fe + 168, 1800); put32(i, fe + 172, 100); retag(i, fe); },
       U + fmt::format("UDF File Entry at block {}: allocation-descriptor area [1976..2076) exceeds the logical block "
                       "(multi-block FE unsupported)",
                       m1.fe_block)},
      {"L_AD not whole descriptors", Reader::Udf, set32(fe, 172, 12),
       U + fmt::format("UDF File Entry at block {}: L_AD 12 is not a multiple of the 8-byte allocation descriptor (4 "
                       "byte(s) left over)",
                       m1.fe_block)},
      {"continuation extent", Reader::Udf, set32(fe, 176, 0xC0000000u | 20480),
       U + fmt::format("UDF File Entry at block {} uses a continuation allocation extent (type 3) - unsupported",
                       m1.fe_block)},
      {"long_ad partition 1", Reader::Udf,
       [&](Img& i) {
         // The low three bits of the ICB flags choose the descriptor format: 0 is short_ad, 1 is
         // long_ad.
         put16(i, fe + 34, 1);
         // A long_ad takes 16 bytes against 8 for a short_ad, so the area is resized to hold
         // exactly one.
         put32(i, fe + 172, 16);
         // The partition reference follows the 4-byte length and the 4-byte block number: 176 + 8
         // = 184.
         put16(i, fe + 184, 1);
         // The tag's CRC length counts the bytes after the 16-byte tag. The entry is now 176 + 16
         // bytes long, so 176 remain. It must be set before retag, because the field is part of
         // the tag that the checksum covers.
         put16(i, fe + 10, 176 + 16 - 16);
         retag(i, fe);
       },
       U + fmt::format("UDF File Entry at block {} has a long_ad extent with partition reference 1 != 0 "
                       "(single-partition assumption)",
                       m1.fe_block)},
      {"long_ad partition 0", Reader::Udf,
       [&](Img& i) { put16(i, fe + 34, 1); put32(i, fe + 172, 16); put16(i, fe + 10, 176); retag(i, fe); }, ""},
      {"extent past 32-bit sectors", Reader::Udf, set32(fe, 180, 0xFFFFFFFFu),
       U + fmt::format("UDF file /MASTER1.TOC: extent absolute LSN {} (partition start {} + block 4294967295) does not "
                       "fit a 32-bit sector address",
                       std::uint64_t{P} + 0xFFFFFFFFu, P)},
      // File Identifier Descriptors and the walk.
      {"FID checksum", Reader::Udf, [&](Img& i) { i[fid + 4] ^= 1; },
       B + fmt::format("UDF File Identifier Descriptor at image byte {} has an invalid Descriptor Tag checksum", fid)},
      {"FID tag id", Reader::Udf, [&](Img& i) { put16(i, fid, 256); retag(i, fid); },
       U + fmt::format("UDF File Identifier Descriptor tag_id != 257 at image byte {} (got 256)", fid)},
      {"FID past the directory data", Reader::Udf, [&](Img& i) { put16(i, fid + 36, 2000); retag(i, fid); },
       U + fmt::format("UDF FID at image byte {} (length 2052) runs past the directory data", fid)},
      {"CS0 compression 254", Reader::Udf, [&](Img& i) { i[fid + 38] = 254; retag(i, fid); },
       U + "UDF File Identifier OSTA CS0 compression ID 254 unsupported (only 8 or 16)"},
      {"CS0 16-bit name of even length", Reader::Udf, [&](Img& i) { i[fid + 38] = 16; retag(i, fid); },
       U + "UDF File Identifier OSTA CS0 16-bit name has an odd byte length"},
      {"FID ICB partition 1", Reader::Udf, [&](Img& i) { put16(i, fid + 28, 1); retag(i, fid); },
       U + "UDF FID ICB partition reference != 0 (single-partition assumption)"},
      {"directory FID at its parent", Reader::Udf,
       [&](Img& i) { put32(i, c2.fid_offset + 24, rootd.fe_block); retag(i, c2.fid_offset); },
       U + fmt::format("UDF directory File Entry block {} visited twice (cyclic tree)", rootd.fe_block)},
      {"directory FID at a file", Reader::Udf,
       [&](Img& i) { put32(i, c2.fid_offset + 24, m1.fe_block); retag(i, c2.fid_offset); },
       U + fmt::format("UDF File Entry at block {} is not a directory (File Type 5)", m1.fe_block)},
      {"Information Length beyond the data", Reader::Udf,
       [&](Img& i) { put32(i, b.block(rootd.fe_block) + 56, rootd.data_length + 1); retag(i, b.block(rootd.fe_block)); },
       U + fmt::format("UDF directory at block {}: Information Length {} exceeds its extent data ({} bytes)",
                       rootd.fe_block, rootd.data_length + 1, rootd.data_length)},
      {"FID across the Information Length", Reader::Udf,
       [&](Img& i) { put32(i, b.block(rootd.fe_block) + 56, rootd.data_length - 4); retag(i, b.block(rootd.fe_block)); },
       U + "UDF FID crosses the directory Information Length boundary (malformed)"},
      {"deleted FID is skipped", Reader::Udf, [&](Img& i) { i[c2.fid_offset + 18] |= 0x04; retag(i, c2.fid_offset); },
       ""},
  };
  // The patches hold references to b and to the offsets above, so the table has to run while this
  // test's locals are alive.
  run_cases(b.img, cases);
}

TEST(UdfRefusals, SkippedAndShortEntriesInTheInventory) {
  const Base b = make_base(sacd_bridge().spec);
  const auto& m1 = b.udf_file("/MASTER1.TOC");
  const auto fe = b.block(m1.fe_block);
  Img img = b.img;
  put32(img, fe + 176, 0);  // a zero first descriptor: no extents, still listed
  retag(img, fe);
  const auto& c2 = b.udf_dir("/2C_AUDIO");
  // Byte 18 of a FID holds the file characteristics, and bit 0x04 marks the entry as deleted. The
  // directory's own File Entry is left intact, so its files vanish just because the walk never
  // enters it.
  img[c2.fid_offset + 18] |= 0x04;  // deleted: its subtree disappears
  retag(img, c2.fid_offset);
  const auto r = udf_inventory(img);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto m = std::find_if(r->begin(), r->end(), [](const FsFile& f) { return f.path == "/MASTER1.TOC"; });
  ASSERT_NE(m, r->end());
  EXPECT_TRUE(m->extents.empty());
  EXPECT_EQ(std::count_if(r->begin(), r->end(), [](const FsFile& f) { return f.path.starts_with("/2C_AUDIO/"); }), 0);
  // MASTER1.TOC still counts among the seven, although it has lost its extents.
  EXPECT_EQ(r->size(), 7u);
}

// The same refusals on a volume genisoimage made, its structures found by
// their tags.
TEST(UdfRefusals, OnAGenisoimageVolume) {
  require_tools();
  kit::TempDir dir;
  const auto image = (dir / "v.iso").string();
  ASSERT_TRUE(make_genisoimage_volume(dir, image));
  const Img base = read_file(image);
  std::map<std::uint16_t, std::vector<std::uint64_t>> by_tag;  // first sectors holding each tag id
  // There is no kit layout for this image, so each sector is tested for a plausible descriptor tag
  // at its start.
  for (std::uint64_t s = 0; s < base.size() / 2048; ++s) {
    const auto id = get16(base, s * 2048);
    unsigned sum = 0;
    // The tag checksum is the sum of the 16 tag bytes modulo 256, leaving out byte 4, where the
    // checksum itself is stored.
    for (int i = 0; i < 16; ++i) sum += i == 4 ? 0 : base[s * 2048 + i];
    // A zero id is ruled out first, because a sector of zeros has a matching checksum of 0. The
    // upper bound drops other data while keeping the ids used below, of which 261 is the highest.
    if (id && id < 300 && static_cast<std::uint8_t>(sum) == base[s * 2048 + 4]) by_tag[id].push_back(s * 2048);
  }
  ASSERT_FALSE(by_tag[5].empty());
  ASSERT_FALSE(by_tag[261].empty());
  // The scan runs upwards, so element 0 is the lowest sector with that tag. The cases rely on this
  // being the copy the reader reaches from the anchor.
  const auto pd = by_tag[5][0];
  const auto iuvd = by_tag[4][0];
  const auto fe = by_tag[261][0];
  const auto fsd = by_tag[256][0];
  const std::vector<Case> cases = {
      {"two partitions", Reader::Udf,
       [&](Img& i) {
         // The Partition Descriptor replaces the Implementation Use one. Its tag location still
         // names the old sector, yet the duplicate is what must be reported.
         std::copy_n(i.begin() + static_cast<std::ptrdiff_t>(pd), 2048, i.begin() + static_cast<std::ptrdiff_t>(iuvd));
         retag(i, iuvd);
       },
       U + "UDF volume has more than one Partition Descriptor (unsupported)"},
      {"extended file entry", Reader::Udf, [&](Img& i) { put16(i, fe, 266); retag(i, fe); },
       U + "UDF File Entry tag_id != 261 at partition block 2 (got 266)"},
      {"bad FSD checksum", Reader::Udf, [&](Img& i) { i[fsd + 4] ^= 0x40; },
       B + "UDF FSD at partition block 0 has an invalid Descriptor Tag checksum"},
      {"embedded allocation", Reader::Udf, [&](Img& i) { put16(i, fe + 34, 3); retag(i, fe); },
       U + "UDF icbtag allocation-descriptor type 3 unsupported (only short_ad/long_ad handled)"},
  };
  run_cases(base, cases);
}

}  // namespace

}  // namespace fs_refusal_test
