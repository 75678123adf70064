// The bridge family as a whole: clean bridged images of every shape, images
// without a bridge or without a file, the ISO 9660 side and the SACD files
// the bridge must show, each row's fixture proved by isoinfo and xorriso
// before the checks judge it.
#include <gtest/gtest.h>

#include "bridge_fixture.hpp"
#include "sacd_core/fs/iso9660.hpp"

namespace bridge_test {

namespace {

using namespace bridge_test;
using fixture::with;

constexpr std::uint32_t kNone = 0;

// A default-built disc with no multichannel area, so clean_changes(false, false) is its list of
// outcomes other than pass.
kit::DiscSpec stereo_120() { return kit::DiscSpec{}; }

// Adds a six-channel area at version 1.30. The multichannel rows then apply, while those for EKB,
// the revocation files and the Extension stay not applicable, which is clean_changes(true, false).
kit::DiscSpec two_areas_130() {
  kit::DiscSpec d;
  d.multichannel = kit::AreaSpec{};
  d.multichannel->channel_count = 6;
  kit::set_version(d, 1, 30);
  return d;
}


// Judges the saved and patched image, not the bytes in memory, with no observer on its reads.
Outcomes run(const Bridged& b) { return family(b.m.disc, b.m.path); }
// The baseline for whole-map comparisons: the tests lay their expected differences over it using
// with, so a change in an id they did not list also fails.
Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

TEST(BridgeChecks, CleanImagesPass) {
  struct Clean {
    const char* name;
    kit::DiscSpec spec;
    // Called by bridged after it has set the partition length and the backup anchor but before the
    // bridge is laid down, so it may override either.
    std::function<void(kit::BridgeSpec&)> tweak;
    Outcomes changes;
  };
  // Each row pairs a shape with its exceptions to pass. Dropping one file system makes only that
  // side's ids not applicable; the file extents must still pass from the side that remains. The
  // multi-extent row splits files above 5 * 2048 = 10240 bytes.
  const Clean rows[] = {
      {"stereo 1.20", stereo_120(), {}, clean_changes(false, false)},
      {"two areas 1.30", two_areas_130(), {}, clean_changes(true, false)},
      {"2.00 with its files, an Extension and a TOC-B", version_200(kit::DiscSpec{}), {}, clean_changes(false, true, true)},
      {"ISO 9660 only", stereo_120(), [](kit::BridgeSpec& s) { s.udf = false; },
       with(clean_changes(false, false), each(kUdfIds, na()))},
      {"UDF only", two_areas_130(), [](kit::BridgeSpec& s) { s.iso9660 = false; },
       with(clean_changes(true, false), each(kIsoIds, na()))},
      {"multi-extent files", two_areas_130(), [](kit::BridgeSpec& s) { s.max_extent = 5 * S; },
       clean_changes(true, false)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The isoinfo and xorriso comparison runs here for each row except the UDF-only one, since
    // bridged skips it when the spec has no ISO 9660 side.
    const Bridged b = bridged(row.spec, row.tweak);
    EXPECT_EQ(run(b), with(all_pass(), row.changes));
    // Without an image path nothing is judged.
    EXPECT_EQ(family(b.m.disc, std::nullopt), fixture::all_of(kFirst, kLast, na()));
  }
}

// Compares the order, offsets and sizes of the reads as well as the outcomes, so state left over
// from the first run would show. The 2.00 image is used because it has the optional files too.
TEST(BridgeChecks, TwoRunsGiveTheSameReads) {
  const Bridged b = bridged(version_200(kit::DiscSpec{}));
  fixture::ReadLog first, second;
  const Outcomes a = family(b.m.disc, b.m.path, first.observer());
  EXPECT_EQ(family(b.m.disc, b.m.path, second.observer()), a);
  // Two empty logs would also be equal, so the comparison below means something only if reads were
  // recorded.
  EXPECT_FALSE(first.reads.empty());
  EXPECT_EQ(first.reads, second.reads);
}

TEST(BridgeChecks, AnImageWithoutABridge) {
  kit::TempDir dir("orvisk-bridge");
  const sacd_core::read::Disc disc;
  // 17 sectors less one byte cannot hold a bridge; the Primary Volume
  // Descriptor's sector cannot be read whole either.
  const auto small = dir / "small.iso";
  // 17 * 2048 - 1 = 34815. Sector 16 covers bytes 32768 to 34815 inclusive, so exactly its last
  // byte is missing.
  kit::save(kit::Bytes(34815, 0), small);
  // A missing bridge is allowed, so the presence check passes while the other 32 have nothing to
  // judge.
  EXPECT_EQ(family(disc, small),
            with(fixture::all_of(kFirst, kLast, na()), {{"bridge.fs_optional_present_or_none", pass()}}));
  // An SACD image without any bridge: nothing to judge, nothing wrong.
  auto plain = fixture::imaged(stereo_120());
  // fixture::imaged is called directly here, without bridged, so no bridge is laid over the disc.
  EXPECT_EQ(family(plain.disc, plain.path),
            with(fixture::all_of(kFirst, kLast, na()), {{"bridge.fs_optional_present_or_none", pass()}}));
}

TEST(BridgeChecks, AFileThatIsGoneCannotBeOpened) {
  kit::TempDir dir("orvisk-bridge");
  const sacd_core::read::Disc disc;
  // The directory exists but nothing is saved under this name, so the open itself fails.
  const Outcomes out = family(disc, dir / "gone.iso");
  // Ids 285 to 317 inclusive make 33. The count is asserted first because the loop below would
  // pass on an empty map.
  ASSERT_EQ(out.size(), 33U);
  for (const auto& [id, o] : out) {
    SCOPED_TRACE(id);
    EXPECT_EQ(o.tag, CheckOutcome::Tag::IoUnavailable);
    EXPECT_TRUE(o.text.starts_with("cannot open the image to check the bridge file system: ")) << o.text;
    // The reason after the prefix depends on the system, so the test asks only that there is one.
    EXPECT_GT(o.text.size(), std::string_view("cannot open the image to check the bridge file system: ").size());
  }
}

TEST(BridgeChecks, AProbeThatCannotReadIsIoUnavailable) {
  // The medium refuses the read of the ISO 9660 mark; the sector as a whole
  // still reads.
  const Bridged b = bridged(stereo_120());
  // Returning false refuses a read. The mark is read from 16 * 2048 + 1 = 32769, past the
  // descriptor's type byte, whereas a read of the whole sector starts at 32768 and is let through.
  const sacd_core::file::ReadObserver refuse = [](std::uint64_t offset, std::size_t) { return offset != 16 * S + 1; };
  const Outcomes out = family(b.m.disc, b.m.path, refuse);
  const std::string probe = "could not read the file-system recognition area of the image: Io(";
  for (const auto& [id, o] : out) {
    SCOPED_TRACE(id);
    // This check reads whole sectors from 16 on and does not depend on the refused probe, so it
    // still reaches a verdict.
    if (id == "bridge.iso9660_pvd_reserved_zero") {
      EXPECT_EQ(o, pass());
      continue;
    }
    EXPECT_EQ(o.tag, CheckOutcome::Tag::IoUnavailable);
    // The presence check words the failure differently because the recognition area is its very
    // subject; the others merely need it first.
    const std::string head = id == "bridge.fs_optional_present_or_none"
                                 ? "could not read the file-system recognition area to tell whether this image carries "
                                   "a bridge: Io("
                                 : probe;
    EXPECT_TRUE(o.text.starts_with(head)) << o.text;
  }
}

// ---- the ISO 9660 side -------------------------------------------------

TEST(BridgeChecks, ReservedFieldsOfThePrimaryVolumeDescriptor) {
  // Offsets are 0-based but reports are 1-based, so offset 1399 is named as byte 1400. Within one
  // field only the lowest non-zero byte is named: {119, 88} gives byte 89. Separate fields are
  // each reported, in ascending order whatever the order of the edits: {75, 7} gives byte 8, then
  // byte 76.
  struct Row {
    std::vector<std::size_t> bytes;  // 0-based offsets made non-zero
    CheckOutcome want;
  };
  const std::string head = "the bridge ISO9660 Primary Volume Descriptor at LSN 16 carries data in a field the standard "
                           "reserves: ";
  const std::string tail = " (ECMA-119 2nd ed. §8.4 / 6th ed. §9.4)";
  // Positions in the texts are 1-based.
  const Row rows[] = {
      {{1399}, fail(head + "ECMA-119 2nd ed. §8.4.33 / 6th ed. §9.4.34 (BP 1396-2048) is not zero at byte 1400" + tail)},
      {{1400}, fail(head + "ECMA-119 2nd ed. §8.4.33 / 6th ed. §9.4.34 (BP 1396-2048) is not zero at byte 1401" + tail)},
      {{2047}, fail(head + "ECMA-119 2nd ed. §8.4.33 / 6th ed. §9.4.34 (BP 1396-2048) is not zero at byte 2048" + tail)},
      {{882}, fail(head + "ECMA-119 2nd ed. §8.4.31 / 6th ed. §9.4.32 (BP 883) is not zero at byte 883" + tail)},
      {{119, 88}, fail(head + "ECMA-119 2nd ed. §8.4.9 / 6th ed. §9.4.10 (BP 89-120) is not zero at byte 89" + tail)},
      {{75, 7},
       fail(head + "ECMA-119 2nd ed. §8.4.4 / 6th ed. §9.4.5 (BP 8) is not zero at byte 8; ECMA-119 2nd ed. §8.4.7 / "
                   "6th ed. §9.4.8 (BP 73-80) is not zero at byte 76" + tail)},
      {{}, pass()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want.debug());
    // The patch runs after the oracles have accepted the clean image, so they never see the
    // damaged descriptor. Capturing row by reference is fine because bridged calls the patch
    // before it returns.
    const Bridged b = bridged(stereo_120(), {}, [&](kit::Bytes& img, const kit::BridgeLayout&, const kit::Layout&) {
      for (std::size_t at : row.bytes) img[16 * S + at] = 0x41;
    });
    EXPECT_EQ(run(b).at("bridge.iso9660_pvd_reserved_zero"), row.want);
  }
}

TEST(BridgeChecks, ReservedFieldsReadAtMostFourSectors) {
  // UDF only: sectors 16 to 19 hold no Primary Volume Descriptor.
  const Bridged b = bridged(stereo_120(), [](kit::BridgeSpec& s) { s.iso9660 = false; });
  fixture::ReadLog log;
  // The check is called directly on its own context, not through family, so the log holds no reads
  // from the other checks.
  const sacd_core::conformance::registry::ConformanceCtx ctx(b.m.disc, b.m.path, {}, log.observer());
  EXPECT_EQ(sacd_core::conformance::checks::bridge::iso9660_pvd_reserved_zero(ctx), na());
  // Must be an assertion that stops the test, since the loop indexes the log up to entry 3.
  ASSERT_EQ(log.reads.size(), 4U);
  // The expected offsets are 32768, 34816, 36864 and 38912, one whole sector each and in order.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(log.reads[i], (std::pair<std::uint64_t, std::size_t>{(16 + i) * S, S}));
}

// A root directory of records with the given identifiers (files of no
// length), laid over the kit's root directory sector.
void lay_root(kit::Bytes& img, const kit::BridgeLayout& bl, const std::vector<std::string>& ids) {
  const std::uint64_t at = std::uint64_t{bl.iso_dirs.front().lsn} * S;
  // Clears the kit's records first, so that the byte after the last new record is zero, which ends
  // the records of the sector.
  std::fill(img.begin() + static_cast<std::ptrdiff_t>(at), img.begin() + static_cast<std::ptrdiff_t>(at + S), 0);
  std::uint64_t pos = at;
  // Writes one directory record at pos and moves pos past it. There is no bounds check: the
  // records of one call must fit in the single sector cleared above.
  auto record = [&](std::string_view id, std::uint32_t extent, std::uint32_t length, std::uint8_t flags) {
    // The fixed part is 33 bytes, and a pad byte follows an identifier of even length so that
    // records have even lengths: "A;1" gives 33 + 3 = 36, and "AB" gives 33 + 2 + 1 = 36.
    const std::size_t len = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
    img[pos] = static_cast<std::uint8_t>(len);
    // Extent and length are stored in both byte orders, little-endian first. Extent 600 (0x258)
    // becomes 58 02 00 00 at offset 2 and 00 00 02 58 at offset 6.
    for (int i = 0; i < 4; ++i) {
      img[pos + 2 + i] = static_cast<std::uint8_t>(extent >> (8 * i));
      img[pos + 9 - i] = static_cast<std::uint8_t>(extent >> (8 * i));
      img[pos + 10 + i] = static_cast<std::uint8_t>(length >> (8 * i));
      img[pos + 17 - i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    img[pos + 25] = flags;
    // The volume sequence number 1, also in both byte orders: the low byte comes first at 28 and
    // last at 31.
    img[pos + 28] = 1;
    img[pos + 31] = 1;
    img[pos + 32] = static_cast<std::uint8_t>(id.size());
    std::copy(id.begin(), id.end(), img.begin() + static_cast<std::ptrdiff_t>(pos + 33));
    pos += len;
  };
  const std::uint32_t root = bl.iso_dirs.front().lsn;
  // The single bytes 0 and 1 are the identifiers of the directory itself and its parent. Both
  // point at the root, which is its own parent.
  record(std::string(1, '\0'), root, 2048, 2);
  record(std::string(1, '\1'), root, 2048, 2);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Equal neighbours are the extents of one multi-extent file.
    const bool more = i + 1 < ids.size() && ids[i + 1] == ids[i];
    // Flag 0x80 says that another extent follows, so the last record of a group must not carry it.
    // FILE.DAT;1 twice gives 2048 bytes with the flag, then no bytes without it.
    record(ids[i], 600, more ? 2048 : 0, more ? 0x80 : 0);
  }
}

// Names are compared before extensions, not as raw strings: '.' sorts below ';', so a plain byte
// comparison would accept A.TXT;1 before A;1. Higher versions come first, hence A;2 before A;1 is
// in order. Only the first offending pair is named. Byte 0xFF must sort above 'A', as an unsigned
// value, and is shown as the replacement character.
TEST(BridgeChecks, DirectoryRecordOrder) {
  struct Row {
    std::vector<std::string> ids;
    std::string offender;  // empty: in order
  };
  const Row rows[] = {
      {{"A.TXT;1", "A;1"}, "/: A.TXT;1 before A;1"},
      {{"AB", "A"}, "/: AB before A"},
      {{"A;1", "A.TXT;1", "AB;1", "B"}, ""},
      {{"FILE.DAT;1", "FILE.DAT;1"}, ""},
      {{"A;2", "A;1"}, ""},
      {{"A;1", "C;1", "B;1", "A;1"}, "/: C;1 before B;1"},
      {{"\xFF;1", "A;1"}, "/: \xEF\xBF\xBD;1 before A;1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.offender);
    const Bridged b = bridged(
        stereo_120(), [](kit::BridgeSpec& s) { s.udf = false; },
        [&](kit::Bytes& img, const kit::BridgeLayout& bl, const kit::Layout&) { lay_root(img, bl, row.ids); });
    const CheckOutcome want =
        row.offender.empty()
            ? pass()
            : fail("the records of an ISO 9660 directory are not in the order of their identifiers (ECMA-119 2nd ed. "
                   "§9.3 / 6th ed. §10.3): " + row.offender);
    // Only this id is looked up, because the new root no longer lists the disc's files and other
    // checks change with it.
    EXPECT_EQ(run(b).at("bridge.iso9660_directory_records_in_order"), want);
  }
}

TEST(BridgeChecks, DirectoryLengthsInWholeSectors) {
  // The two-channel folder is the last directory: the sector after it is
  // free, so a length two bytes into it still walks.
  const Bridged b = bridged(stereo_120(), {}, [](kit::Bytes& img, const kit::BridgeLayout& bl, const kit::Layout&) {
    const auto& dir = bl.iso_dirs.back();
    // Guards the claim that this folder is last. A failure here leaves only the lambda, not the
    // test.
    ASSERT_EQ(dir.path, "/2C_AUDIO");
    // 2050 is 0x0802, two bytes over one sector, written in both byte orders into the folder's
    // record in its parent directory.
    for (int i = 0; i < 4; ++i) {
      img[dir.record_offset + 10 + i] = static_cast<std::uint8_t>(2050u >> (8 * i));
      img[dir.record_offset + 17 - i] = static_cast<std::uint8_t>(2050u >> (8 * i));
    }
  });
  EXPECT_EQ(run(b), with(with(all_pass(), clean_changes(false, false)),
                         {{"bridge.iso9660_directory_whole_sectors",
                           fail("an ISO 9660 directory length is not a whole number of 2048-byte sectors - the unused "
                                "tail of its last sector belongs to it (ECMA-119 6th ed. §7.8.1.4): /2C_AUDIO: 2050 "
                                "bytes")}}));
}

// Gives the reader's own error text for the image, so expectations follow its wording. Pass
// inventory as false when the descriptor itself should fail to parse, and true when it should
// parse but the directory tree should not read.
std::string reader_text(const kit::Bytes& img, bool inventory) {
  const auto src = sacd_core::fs::ByteSource::memory(img);
  auto pvd = sacd_core::fs::iso9660::Pvd::parse(src);
  if (!pvd) return pvd.error().display();
  // Reached only when the descriptor parsed, which is a failure if the caller expected it not to.
  EXPECT_TRUE(inventory);
  auto inv = sacd_core::fs::iso9660::read_inventory(src, *pvd);
  EXPECT_FALSE(inv.has_value());
  return inv ? "" : inv.error().display();
}

TEST(BridgeChecks, AnIsoSideThatDoesNotRead) {
  const std::string undecided_file = "the bridge file system did not parse, so this file's extent could not be verified ";
  {
    // A descriptor of another type at sector 16, beside a UDF side that reads.
    const Bridged b = bridged(two_areas_130(), {}, [](kit::Bytes& img, const kit::BridgeLayout&, const kit::Layout&) {
      // Only the type byte changes and the recognition mark after it stays, so the ISO 9660 side
      // counts as present but broken. That is why the file rows become undecided even though UDF
      // reads, unlike in a UDF-only image.
      img[16 * S] = 2;
    });
    const std::string t = "ISO9660 PVD did not parse: " + reader_text(b.bytes, false);
    EXPECT_EQ(run(b),
              with(with(all_pass(), each(kFileIds, undecided(undecided_file + "(" + t + ")"))),
                   {{"bridge.iso9660_pvd_valid",
                     fail("the bridge ISO9660 file system is not self-consistent: " + t +
                          " (ECMA-119 2nd ed. §8-9 / 6th ed. §9-10)")},
                    {"bridge.iso9660_pvd_reserved_zero", na()},
                    {"bridge.iso9660_directory_whole_sectors",
                     undecided("the ISO 9660 volume descriptor did not parse, so the directory lengths could not be "
                               "read (" + reader_text(b.bytes, false) + ")")},
                    {"bridge.iso9660_directory_records_in_order",
                     undecided("the ISO 9660 volume descriptor did not parse, so the order of directory records could "
                               "not be read (" + reader_text(b.bytes, false) + ")")}}));
  }
  {
    // A logical block size of 4096: the reader's text, blanks and all.
    const Bridged b = bridged(two_areas_130(), {}, [](kit::Bytes& img, const kit::BridgeLayout&, const kit::Layout&) {
      // The block size in both byte orders: 00 10 is 4096 little-endian and 10 00 the same
      // big-endian. The descriptor still parses and its reserved fields stay zero, so that check
      // keeps its pass.
      const kit::Bytes v{0x00, 0x10, 0x10, 0x00};
      std::copy(v.begin(), v.end(), img.begin() + 16 * S + 128);
    });
    const std::string r = reader_text(b.bytes, true);
    // Pins the run of blanks inside the reader's message, which the verdicts must carry unchanged.
    EXPECT_NE(r.find("is not a power of two between              512 and 2048"), std::string::npos) << r;
    const std::string t = "ISO9660 inventory did not read: " + r;
    EXPECT_EQ(run(b),
              with(with(all_pass(), each(kFileIds, undecided(undecided_file + "(" + t + ")"))),
                   {{"bridge.iso9660_pvd_valid",
                     fail("the bridge ISO9660 file system is not self-consistent: " + t +
                          " (ECMA-119 2nd ed. §8-9 / 6th ed. §9-10)")},
                    {"bridge.iso9660_directory_whole_sectors",
                     undecided("the ISO 9660 directory tree did not read, so the directory lengths could not be "
                               "checked (" + r + ")")},
                    {"bridge.iso9660_directory_records_in_order",
                     undecided("the ISO 9660 directory tree did not read, so the order of its records could not be "
                               "checked (" + r + ")")}}));
  }
  {
    // Neither side reads: the bridge is there but nothing parses.
    const Bridged b = bridged(stereo_120(), {}, [](kit::Bytes& img, const kit::BridgeLayout&, const kit::Layout&) {
      img[16 * S] = 2;
      // Byte 4 of a descriptor tag is its checksum; flipping its bits makes the anchor at sector
      // 256 invalid.
      img[256 * S + 4] ^= 0xFF;
    });
    const Outcomes out = run(b);
    EXPECT_EQ(out.at("bridge.fs_optional_present_or_none"),
              fail("a bridge FS is present (ISO9660/UDF recognition sequence) but neither the ISO9660 PVD/inventory "
                   "nor the UDF AVDP parses"));
    // With no anchor there is no way into the UDF structures, so these checks have nothing to
    // judge; only the anchor check itself reports the failure.
    for (const auto& id : kUdfIds) {
      if (id != "bridge.avdp_at_256_and_n") {
        EXPECT_EQ(out.at(id), na()) << id;
      }
    }
    EXPECT_EQ(out.at("bridge.avdp_at_256_and_n"),
              fail("no Anchor VDP at sector 256, where the SACD standard requires one"));
  }
}

TEST(BridgeChecks, AUdfOnlyImageWhoseListDoesNotReadFailsTheIsoVerdict) {
  // No ISO 9660 descriptor and a damaged File Entry: the whole-volume verdict
  // carries the UDF side's text, as baselines compare it.
  const Bridged b = bridged(
      stereo_120(), [](kit::BridgeSpec& s) { s.iso9660 = false; },
      [](kit::Bytes& img, const kit::BridgeLayout& bl, const kit::Layout&) { img[fe_at(bl, "/MASTER1.TOC") + 4] ^= 1; });
  // The patch flips a bit in the checksum of the File Entry's tag without calling retag, so the
  // anchor still reads but listing the files fails.
  const Outcomes out = run(b);
  EXPECT_EQ(out.at("bridge.iso9660_pvd_valid").tag, CheckOutcome::Tag::Fail);
  EXPECT_TRUE(out.at("bridge.iso9660_pvd_valid").text.starts_with(
      "the bridge ISO9660 file system is not self-consistent: UDF inventory did not read: malformed UDF descriptor "
      "tag: "))
      << out.at("bridge.iso9660_pvd_valid").text;
  // Neither side can list the files now, so the extent is undecided, not wrong.
  EXPECT_EQ(out.at("bridge.master_toc_files_extent").tag, CheckOutcome::Tag::Undecidable);
  // Directory lengths are a matter for ISO 9660 alone, so the UDF damage does not reach this
  // check.
  EXPECT_EQ(out.at("bridge.iso9660_directory_whole_sectors"), na());
}

}  // namespace

}  // namespace bridge_test
