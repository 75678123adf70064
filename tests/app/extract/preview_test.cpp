/*
 * Checks the folder, file name and full path that the extraction preview works out for a disc, an
 * area, an output format and a set of name masks. Each test builds a disc from the kit's sample
 * spec, wraps it in Imported and hands its disc and a request to extract_preview_picked. Requests
 * start from one helper with a fixed output folder, and a test then changes only the fields its
 * case is about.
 */
#include "orvisk/extract_preview.hpp"

#include <gtest/gtest.h>

#include "../lang_guard.hpp"
#include "imported.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_desktop/names.hpp"

namespace vr = orvisk::verify_report;
using orvisk::sacd::trevane::extract::ExtractFormat;

namespace {

vr::PreviewRequest request(std::string area, ExtractFormat format) {
  vr::PreviewRequest r;
  r.output = "/music";
  r.area_word = std::move(area);
  r.format = format;
  r.fallback = "d";
  return r;
}

const std::string kAlbum = "The Test Kit Ensemble - Orvisk Sampler (2024)";

}  // namespace

TEST(ExtractPreview, PicksTheAreaAndTheFile) {
  app_test::Lang en("en");
  kit::DiscSpec stereo_only = kit::sample_disc();
  stereo_only.multichannel.reset();
  const Imported one(stereo_only);
  // Asking for an area the disc lacks gives no preview at all, while "all" settles for the area
  // that is there.
  EXPECT_FALSE(vr::extract_preview_picked(one.disc, request("mch", ExtractFormat::Dsf)).has_value());
  const auto all = vr::extract_preview_picked(one.disc, request("all", ExtractFormat::Dsf));
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, (vr::ExtractPreview{kAlbum + "/Stereo [DSF]", "01 - Overture.dsf",
                                      "/music/" + kAlbum + "/Stereo [DSF]/01 - Overture.dsf", ""}));

  const Imported both(kit::sample_disc());
  struct Row {
    std::string area;
    ExtractFormat format;
    std::optional<std::uint64_t> track;
    std::string file_mask, em_mask;
    std::optional<std::string> album_name;
    std::string folder, file;
  };
  // Track 0, track 4 and no track all give the first track's file. A mask of nothing but spaces
  // acts like an empty one, for tracks ("01 - Overture.dsf") and for the edit master ("Edit
  // Master.dff") alike. With both areas present, "all" shows the stereo folder.
  const std::vector<Row> rows = {
      {"stereo", ExtractFormat::DffDsd, 2, "", "", {}, kAlbum + "/Stereo [DFF-DSD]", "02 - Interlude in Zeros.dff"},
      {"stereo", ExtractFormat::Dsf, 0, "", "", {}, kAlbum + "/Stereo [DSF]", "01 - Overture.dsf"},
      {"stereo", ExtractFormat::Dsf, 4, "   ", "", {}, kAlbum + "/Stereo [DSF]", "01 - Overture.dsf"},
      {"mch", ExtractFormat::DffDst, 2, "%title%", "", {}, kAlbum + "/Multichannel [DFF-DST]", "Interlude in Zeros.dff"},
      {"stereo", ExtractFormat::EditMaster, {}, "", "  ", {}, kAlbum + "/Stereo [Edit Master DSD]", "Edit Master.dff"},
      {"all", ExtractFormat::EditMasterDst, {}, "", "%album%", {}, kAlbum + "/Stereo [Edit Master DST]",
       "Orvisk Sampler.dff"},
      {"stereo", ExtractFormat::Dsf, {}, "", "", "Mine: 1/2", sacd_desktop::names::sanitize_component("Mine: 1/2") +
       "/Stereo [DSF]", "01 - Overture.dsf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder + " " + row.file);
    vr::PreviewRequest r = request(row.area, row.format);
    r.track = row.track;
    r.file_mask = row.file_mask;
    r.em_mask = row.em_mask;
    r.album_name = row.album_name;
    // Only the row with its own album name gets a folder mask, so its folder is that name alone,
    // sanitized. The other rows leave the mask empty and expect the default form in kAlbum.
    r.folder_mask = "%album%";
    if (!row.album_name) r.folder_mask.clear();
    const auto p = vr::extract_preview_picked(both.disc, r);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->folder, row.folder);
    EXPECT_EQ(p->file, row.file);
    EXPECT_EQ(p->fullPath, "/music/" + row.folder + "/" + row.file);
    EXPECT_EQ(p->tooLong, "");
  }
}

TEST(ExtractPreview, TrackNumbersFollowTheOffsetAndTheLastNumber) {
  app_test::Lang en("en");
  struct Row {
    std::uint8_t offset;
    std::string file;
  };
  // The number shown is the offset plus the track's place: the first of 12 tracks is 1 with offset
  // 0, padded to "01", and 101 with offset 100, where the last is 112.
  for (const Row& row : {Row{0, "01 - Track.dsf"}, Row{100, "101 - Track.dsf"}}) {
    kit::DiscSpec spec = kit::sample_disc();
    spec.multichannel.reset();
    spec.stereo->tracks.assign(12, kit::TrackSpec{});
    for (auto& t : spec.stereo->tracks) t.text = {{{1, "Track"}}};
    spec.stereo->track_offset = row.offset;
    const Imported d(spec);
    const auto p = vr::extract_preview_picked(d.disc, request("stereo", ExtractFormat::Dsf));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->file, row.file);
  }
}

TEST(ExtractPreview, TheFullPathLengthLimit) {
  app_test::Lang en("en");
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  const Imported d(spec);
  const std::string rest = "/" + kAlbum + "/Stereo [DSF]/01 - Overture.dsf";
  // These two lengths sit on either side of the limit: 259 raises no warning and 260 does.
  for (const std::size_t units : {259u, 260u}) {
    vr::PreviewRequest r = request("stereo", ExtractFormat::Dsf);
    // The output folder is padded so that the whole path has exactly the wanted length. The rest
    // takes 77 characters, so for 259 the folder is a slash and 181 letters. The text is all
    // ASCII, so bytes and characters count the same.
    r.output = "/" + std::string(units - 1 - rest.size(), 'm');
    const auto p = vr::extract_preview_picked(d.disc, r);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->fullPath.size(), units);
    EXPECT_EQ(p->tooLong.empty(), units == 259) << p->tooLong;
  }
}
