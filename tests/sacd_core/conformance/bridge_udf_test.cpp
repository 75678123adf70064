// The UDF side of the bridge: anchors, the recognition sequence, the
// descriptor sequences and their checksums, the integrity and file set
// sequences, the revisions and the File Entry lengths, on kit bridges
// damaged byte by byte and on volumes mkudffs and genisoimage made.
#include <gtest/gtest.h>

#include "bridge_fixture.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace bridge_udf_test {

namespace {

using namespace bridge_test;
using fixture::with;
namespace read = sacd_core::read;
namespace bridge = sacd_core::conformance::checks::bridge;
using sacd_core::conformance::registry::ConformanceCtx;

kit::DiscSpec stereo() { return kit::DiscSpec{}; }

// A row judged only on the ids it names.
struct Row {
  // Rows may share a disc, so the name is what SCOPED_TRACE prints to tell which one failed.
  std::string name;
  // Edits the finished image bytes; it receives the bridge layout and the disc layout so that it
  // can find a descriptor without fixed offsets. An empty Patch leaves the image as built.
  Patch patch;
  // The expected outcome per check id. Ids left out are not compared, so one damaged byte may
  // upset other checks without failing the row.
  Outcomes want;
  // Changes the BridgeSpec rather than the bytes, for cases such as a moved or absent sequence.
  // Most rows omit it.
  std::function<void(kit::BridgeSpec&)> tweak = {};
};

// Builds a fresh image for each row, runs the whole bridge family on it and compares the ids the
// row names. Nothing carries over from one row's damage to the next.
void run_rows(const std::vector<Row>& rows, const kit::DiscSpec& disc = stereo()) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Bridged b = bridged(disc, row.tweak, row.patch);
    const Outcomes out = family(b.m.disc, b.m.path);
    for (const auto& [id, o] : row.want) EXPECT_EQ(out.at(id), o) << id;
  }
}

// The sector number is widened before the multiplication: with 2048-byte sectors a 32-bit product
// would wrap from LSN 2097152 on. at(256) is 524288.
std::uint64_t at(std::uint32_t lsn) { return std::uint64_t{lsn} * S; }

// ---- anchors ---------------------------------------------------------------

TEST(BridgeUdfChecks, AnchorsAtSector256AndTheEnd) {
  // Builds its volumes directly with write_bridge instead of bridged(), because the rule depends
  // on the exact image length and on which sectors hold a backup anchor. The outcomes hinge on the
  // last sector: if it is zero it may be padding, so the end of the volume stays unknown, while
  // data there settles where the volume ends.
  struct AnchorRow {
    std::string name;
    std::vector<std::uint32_t> backups;
    std::function<void(kit::Bytes&)> patch;
    CheckOutcome want;
    bool udf = true;
  };
  // Each image has 300 sectors, so the last is 299 and the other place for a backup anchor is 299
  // - 256 = 43. Either one satisfies the rule together with the anchor at 256. The ISO 9660 row
  // has no UDF side, so the rule does not apply to it.
  const std::vector<AnchorRow> rows = {
      {"256 and the last sector", {299}, {}, pass()},
      {"256 and 256 before the last sector", {43}, {}, pass()},
      {"the last sector zero", {}, {}, undecided("the backup Anchor VDP was not found at either sector derived from "
                                                 "the FILE length, and the true end of the Volume Space cannot be read "
                                                 "from a possibly-padded image, so this rule could not be judged")},
      {"the last sector holds data",
       {},
       [](kit::Bytes& img) { std::fill(img.begin() + at(299), img.end(), 0xAA); },
       fail("no backup Anchor VDP at the end of the volume: the image's last sector 299 holds data, so the volume "
            "ends there, and neither it nor sector 43 is an Anchor VDP, where the SACD standard requires one")},
      {"no anchor at 256",
       {299},
       [](kit::Bytes& img) { std::fill(img.begin() + at(256), img.begin() + at(257), 0); },
       fail("no Anchor VDP at sector 256, where the SACD standard requires one")},
      {"ISO 9660 only", {}, {}, na(), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::BridgeSpec spec;
    spec.image_sectors = 300;
    spec.partition_length = 42;
    spec.backup_anchor_lsns = row.backups;
    spec.udf = row.udf;
    // The buffer starts as zeros, so a sector write_bridge does not fill stays zero. The row
    // without a backup anchor relies on this for its last sector.
    kit::Bytes img(300 * S, 0);
    ASSERT_TRUE(kit::write_bridge(img, spec).has_value());
    // The patch runs after write_bridge, which would otherwise overwrite the damage. Calling an
    // empty std::function would throw, hence the test.
    if (row.patch) row.patch(img);
    kit::TempDir dir("orvisk-bridge");
    kit::save(img, dir / "a.iso");
    const read::Disc disc;
    EXPECT_EQ(bridge::avdp_at_256_and_n(ConformanceCtx(disc, dir / "a.iso")), row.want);
  }
}

// ---- the volume recognition sequence ---------------------------------------

TEST(BridgeUdfChecks, VolumeRecognitionSequence) {
  // UDF only, its sequences moved past sector 79 so that sectors 16 to 79
  // hold nothing but what a row lays there.
  const auto relocated = [](kit::BridgeSpec& s) {
    s.iso9660 = false;
    // The default main sequence starts at LSN 32, inside the range the rows wipe; without the
    // move, laying the marks would destroy it.
    s.main_vds_lsn = 100;
    s.reserve_vds_lsn = 120;
    s.lvid_lsn = 140;
  };
  // Makes a patch that lays the given identifiers in consecutive sectors from 16. The inner lambda
  // holds its own copy of the list because it runs long after marks() has returned.
  const auto marks = [](std::vector<std::string> ids) {
    return [ids](kit::Bytes& img, const kit::BridgeLayout&, const kit::Layout&) {
      // Clears 64 sectors, 16 to 79, so the first sector after the last identifier is zero and
      // ends the sequence there.
      std::fill(img.begin() + at(16), img.begin() + at(80), 0);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        // A volume structure descriptor is a type byte, five identifier bytes and a version byte.
        // The type stays 0, the version at byte 6 becomes 1, and the identifier goes to bytes 1 to
        // 5.
        img[at(16 + i) + 6] = 1;
        std::copy(ids[i].begin(), ids[i].end(), img.begin() + at(16 + i) + 1);
      }
    };
  };
  const std::string doc = " (ECMA-167 §2/8.3.1, UDF 1.02 §6.9.2.1)";
  // The sector is the first that holds no valid descriptor, and the text names the mark the walk
  // was still waiting for at that point.
  const auto ends = [&](int sector, std::string_view before) {
    return fail(fmt::format("sector {} is not a valid volume structure descriptor, so the volume recognition sequence "
                            "ends there - before {}; a UDF reader looking for the NSR descriptor from sector 16 does "
                            "not find this disc's UDF volume{}",
                            sector, before, doc));
  };
  // One identifier for each of the sectors 16 to 79, so no zero sector ends the walk and it has to
  // stop at its own limit of 64.
  std::vector<std::string> boot(64, "BOOT2");
  boot[1] = "TEA01";  // a recognition mark, so the image still carries a bridge
  const std::string id = "bridge.udf_volume_recognition_sequence";
  // The marks start at sector 16, so three of them put the first zero sector at 19, two at 18 and
  // one at 17. Order counts: in BEA01 TEA01 NSR03 the TEA01 comes before the NSR descriptor and
  // does not close the area, and an NSR02 ahead of BEA01 does not count as the one inside it.
  run_rows({
      {"BEA01 NSR02 TEA01", marks({"BEA01", "NSR02", "TEA01"}), {{id, pass()}}, relocated},
      {"CD001 BEA01 NSR03 TEA01", marks({"CD001", "BEA01", "NSR03", "TEA01"}), {{id, pass()}}, relocated},
      {"BEA01 TEA01 NSR03 then zeros", marks({"BEA01", "TEA01", "NSR03"}),
       {{id, ends(19, "the Terminating Extended Area Descriptor (TEA01)")}}, relocated},
      {"NSR02 then zeros", marks({"NSR02"}), {{id, ends(17, "a Beginning Extended Area Descriptor (BEA01)")}},
       relocated},
      {"NSR02 outside, then BEA01 and zeros", marks({"NSR02", "BEA01"}), {{id, ends(18, "the NSR descriptor")}},
       relocated},
      {"64 sectors without an extended area", marks(boot),
       {{id, fail("the volume recognition sequence runs 64 sectors from sector 16 without a BEA01 - NSR - TEA01 "
                  "extended area (ECMA-167 §2/8.3.1)")}},
       relocated},
  });

  // The walk reads 7 bytes of each of the 64 sectors and nothing beyond them.
  const Bridged b = bridged(stereo(), relocated, marks(boot));
  fixture::ReadLog log;
  // The outcome is dropped, since the same image is judged as the last row above; this call is
  // made for the reads it logs.
  bridge::udf_volume_recognition_sequence(ConformanceCtx(b.m.disc, b.m.path, {}, log.observer()));
  std::set<std::uint64_t> walked;
  for (const auto& [offset, len] : log.reads) {
    // Leaves out reads below sector 16 and from the anchor at 256 on. What remains must stay below
    // sector 80, which also shows that the check does not touch the main sequence at 100.
    if (offset < at(16) || offset >= at(256)) continue;
    EXPECT_LT(offset, at(80));
    // The bound is not an exact length because the five-byte probe for a bridge reads in this same
    // range.
    EXPECT_LE(len, 7U);
    // A length of seven tells the walk from the probe. Collecting sector numbers in a set makes
    // the final count one of distinct sectors, not of reads.
    if (len == 7) walked.insert(offset / S);
  }
  EXPECT_EQ(walked.size(), 64U);
}

TEST(BridgeUdfChecks, TheBridgeProbeReadsFiveBytesPerSector) {
  // UDF only, the recognition sequence from sector 20: the probe reads the
  // ISO 9660 mark at sector 16, then each sector up to the first UDF mark.
  const Bridged b = bridged(
      stereo(),
      [](kit::BridgeSpec& s) {
        s.iso9660 = false;
        s.main_vds_lsn = 100;
        s.reserve_vds_lsn = 120;
        s.lvid_lsn = 140;
      },
      [](kit::Bytes& img, const kit::BridgeLayout&, const kit::Layout&) {
        // Wipes sectors 16 to 79, which is why the descriptor sequences were moved to 100 and
        // beyond.
        std::fill(img.begin() + at(16), img.begin() + at(80), 0);
        const char* ids[] = {"BOOT2", "BOOT2", "BOOT2", "BOOT2", "BEA01", "NSR02", "TEA01"};
        // The identifiers land in sectors 16 to 22, with BEA01 at 20. Five characters are copied,
        // without the terminating zero, and the version byte stays 0 because the probe does not
        // read that far.
        for (std::size_t i = 0; i < 7; ++i) std::copy_n(ids[i], 5, img.begin() + at(16 + i) + 1);
      });
  fixture::ReadLog log;
  // The anchor check is used here because its own reads lie far from the recognition area, so the
  // reads below sector 32 are the probe's alone.
  EXPECT_EQ(bridge::avdp_at_256_and_n(ConformanceCtx(b.m.disc, b.m.path, {}, log.observer())), pass());
  std::vector<std::pair<std::uint64_t, std::size_t>> probe;
  for (const auto& r : log.reads)
    if (r.first < at(32)) probe.push_back(r);
  // Offset 1 skips the type byte. Sector 16 appears twice, once for the ISO 9660 mark and once as
  // the first candidate for a UDF mark. The list ends at 20, so the probe does not go on to NSR02
  // at 21.
  const std::vector<std::pair<std::uint64_t, std::size_t>> want{
      {at(16) + 1, 5}, {at(16) + 1, 5}, {at(17) + 1, 5}, {at(18) + 1, 5}, {at(19) + 1, 5}, {at(20) + 1, 5}};
  EXPECT_EQ(probe, want);
}

// ---- the descriptor sequences ------------------------------------------

TEST(BridgeUdfChecks, DescriptorSequences) {
  const std::string well = "bridge.udf_vds_well_recorded";
  const std::string extents = "bridge.udf_vds_extents_at_least_16_sectors";
  const std::string numbers = "bridge.udf_volume_descriptor_sequence_numbers";
  // The reason is the part that differs between rows; each damage is meant to leave one reason for
  // refusing the sector.
  const auto not_descriptor = [](std::uint32_t sector, std::string_view seq, std::string_view reason) {
    return fail(fmt::format("sector {} of the {} Volume Descriptor Sequence is neither a volume descriptor nor an "
                            "unrecorded sector: {}; the sequence may end only with a terminator (ECMA-167 §3/8.4.2)",
                            sector, seq, reason));
  };
  const auto short_extents = [](std::string_view offenders) {
    return fail(fmt::format("a UDF Volume Descriptor Sequence extent is shorter than the 16 sectors (32768 bytes) UDF "
                            "1.02 asks of the main and of the reserve sequence: {}",
                            offenders));
  };
  const auto shared = [](std::string_view offenders) {
    return fail(fmt::format("different UDF volume descriptors share a Volume Descriptor Sequence Number - descriptors "
                            "with one number must be identical (ECMA-167 3/8.4.2): {}",
                            offenders));
  };
  // The expected messages quote sector numbers, so the layout is planned once before the rows run.
  // The temporary DiscSpec gives add_bridge an object it can modify and lives to the end of this
  // statement; bl is a separate value and outlives it.
  const kit::BridgeLayout bl = *kit::add_bridge(*std::make_unique<kit::DiscSpec>(stereo()));
  // Places in the main sequence as the rows use them: 1 is the Implementation Use descriptor (tag
  // 4), 2 the Partition Descriptor, 3 the Logical Volume Descriptor, 4 the Unallocated Space
  // Descriptor (tag 7) and 5 the terminator. A change of this order in the kit would break the
  // rows below.
  const std::uint32_t m1 = bl.main_vds_sectors[1], pd = bl.main_vds_sectors[2], m4 = bl.main_vds_sectors[4];
  const std::uint32_t r1 = bl.reserve_vds_sectors[1];
  const kit::Layout laid = kit::plan(stereo()).layout;
  const auto past_end = static_cast<std::uint32_t>(laid.total_sectors + 1);  // bridged() adds one tail sector
  run_rows({
      {"clean", {}, {{well, pass()}, {extents, pass()}, {numbers, pass()}}},
      {"a Partition Descriptor whose Tag Location is off by one",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // The Tag Location is at byte 12 of the tag. retag follows the edit so that the tag
         // checksum matches again and the location remains the sole fault; the checksum row below
         // leaves retag out for the opposite reason.
         put32(img, at(l.main_vds_sectors[2]) + 12, l.main_vds_sectors[2] + 1);
         retag(img, at(l.main_vds_sectors[2]));
       },
       {{well, not_descriptor(pd, "MAIN", fmt::format("its Tag Location says sector {} (ECMA-167 §3/7.2.8)", pd + 1))}}},
      {"a wrong tag checksum in the reserve sequence",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) { img[at(l.reserve_vds_sectors[1]) + 4] ^= 1; },
       {{well, not_descriptor(r1, "RESERVE", "its Tag Checksum is wrong (ECMA-167 §3/7.2.3)")}}},
      {"descriptor version 1",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // The Descriptor Version is at byte 2 of the tag, right after the two-byte identifier.
         put16(img, at(l.main_vds_sectors[1]) + 2, 1);
         retag(img, at(l.main_vds_sectors[1]));
       },
       {{well, not_descriptor(m1, "MAIN", "its Descriptor Version 1 is neither 2 nor 3 (ECMA-167 §3/7.2.2)")}}},
      {"an integrity descriptor inside the main sequence",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // Tag Identifier 9 belongs to the Logical Volume Integrity Descriptor, which is a valid
         // UDF descriptor but has no place in this sequence.
         put16(img, at(l.main_vds_sectors[4]), 9);
         retag(img, at(l.main_vds_sectors[4]));
       },
       {{well, not_descriptor(m4, "MAIN", "its Tag Identifier 9 is not a volume descriptor (ECMA-167 §3/7.2.1)")}}},
      {"an unrecorded sector in place of the terminator",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // An all-zero sector counts as unrecorded and ends the sequence just as the terminator
         // would, so the row passes.
         std::fill_n(img.begin() + at(l.main_vds_sectors[5]), S, 0);
       },
       {{well, pass()}}},
      {"a main extent of five sectors",
       [](kit::Bytes& img, const kit::BridgeLayout&, const kit::Layout&) {
         // Byte 16 of the anchor holds the length of the main extent. Five sectors are 10240
         // bytes, which takes in the five descriptors but not the terminator in sixth place, so
         // both the recording rule and the 16-sector rule fail.
         put32(img, at(256) + 16, 5 * S);
         retag(img, at(256));
       },
       {{well, fail("the MAIN Volume Descriptor Sequence at sector 32 has no terminator within its extent (ECMA-167 "
                    "§3/8.4.2)")},
        {extents, short_extents("the main sequence at LSN 32 is 10240 bytes")}}},
      {"no reserve sequence", {}, {{well, pass()}, {extents, short_extents("the reserve sequence at LSN 0 is 0 bytes")}},
       [](kit::BridgeSpec& s) { s.reserve_vds_lsn = 0; }},
      {"a reserve sequence past the end",
       [&](kit::Bytes& img, const kit::BridgeLayout&, const kit::Layout&) {
         // Byte 28 of the anchor holds the location of the reserve extent; its length at byte 24
         // is untouched. past_end is the first LSN the image does not contain.
         put32(img, at(256) + 28, past_end);
         retag(img, at(256));
       },
       {{well, fail(fmt::format("sector {} of the RESERVE Volume Descriptor Sequence lies past the end of the image",
                                past_end))}}},
      {"two Implementation Use descriptors with one number",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // Copies the Implementation Use descriptor over the Unallocated Space Descriptor, keeping
         // its sequence number 1. The Tag Location has to be set to the new sector for the copy to
         // count as well recorded, and the flipped byte 300 makes the two differ, since identical
         // descriptors may share a number.
         const std::uint64_t from = at(l.main_vds_sectors[1]), to = at(l.main_vds_sectors[4]);
         std::copy_n(img.begin() + from, S, img.begin() + to);
         put32(img, to + 12, l.main_vds_sectors[4]);
         img[to + 300] ^= 0x20;
         retag(img, to);
       },
       {{numbers, shared(fmt::format("LSN {} (tag 4) and LSN {} (tag 4) share number 1", m1, m4))}, {well, pass()}}},
      {"an Unallocated Space Descriptor with the number of another",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // The sequence number follows the 16-byte tag. Setting it to 1 makes it clash with the
         // Implementation Use descriptor, and the differing tag identifiers already make the two
         // distinct.
         put32(img, at(l.main_vds_sectors[4]) + 16, 1);
         retag(img, at(l.main_vds_sectors[4]));
       },
       {{numbers, shared(fmt::format("LSN {} (tag 4) and LSN {} (tag 7) share number 1", m1, m4))}}},
  });
}

TEST(BridgeUdfChecks, DescriptorChecksums) {
  const std::string id = "bridge.udf_descriptor_crc";
  const kit::BridgeLayout bl = *kit::add_bridge(*std::make_unique<kit::DiscSpec>(stereo()));
  // The damaged rows flip one byte past the 16-byte tag and do not call retag, so the tag checksum
  // still holds while the CRC over the body does not. Where the descriptor lies decides which of
  // the three messages comes back.
  run_rows({
      {"clean", {}, {{id, pass()}}},
      {"a body byte of the main sequence",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) { img[at(l.main_vds_sectors[1]) + 100] ^= 1; },
       {{id, fail(fmt::format("the UDF volume descriptor at logical sector {} fails its own Descriptor CRC - its tag "
                              "is intact but its body does not match (ECMA-167 §7.2.6)",
                              bl.main_vds_sectors[1]))}}},
      {"a body byte of the reserve sequence",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         img[at(l.reserve_vds_sectors[2]) + 100] ^= 1;
       },
       {{id, fail(fmt::format("the UDF volume descriptor at logical sector {} - in the RESERVE Volume Descriptor "
                              "Sequence - fails its own Descriptor CRC (ECMA-167 §7.2.6); the reserve sequence must "
                              "stay equivalent to the main one (ECMA-167 §8.4.2.2)",
                              bl.reserve_vds_sectors[2]))}}},
      {"a body byte of a File Entry",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) { img[fe_at(l, "/MASTER1.TOC") + 100] ^= 1; },
       {{id, fail(fmt::format("the UDF file-level descriptor at image byte {} fails its own Descriptor CRC - its tag "
                              "is intact but its body does not match (ECMA-167 §7.2.6)",
                              fe_at(bl, "/MASTER1.TOC")))}}},
      {"no descriptor with a CRC length",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // Collects the tags of both sequences and of the file tree, then sets each CRC length to
         // 0. With no body bytes covered anywhere the check has nothing to judge and reports that
         // it does not apply.
         std::vector<std::uint64_t> tags;
         for (auto s : l.main_vds_sectors) tags.push_back(at(s));
         for (auto s : l.reserve_vds_sectors) tags.push_back(at(s));
         auto src = sacd_core::fs::ByteSource::memory(img);
         // The file-level tags are found by walking the tree from the main sequence, given as a
         // length in bytes and an LSN. This has to happen before the loop below starts to change
         // tags.
         auto sites = sacd_core::fs::udf_file::udf_file_sites(src, {16 * S, l.main_vds_lsn});
         // Inside a lambda ASSERT returns from the lambda alone: the row would still run, on an
         // image whose tags were left as they were.
         ASSERT_TRUE(sites.has_value());
         for (const auto& c : sites->checksums) tags.push_back(c.tag_offset);
         for (auto t : tags) {
           // The CRC length is the two-byte field at offset 10 of the tag, under the tag checksum,
           // so retag must come after it.
           put16(img, t + 10, 0);
           retag(img, t);
         }
       },
       {{id, na()}}},
  });
}

// ---- integrity, file set and revisions -----------------------------------

TEST(BridgeUdfChecks, IntegrityFileSetAndRevisions) {
  const std::string integrity = "bridge.udf_integrity_sequence_terminated";
  const std::string file_set = "bridge.udf_file_set_sequence_terminated";
  const std::string version = "bridge.udf_version_102";
  const std::string min_read = "bridge.udf_minimum_read_revision_0102";
  const kit::BridgeLayout bl = *kit::add_bridge(*std::make_unique<kit::DiscSpec>(stereo()));
  const std::uint32_t lvid = bl.lvid_lsn, p = bl.partition_start;
  const auto lvd = [](const kit::BridgeLayout& l) { return at(l.main_vds_sectors[3]); };
  // Makes a patch that overwrites bytes of the Logical Volume Descriptor at the given offset and
  // renews its tag. Numbers are given as little-endian bytes: {0, 0x10, 0, 0} is 0x1000, or 4096
  // bytes. Offset 217 is in the domain identifier, 240 is the UDF revision, 248 the length of the
  // File Set Descriptor extent and 432 that of the integrity extent.
  const auto lvd_patch = [lvd](std::size_t offset, std::vector<std::uint8_t> bytes) {
    return [=](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
      std::copy(bytes.begin(), bytes.end(), img.begin() + lvd(l) + offset);
      retag(img, lvd(l));
    };
  };
  // The error expected when partition start 0xFFFFFFFF and block 2 are added in 64 bits: LSN
  // 4294967297. A 32-bit sum would wrap to 1 and read a sector that exists.
  const std::string far_read =
      sacd_core::fs::FsError::truncated((std::uint64_t{0xFFFFFFFF} + 2) * S, S, 0).display();
  run_rows({
      {"clean", {}, {{integrity, pass()}, {file_set, pass()}, {version, pass()}, {min_read, pass()}}},
      {"zeros after the integrity descriptor",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // Wipes the second of the extent's two sectors. Unlike in a Volume Descriptor Sequence, a
         // zero sector does not end the integrity sequence.
         std::fill_n(img.begin() + at(l.lvid_lsn + 1), S, 0);
       },
       {{integrity, fail(fmt::format("sector LSN {} of the UDF integrity extent (LSN {}, 4096 bytes) holds neither a "
                                     "Logical Volume Integrity Descriptor nor a Terminating Descriptor - the sequence "
                                     "is not ended (ECMA-167 3/8.8.2)",
                                     lvid + 1, lvid))}}},
      {"an integrity descriptor with a next extent",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // Byte 32 starts the next integrity extent, length first. A length above zero says the
         // sequence goes on elsewhere, so the zeros after this descriptor are no longer a fault.
         put32(img, at(l.lvid_lsn) + 32, S);
         retag(img, at(l.lvid_lsn));
         std::fill_n(img.begin() + at(l.lvid_lsn + 1), S, 0);
       },
       {{integrity, pass()}}},
      {"no integrity extent", lvd_patch(432, {0, 0, 0, 0}), {{integrity, na()}, {min_read, na()}}},
      {"junk after the File Set Descriptor",
       [lvd](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // The extent is first made two sectors long so that the sector after the File Set
         // Descriptor belongs to it, and then that sector gets bytes that form no descriptor.
         put32(img, lvd(l) + 248, 2 * S);
         retag(img, lvd(l));
         std::fill_n(img.begin() + at(l.partition_start + l.fsd_block + 1), S, 0xAB);
       },
       {{file_set, fail(fmt::format("block LSN {} of the UDF File Set Descriptor extent (LSN {}, 4096 bytes) holds "
                                    "neither a File Set Descriptor nor a Terminating Descriptor - the sequence is not "
                                    "ended (ECMA-167 4/8.3.1)",
                                    p + 1, p))}}},
      {"a File Set Descriptor extent of two sectors", lvd_patch(248, {0, 0x10, 0, 0}), {{file_set, pass()}}},
      {"a File Set Descriptor extent of no length", lvd_patch(248, {0, 0, 0, 0}), {{file_set, na()}}},
      {"a partition start and block past 32 bits",
       [lvd](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         const std::uint64_t pd = at(l.main_vds_sectors[2]);
         // Byte 188 of the Partition Descriptor is the partition's starting location, and byte 252
         // of the Logical Volume Descriptor is the block of the File Set Descriptor within it. Two
         // descriptors change, so each needs its own retag.
         put32(img, pd + 188, 0xFFFFFFFF);
         retag(img, pd);
         put32(img, lvd(l) + 252, 2);
         retag(img, lvd(l));
       },
       {{file_set, undecided(fmt::format("the File Set Descriptor extent did not read at LSN 4294967297, so its end "
                                         "could not be checked ({})",
                                         far_read))}}},
      {"a foreign domain", lvd_patch(217, {'*', 'F', 'o', 'r', 'e', 'i', 'g', 'n'}),
       {{version, na()}, {min_read, na()}}},
      {"revision 1.01", lvd_patch(240, {0x01, 0x01}),
       {{version, fail("UDF revision 0x0101, below the required 0x0102 (UDF 1.02 or higher) (OSTA UDF 1.02 "
                       "§2.1.5.3)")}}},
      {"revision 1.50 in the domain and the integrity descriptor",
       [lvd](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // The two revision rules differ: the domain revision has a lower bound of 0x0102, so
         // 0x0150 passes, while the Minimum UDF Read Revision must equal 0x0102, so the same value
         // fails.
         put16(img, lvd(l) + 240, 0x0150);
         retag(img, lvd(l));
         // Offset 128 holds for one partition: 80 fixed bytes, 8 for the partition's free space
         // and size entries, then 40 bytes of implementation use ahead of the Minimum UDF Read
         // Revision.
         put16(img, at(l.lvid_lsn) + 128, 0x0150);
         retag(img, at(l.lvid_lsn));
       },
       {{version, pass()},
        {min_read, fail("the Logical Volume Integrity Descriptor declares Minimum UDF Read Revision 0x0150; the SACD "
                        "standard requires it to be set to 0x0102 (UDF 1.02 §2.2.6.4), so a player that supports only "
                        "UDF 1.02 is told it cannot read this disc")}}},
      {"a partition count of 0xFFFFFFFF",
       [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
         // The number of partitions, at byte 72, decides where the implementation use area starts.
         // At 8 bytes each this count puts it far outside the sector, so the revision cannot be
         // found; the integrity walk does not depend on it.
         put32(img, at(l.lvid_lsn) + 72, 0xFFFFFFFF);
         retag(img, at(l.lvid_lsn));
       },
       {{min_read, na()}, {integrity, pass()}}},
  });

  // The integrity walk reads 40 bytes of each sector of the extent.
  const Bridged b = bridged(stereo());
  fixture::ReadLog log;
  EXPECT_EQ(bridge::udf_integrity_sequence_terminated(ConformanceCtx(b.m.disc, b.m.path, {}, log.observer())), pass());
  std::vector<std::pair<std::uint64_t, std::size_t>> walked;
  for (const auto& r : log.reads)
    if (r.first >= at(lvid) && r.first < at(lvid + 2)) walked.push_back(r);
  // Forty bytes take in the next extent field, which occupies bytes 32 to 39. Comparing the whole
  // list also pins the order and shows that neither sector is read twice.
  EXPECT_EQ(walked, (std::vector<std::pair<std::uint64_t, std::size_t>>{{at(lvid), 40}, {at(lvid + 1), 40}}));
}

// ---- File Entries ------------------------------------------------------

TEST(BridgeUdfChecks, FileEntryLengths) {
  const std::string pieces = "bridge.udf_pieces_add_up_to_length";
  const std::string blocks = "bridge.udf_blocks_recorded_match_pieces";
  const auto pieces_fail = [](std::string_view offender) {
    return fail(fmt::format("a UDF File Entry's pieces do not add up to its length (ECMA-167 4/14.9.10): /MASTER1.TOC: {}",
                            offender));
  };
  const auto blocks_fail = [](std::string_view offender) {
    return fail(fmt::format("a UDF File Entry's Logical Blocks Recorded does not count the blocks its pieces record "
                            "(ECMA-167 4/14.9.11): /MASTER1.TOC: {}",
                            offender));
  };
  // info is the file's length in bytes and lbr its Logical Blocks Recorded. A piece is a length, a
  // type and a block: type 0 is recorded, 1 allocated but not recorded, 2 neither.
  struct FeRow {
    std::uint64_t info, lbr;
    std::vector<Piece> pieces;
    CheckOutcome pieces_want, blocks_want;
  };
  // With 2048-byte blocks, 4096 + 904 make 5000 bytes in 2 + 1 = 3 recorded blocks; a last piece
  // of 2048 instead reaches 6144 and fails. 2049 bytes round up to 2 blocks. A type 1 piece past
  // the length is an allowed tail that adds no blocks, a type 0 piece there is not, and a type 2
  // piece counts towards the length but not the blocks.
  const FeRow rows[] = {
      {5000, 3, {{4096, 0, 0}, {2048, 0, 2}}, pieces_fail("5000 bytes long, its pieces reach 6144 bytes"), pass()},
      {5000, 3, {{4096, 0, 0}, {904, 0, 2}, {2048, 1, 3}}, pass(), pass()},
      {2049, 1, {{2049, 0, 0}}, pass(), blocks_fail("its pieces record 2 block(s), the field says 1")},
      {5000, 2, {{4096, 0, 0}}, pieces_fail("5000 bytes long, its pieces hold only 4096 bytes"), pass()},
      {4096, 3, {{4096, 0, 0}, {2048, 0, 2}},
       pieces_fail("after its 4096 bytes comes a piece that is not an allocated, unrecorded tail"), pass()},
      {0, 0, {}, pass(), pass()},
      {0, 0, {{2048, 1, 0}}, pass(), pass()},
      {2048, 0, {{2048, 2, 0}}, pass(), pass()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.info << " bytes in " << row.pieces.size() << " pieces");
    const Bridged b = bridged(stereo(), {}, [&](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
      std::vector<Piece> ps = row.pieces;
      // The rows number blocks from the start of the file, while the File Entry needs them
      // relative to the partition. Block 0 of a row ends up at LSN 510 and block 2 at 512.
      for (auto& piece : ps) piece.block += 510 - l.partition_start;
      rewrite_fe(img, fe_at(l, "/MASTER1.TOC"), row.info, row.lbr, ps);
    });
    const Outcomes out = family(b.m.disc, b.m.path);
    EXPECT_EQ(out.at(pieces), row.pieces_want);
    EXPECT_EQ(out.at(blocks), row.blocks_want);
    // The ISO 9660 list still says where the file lies.
    EXPECT_EQ(out.at("bridge.master_toc_files_extent"), pass());
  }
}

TEST(BridgeUdfChecks, ADamagedFileEntryTag) {
  const Bridged b = bridged(stereo(), {}, [](kit::Bytes& img, const kit::BridgeLayout& l, const kit::Layout&) {
    // Flips a bit of the Tag Checksum and leaves retag out, so the reader has to refuse this File
    // Entry.
    img[fe_at(l, "/MASTER2.TOC") + 4] ^= 1;
  });
  const auto src = sacd_core::fs::ByteSource::memory(b.bytes);
  // Reads the damaged tree directly to obtain the reader's own error, so the expected messages
  // follow its wording instead of repeating it here.
  const auto tree = sacd_core::fs::udf_file::read_udf_entry_lengths(src, {16 * S, b.bl.main_vds_lsn});
  ASSERT_FALSE(tree.has_value());
  ASSERT_EQ(tree.error().kind, sacd_core::fs::FsError::Kind::BadDescriptorTag);
  const Outcomes out = family(b.m.disc, b.m.path);
  // The tag check blames the disc and quotes the error's text. The two length checks below quote
  // display() and stay undecided, because without the tree they have no lengths to judge.
  EXPECT_EQ(out.at("bridge.udf_file_tags_intact"),
            fail("a descriptor of the UDF file tree has a damaged tag, so a UDF reader cannot follow the tree past it: " +
                 tree.error().text + " (ECMA-167 §4/7.2.3, ECMA-167 §4/7.2.8)"));
  EXPECT_EQ(out.at("bridge.udf_pieces_add_up_to_length"),
            undecided("the UDF directory tree did not read, so the File Entry lengths could not be checked (" +
                      tree.error().display() + ")"));
  EXPECT_EQ(out.at("bridge.udf_blocks_recorded_match_pieces"),
            undecided("the UDF directory tree did not read, so the recorded block counts could not be checked (" +
                      tree.error().display() + ")"));
  // The ISO 9660 side still lists every file.
  EXPECT_EQ(out.at("bridge.master_toc_files_extent"), pass());
}

// ---- volumes other tools made ----------------------------------------

TEST(BridgeUdfChecks, AnMkudffsVolume) {
  fs_test::require_tools();
  kit::TempDir dir("orvisk-bridge");
  const auto image = dir / "v.img";
  // Short allocation descriptors are requested explicitly because the reader refuses the embedded
  // form. The volume is 600 blocks of 2048 bytes, so its last LSN is 599.
  const auto made = kit::run_command("mkudffs --new-file --media-type=hd --blocksize=2048 --udfrev=1.02 --ad=short " +
                                     kit::shell_quote(image.string()) + " 600");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const auto info = kit::run_command("udfinfo " + kit::shell_quote(image.string()));
  ASSERT_EQ(info.exit_code, 0) << info.output;
  // These three assertions check the tool's volume before the checks are judged by it: the
  // revision asked for, a closed integrity descriptor, and a reserve sequence of 16 blocks at 583
  // to 598.
  ASSERT_EQ(fs_test::udfinfo_key(info.output, "udfrev"), "1.02");
  ASSERT_EQ(fs_test::udfinfo_key(info.output, "integrity"), "closed");
  ASSERT_EQ(fs_test::udfinfo_value(info.output, "RVDS"), "583/16");
  const read::Disc disc;  // not an SACD disc: no Master TOC, no areas
  // The expectation is built in layers: the range of ids starts as not applicable, the UDF ids are
  // raised to pass, and three ids get their own outcome. The full set is compared, so an
  // unexpected outcome on an id not named here also fails the test.
  EXPECT_EQ(family(disc, image),
            with(with(fixture::all_of(kFirst, kLast, na()), each(kUdfIds, pass())),
                 {{"bridge.fs_optional_present_or_none", pass()},
                  {"bridge.root_required_files_present", fail("the bridge ROOT is missing the required file /MASTER1.TOC")},
                  {"bridge.master_toc_files_extent",
                   undecided("one of the three Master TOC copies the SACD standard requires is missing from the bridge "
                             "file system, so its extent could not be verified")}}));

  // Embedded File Entries (mkudffs's default) are refused by the reader: the
  // File Entry checks cannot judge them.
  const auto inicb = dir / "w.img";
  ASSERT_EQ(kit::run_command("mkudffs --new-file --media-type=hd --blocksize=2048 --udfrev=1.02 --ad=inicb " +
                             kit::shell_quote(inicb.string()) + " 600")
                .exit_code,
            0);
  auto src = sacd_core::fs::ByteSource::open(inicb);
  ASSERT_TRUE(src.has_value());
  // There is no kit layout for this volume, so the main sequence is found the way a reader finds
  // it, from the anchor at sector 256.
  const auto avdp = sacd_core::fs::udf::Avdp::parse_at(*src, 256);
  ASSERT_TRUE(avdp.has_value());
  const auto tree = sacd_core::fs::udf_file::read_udf_entry_lengths(*src, avdp->main_vds);
  ASSERT_FALSE(tree.has_value());
  const Outcomes out = family(disc, inicb);
  EXPECT_EQ(out.at("bridge.udf_pieces_add_up_to_length"),
            undecided("the UDF directory tree did not read, so the File Entry lengths could not be checked (" +
                      tree.error().display() + ")"));
  // The refusal concerns the File Entries alone; the checks that work on volume descriptors still
  // give their verdict on the same image.
  EXPECT_EQ(out.at("bridge.udf_vds_well_recorded"), pass());
  EXPECT_EQ(out.at("bridge.udf_integrity_sequence_terminated"), pass());
}

TEST(BridgeUdfChecks, AGenisoimageVolume) {
  fs_test::require_tools();
  kit::TempDir dir("orvisk-bridge");
  const std::string image = (dir / "g.iso").string();
  ASSERT_TRUE(fs_test::make_genisoimage_volume(dir, image));
  const read::Disc disc;
  const Outcomes out = family(disc, image);
  // Names just the structural checks that must hold for a plain ISO 9660 and UDF volume. Outcomes
  // of other ids are left open, since the volume is not built as an SACD.
  for (const char* id : {"bridge.fs_optional_present_or_none", "bridge.iso9660_pvd_valid",
                         "bridge.iso9660_directory_whole_sectors", "bridge.iso9660_directory_records_in_order",
                         "bridge.iso9660_pvd_reserved_zero", "bridge.udf_file_tags_intact",
                         "bridge.udf_pieces_add_up_to_length", "bridge.udf_blocks_recorded_match_pieces"})
    EXPECT_EQ(out.at(id), pass()) << id;
}

}  // namespace

}  // namespace bridge_udf_test
