/*
 * Tests the warning shown before a restore when a backup holds just the first three sectors of a
 * track-title block that is now longer. The lower tests feed hand-made sectors to the span
 * calculation and the signature walk, where exact offsets can be set. The upper ones write real
 * images and backups and go through the whole preflight. Expected texts are English, so the tests
 * that compare them set the language first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../lang_guard.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/sacd/writer/backup_delete.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/safety/backup.hpp"

namespace fs = std::filesystem;
namespace writer = orvisk::sacd::writer;
using sacd_core::backup::SectorRange;

namespace {

// The 3 is fixed in the text, so a case that expects a warning needs a backup ending exactly three
// sectors into the block.
std::string coverage_text(std::uint32_t toc, std::uint32_t n) {
  return "the backup covers only the first 3 sectors of the track-title block (Area TOC at LSN " +
         std::to_string(toc) + "), but the block is now " + std::to_string(n) + " sectors long";
}

// An Area TOC sector with the given Area_TOC_Length and list pointers
// (Track_Text, Index_List, Access_List, Track_WebLink_List, Track_List_3,
// Set_Of_PlayLists).
kit::Bytes area_toc(std::uint16_t length, std::array<std::uint16_t, 6> ptrs) {
  kit::Bytes s(2048, 0);
  kit::patch(s, 0, "TWOCHTOC");
  kit::patch(s, 10, kit::be16(length));
  // Each pointer is two big-endian bytes from byte 128 on, so {5, 9, ...} puts 5 at bytes 128 and
  // 129 and 9 at 130 and 131. A zero stands for a list that is absent.
  for (std::size_t i = 0; i < ptrs.size(); ++i) kit::patch(s, 128 + 2 * i, kit::be16(ptrs[i]));
  return s;
}

// The sample disc whose stereo area's Track_Text block is `text_sectors` long,
// and the layout of that area.
struct Disc {
  kit::TempDir dir{"preflight"};
  fs::path image;
  kit::AreaLayout area;
  explicit Disc(std::uint8_t text_sectors) {
    kit::DiscSpec spec = kit::sample_disc();
    spec.stereo->track_text_sectors = text_sectors;
    image = dir / "disc.iso";
    // The first area in the layout is the stereo one, whose text size was set above; its offsets
    // are what the cases build their ranges from.
    area = kit::write(spec, image).areas.at(0);
  }
  // The layout gives the block's position relative to the Area TOC, while backup ranges need
  // absolute sectors.
  std::uint32_t text_lsn() const { return area.toc1 + area.block.track_text; }
  fs::path backup(std::vector<SectorRange> ranges) {
    auto made = sacd_core::backup::create_backup(image, ranges, dir / "backups", 0);
    // The message is evaluated only when the check fails, so error() is not called on a success.
    EXPECT_TRUE(made.has_value()) << made.error().debug();
    return made.value_or(fs::path{});
  }
};

}  // namespace

TEST(LegacySpanWarning, TheBlockEndsAtTheNearestLaterListOrTheTocEnd) {
  app_test::Lang lang("en");
  struct Case {
    const char* name;
    kit::Bytes toc;
    std::uint32_t backup_offset;
    std::optional<std::uint32_t> n;  // the block length warned about
  };
  // The length is the nearest later list, or the TOC length if none follows, minus the text
  // pointer, and a warning needs more than 3. A TOC length of 9 with text at 5 gives 4 and warns;
  // 8 gives 3 and does not. With lists at 12, 10 and 15 the nearest wins: 10 - 5 = 5. An access
  // list at 7 is ignored, so 12 - 5 = 7.
  const Case cases[] = {
      {"three sectors", area_toc(8, {5, 0, 0, 0, 0, 0}), 5, std::nullopt},
      {"four sectors", area_toc(9, {5, 0, 0, 0, 0, 0}), 5, 4},
      {"index list ends it", area_toc(20, {5, 9, 0, 0, 0, 0}), 5, 4},
      {"web-link list ends it", area_toc(20, {5, 0, 0, 11, 0, 0}), 5, 6},
      {"track list 3 ends it", area_toc(20, {5, 0, 0, 0, 7, 0}), 5, std::nullopt},
      {"playlists end it", area_toc(20, {5, 0, 0, 0, 0, 10}), 5, 5},
      {"the nearest of several", area_toc(30, {5, 12, 0, 10, 15, 0}), 5, 5},
      {"lists before the text do not count", area_toc(9, {5, 3, 0, 4, 0, 0}), 5, 4},
      {"the access list never counts", area_toc(12, {5, 0, 7, 0, 0, 0}), 5, 7},
      {"backup from elsewhere", area_toc(12, {5, 0, 0, 0, 0, 0}), 6, std::nullopt},
      {"block past the toc end", area_toc(5, {5, 0, 0, 0, 0, 0}), 5, std::nullopt},
  };
  for (const auto& c : cases) {
    // 600 is the sector number expected back in the text. The third argument is where the backup's
    // text range starts, and a value other than the TOC's own text pointer gives no warning.
    const auto got = writer::legacy_span_warning(c.toc, 600, c.backup_offset);
    if (c.n)
      EXPECT_EQ(got, coverage_text(600, *c.n)) << c.name;
    else
      EXPECT_EQ(got, std::nullopt) << c.name;
  }
  // At 100 bytes the buffer ends before the pointers at byte 128, so there is nothing to measure
  // and no warning may come.
  EXPECT_EQ(writer::legacy_span_warning(kit::Bytes(100, 0), 600, 0), std::nullopt);
}

TEST(DetectTrackTextOffset, WalksTheSignaturesOfAtMost48Sectors) {
  kit::TempDir dir("preflight");
  struct Case {
    const char* name;
    std::vector<std::string> after_toc;  // signatures of the sectors after the Area TOC
    std::optional<std::uint32_t> want;
  };
  auto lists = [](std::size_t n) { return std::vector<std::string>(n, "SACDTRL1"); };
  auto then_text = [](std::vector<std::string> v) {
    v.push_back("SACDTTxt");
    return v;
  };
  // The genre list takes two sectors, so the blank after it is stepped over, not read as a
  // signature. The 31 blanks added next bring the access list to 32 sectors, offsets 5 to 36,
  // which puts the text at 37.
  std::vector<std::string> with_acc{"SACDTRL1", "SACDTRL2", "SACD_IGL", "", "SACD_ACC"};
  with_acc.resize(with_acc.size() + 31);
  with_acc.push_back("SACDTTxt");
  // The limit is tested from both sides: 47 lists put the text at offset 48, which is found, and
  // 48 lists put it at 49, which is not. A blank sector stops the walk unless a preceding list's
  // size covers it.
  const Case cases[] = {
      {"text right after", {"SACDTTxt"}, 1},
      {"lists, genre list and access list skipped by their sizes", with_acc, 37},
      {"unknown signature stops", {"SACDTRL1", "WHATEVER", "SACDTTxt"}, std::nullopt},
      {"zeros stop", {"SACDTRL1", "", "SACDTTxt"}, std::nullopt},
      {"text at the 48th sector", then_text(lists(47)), 48},
      {"text past 48 sectors", then_text(lists(48)), std::nullopt},
      {"the file ends first", lists(3), std::nullopt},
  };
  for (const auto& c : cases) {
    // Sector 0 stays blank and the Area TOC is sector 1, so entry i lands in sector 2 + i, at
    // offset 1 + i from the TOC. An empty signature leaves its sector all zeros.
    kit::Bytes bytes(2048 * (2 + c.after_toc.size()), 0);
    kit::patch(bytes, 2048, "MULCHTOC");
    for (std::size_t i = 0; i < c.after_toc.size(); ++i) kit::patch(bytes, 2048 * (2 + i), c.after_toc[i]);
    const fs::path p = dir / "walk.iso";
    kit::save(bytes, p);
    auto file = sacd_core::file::ReadFile::open(p);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(writer::detect_sacdttxt_offset(*file, 1), c.want) << c.name;
  }
}

TEST(RestorePreflight, WarnsOnceWhenAnOldBackupCoversOnlyPartOfAGrownBlock) {
  app_test::Lang lang("en");
  struct Case {
    const char* name;
    std::uint8_t text_sectors;
    // The ranges of the backup, from the Area TOC's sector and the Track_Text's.
    std::function<std::vector<SectorRange>(std::uint32_t toc, std::uint32_t text, std::uint32_t offset)> ranges;
    bool warns;
  };
  // A range of offset + 3 sectors starting at the TOC ends with the third text sector: with the
  // text at offset 5 it is 8 sectors long. The case with both forms describes the same gap twice
  // and must still give a single warning.
  const Case cases[] = {
      {"one range up to three text sectors, block of three", 3,
       [](auto toc, auto, auto offset) { return std::vector<SectorRange>{{toc, offset + 3}}; }, false},
      {"one range up to three text sectors, block of four", 4,
       [](auto toc, auto, auto offset) { return std::vector<SectorRange>{{toc, offset + 3}}; }, true},
      {"toc and three text sectors apart, block of five", 5,
       [](auto toc, auto text, auto) { return std::vector<SectorRange>{{toc, 1}, {text, 3}}; }, true},
      {"toc and three text sectors apart, block of three", 3,
       [](auto toc, auto text, auto) { return std::vector<SectorRange>{{toc, 1}, {text, 3}}; }, false},
      {"both forms of the same toc", 4,
       [](auto toc, auto text, auto offset) {
         return std::vector<SectorRange>{{toc, 1}, {text, 3}, {toc, offset + 3}};
       },
       true},
      {"the whole grown block", 4,
       [](auto toc, auto, auto offset) { return std::vector<SectorRange>{{toc, offset + 4}}; }, false},
  };
  for (const auto& c : cases) {
    // The image is written with its block already at the final size and is not edited afterwards.
    // Growth is imitated by a backup that covers less than the block.
    Disc d(c.text_sectors);
    const fs::path folder = d.backup(c.ranges(d.area.toc1, d.text_lsn(), d.area.block.track_text));
    const auto got = writer::restore_preflight(folder);
    if (c.warns)
      EXPECT_EQ(got, std::vector<std::string>{coverage_text(d.area.toc1, c.text_sectors)}) << c.name;
    else
      EXPECT_TRUE(got.empty()) << c.name;
  }
}

TEST(RestorePreflight, EachAreaTocWarnsForItself) {
  app_test::Lang lang("en");
  kit::DiscSpec spec = kit::sample_disc();
  // Different sizes let the test notice if one area's length were reported for the other.
  spec.stereo->track_text_sectors = 4;
  spec.multichannel->track_text_sectors = 6;
  kit::TempDir dir("preflight");
  const fs::path image = dir / "disc.iso";
  const kit::Layout layout = kit::write(spec, image);
  std::vector<SectorRange> ranges;
  std::vector<std::string> want;
  for (const auto& a : layout.areas) {
    // Both areas go into one backup, and the warnings are expected in the order of these ranges.
    ranges.push_back({a.toc1, a.block.track_text + 3});
    want.push_back(coverage_text(a.toc1, a.block.track_text_sectors));
  }
  auto folder = sacd_core::backup::create_backup(image, ranges, dir / "backups", 0);
  ASSERT_TRUE(folder.has_value()) << folder.error().debug();
  EXPECT_EQ(writer::restore_preflight(*folder), want);
}

TEST(RestorePreflight, NothingToReadGivesNoWarning) {
  app_test::Lang lang("en");
  Disc d(4);
  const std::vector<SectorRange> legacy{{d.area.toc1, d.area.block.track_text + 3}};
  const fs::path folder = d.backup(legacy);
  ASSERT_EQ(writer::restore_preflight(folder).size(), 1u);  // the fixture does warn
  // The second argument stands in for the image path the backup records. With no file there, no
  // current block length can be read.
  EXPECT_TRUE(writer::restore_preflight(folder, d.dir / "missing.iso").empty());

  // A full-file backup holds the entire image, so no part of the block can be left out.
  auto full = sacd_core::backup::create_full_file_backup_with_progress(d.image, d.dir / "full", {});
  ASSERT_TRUE(full.has_value()) << full.error().debug();
  EXPECT_TRUE(writer::restore_preflight(*full).empty());

  // Damaged last, since the checks above still need this manifest to be readable. An unreadable
  // manifest or an absent folder gives an empty list, not an error.
  kit::write_file(folder / "manifest.json", "{ damaged");
  EXPECT_TRUE(writer::restore_preflight(folder).empty());
  EXPECT_TRUE(writer::restore_preflight(d.dir / "no-such-folder").empty());
}
