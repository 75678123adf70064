/*
 * Checks that the comparison of an ISO9660 file list with a UDF file list accepts equal content
 * and otherwise reports one exact error. A table feeds hand-made lists straight into
 * cross_check_inventories, which fixes both the wording and which problem wins when several are
 * present. A second test writes a complete bridge image, confirms that its two trees agree, then
 * patches bytes in copies of it and reads both trees back through the real parsers. Error texts
 * are compared whole, so a change of wording in the checker breaks these tests.
 */
#include <gtest/gtest.h>

#include "fs_support.hpp"
#include "sacd_core/fs/crosscheck.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace fs_crosscheck_test {

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;
using sacd_core::fs::crosscheck::cross_check_inventories;
using Files = std::vector<FsFile>;

// Shared start of each expected error; the table's want strings hold just the part after it.
const std::string U = "unrecognised file-system layout (refusing to guess): ";

struct Case {
  const char* name;
  // An extent is {start sector, length in bytes}, so {544, 4096} covers sectors 544 and 545.
  Files iso, udf;
  std::string want;  // empty: they agree
};

TEST(CrossCheck, Table) {
  // Duplicates are reported before missing files, and missing files before differences, with
  // ISO9660 ahead of UDF at each step. Byte lengths round up to sectors: 4000 and 4096 both give
  // 2, but 2049 gives 2 against 1 for 2048. Touching extents merge: 1000 sectors at 1000 end where
  // the 200 at 2000 begin, which equals one run of 1200. Two empty files match wherever they
  // start, yet an empty first extent still sets the start of a file that has data.
  const Case cases[] = {
      {"two empty lists", {}, {}, ""},
      {"UDF only", {}, {{"/B", {{600, 1}}}, {"/A", {{510, 1}}}},
       "FS cross-check: file \"/A\" is in the UDF tree but not the ISO9660 tree"},
      {"case folded", {{"/A.TOC", {{510, 20480}}}}, {{"/a.toc", {{510, 20480}}}}, ""},
      {"UDF duplicate by case", {{"/A.TOC", {{510, 1}}}}, {{"/A.TOC", {{510, 1}}}, {"/a.toc", {{510, 1}}}},
       "FS cross-check: UDF tree has two files normalising to \"/A.TOC\" (e.g. version-suffix duplicates) - refusing "
       "to guess which extent set is authoritative"},
      {"ISO duplicate before UDF duplicate", {{"/X", {{1, 1}}}, {"/x", {{1, 1}}}}, {{"/Y", {{1, 1}}}, {"/y", {{1, 1}}}},
       "FS cross-check: ISO9660 tree has two files normalising to \"/X\" (e.g. version-suffix duplicates) - refusing "
       "to guess which extent set is authoritative"},
      {"UDF duplicate before a missing file", {{"/Z", {{1, 1}}}}, {{"/Y", {{1, 1}}}, {"/y", {{1, 1}}}},
       "FS cross-check: UDF tree has two files normalising to \"/Y\" (e.g. version-suffix duplicates) - refusing to "
       "guess which extent set is authoritative"},
      {"ISO-only reported before UDF-only", {{"/B", {{1, 1}}}}, {{"/A", {{1, 1}}}},
       "FS cross-check: file \"/B\" is in the ISO9660 tree but not the UDF tree"},
      {"missing file before a difference", {{"/A", {{1, 1}}}, {"/Z", {{9, 1}}}}, {{"/A", {{2, 1}}}},
       "FS cross-check: file \"/Z\" is in the ISO9660 tree but not the UDF tree"},
      {"multi-extent against one extent", {{"/T", {{1000, 1000 * 2048}, {2000, 200 * 2048}}}},
       {{"/T", {{1000, 1200 * 2048}}}}, ""},
      {"partial sectors count whole", {{"/T", {{544, 4096}}}}, {{"/T", {{544, 4000}}}}, ""},
      {"2049 bytes are two sectors", {{"/T", {{544, 2049}}}}, {{"/T", {{544, 2048}}}},
       "FS cross-check: file \"/T\" differs - ISO9660 FileSpan { start_lsn: 544, sectors: 2, runs: [(544, 2)] } vs UDF "
       "FileSpan { start_lsn: 544, sectors: 1, runs: [(544, 1)] }"},
      {"an empty file matches an empty file", {{"/E", {{700, 0}}}}, {{"/E", {}}}, ""},
      {"empty files at other places", {{"/E", {{700, 0}, {0, 0}}}}, {{"/e", {{12, 0}}}}, ""},
      {"empty file in one tree only", {{"/E", {{700, 0}}}}, {},
       "FS cross-check: file \"/E\" is in the ISO9660 tree but not the UDF tree"},
      {"empty file without extents in one tree only", {}, {{"/E", {}}},
       "FS cross-check: file \"/E\" is in the UDF tree but not the ISO9660 tree"},
      {"empty against not empty", {{"/E", {{700, 0}}}}, {{"/E", {{700, 1}}}},
       "FS cross-check: file \"/E\" differs - ISO9660 FileSpan { start_lsn: 700, sectors: 0, runs: [] } vs UDF "
       "FileSpan { start_lsn: 700, sectors: 1, runs: [(700, 1)] }"},
      {"other start", {{"/M", {{544, 10 * 2048}, {600, 2 * 2048}}}}, {{"/M", {{545, 12 * 2048}}}},
       "FS cross-check: file \"/M\" differs - ISO9660 FileSpan { start_lsn: 544, sectors: 12, runs: [(544, 10), (600, "
       "2)] } vs UDF FileSpan { start_lsn: 545, sectors: 12, runs: [(545, 12)] }"},
      {"empty first extent sets the start", {{"/M", {{500, 0}, {544, 2048}}}}, {{"/M", {{544, 2048}}}},
       "FS cross-check: file \"/M\" differs - ISO9660 FileSpan { start_lsn: 500, sectors: 1, runs: [(544, 1)] } vs UDF "
       "FileSpan { start_lsn: 544, sectors: 1, runs: [(544, 1)] }"},
      {"same start and total, other runs", {{"/X", {{544, 5 * 2048}, {600, 2 * 2048}}}},
       {{"/X", {{544, 4 * 2048}, {700, 3 * 2048}}}},
       "FS cross-check: file \"/X\" starts at the same LSN and spans the same 7 sector(s) in both file systems, but its "
       "data lies in different places - ISO9660 runs [(544, 5), (600, 2)] vs UDF runs [(544, 4), (700, 3)]"},
      {"keys print escaped", {{"/a\"b\\c\n", {{1, 1}}}}, {},
       "FS cross-check: file \"/A\\\"B\\\\C\\n\" is in the ISO9660 tree but not the UDF tree"},
  };
  for (const auto& c : cases) {
    const auto r = cross_check_inventories(c.iso, c.udf);
    if (c.want.empty()) {
      // The streamed part is evaluated on failure alone, so error() is not called on a result that
      // holds a value.
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    } else {
      // ASSERT ends the whole table here, because the next line needs an error to display.
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().display(), U + c.want) << c.name;
    }
  }
}

// Mismatches planted into a real bridge are found once both trees are read.
TEST(CrossCheck, PlantedMismatchesInAKitBridge) {
  const auto spec = sacd_bridge().spec;
  std::vector<std::uint8_t> base(std::size_t{spec.image_sectors} * 2048, 0);
  const auto layout = kit::write_bridge(base, spec);
  ASSERT_TRUE(layout.has_value());
  const auto check = [](const std::vector<std::uint8_t>& img) {
    const auto src = ByteSource::memory(img);
    auto pvd = sacd_core::fs::iso9660::Pvd::parse(src);
    auto isof = sacd_core::fs::iso9660::read_inventory(src, *pvd);
    auto anchor = sacd_core::fs::udf::Avdp::parse_at(src, 256);
    auto udff = sacd_core::fs::udf_file::read_udf_inventory(src, anchor->main_vds);
    EXPECT_TRUE(isof.has_value() && udff.has_value());
    return cross_check_inventories(*isof, *udff);
  };
  // The unpatched image must agree first, or the errors below could not be put down to the
  // patches.
  ASSERT_TRUE(check(base).has_value());

  auto moved = base;  // the UDF side of MASTER2.TOC starts one block later
  const auto& m2 = *std::find_if(layout->udf_files.begin(), layout->udf_files.end(),
                                 [](const auto& f) { return f.path == "/MASTER2.TOC"; });
  // fe_block counts from the partition start, so that is added before converting to bytes.
  const std::uint64_t fe = (std::uint64_t{layout->partition_start} + m2.fe_block) * 2048;
  // With no extended attributes, byte 180 of a File Entry holds the first extent's position,
  // relative to the partition. Here 520 - 257 + 1 = 264, which reads back as sector 257 + 264 =
  // 521; the length field is left alone, so both sides still show 10 sectors.
  put32(moved, fe + 180, 520 - 257 + 1);
  // A descriptor tag carries a CRC over the body just edited, so it has to be renewed for the
  // reader to get as far as the cross-check.
  retag(moved, fe);
  EXPECT_EQ(check(moved).error().display(),
            U + "FS cross-check: file \"/MASTER2.TOC\" differs - ISO9660 FileSpan { start_lsn: 520, sectors: 10, runs: "
                "[(520, 10)] } vs UDF FileSpan { start_lsn: 521, sectors: 10, runs: [(521, 10)] }");

  auto renamed = base;  // the ISO 9660 side names MASTER2.TOC otherwise
  const auto& r2 = *std::find_if(layout->iso_files.begin(), layout->iso_files.end(),
                                 [](const auto& f) { return f.path == "/MASTER2.TOC"; });
  // The name in an ISO9660 directory record begins at byte 33, and index 6 of MASTER2.TOC is the
  // digit 2.
  renamed[r2.record_offsets[0] + 33 + 6] = '9';
  EXPECT_EQ(check(renamed).error().display(),
            U + "FS cross-check: file \"/MASTER9.TOC\" is in the ISO9660 tree but not the UDF tree");
}

}  // namespace

}  // namespace fs_crosscheck_test
