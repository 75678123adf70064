// The quick reader and the importer read the same sectors two different ways;
// on every kit image they must agree on where the areas lie and on the titles.
#include <gtest/gtest.h>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/describe/reader.hpp"
#include "sacd_core/records/track_text.hpp"

namespace reader_import_agree_test {

namespace {

using sacd_core::area_toc::AreaKind;
using sacd_core::area_toc::AreaToc;
using sacd_core::read::Disc;
using sacd_core::read::Region;
using sacd_core::track_text::TrackField;
using sacd_core::track_text::TrackText;

constexpr std::uint64_t S = kit::kSector;

// One area as the importer sees it.
struct ImportedArea {
  // The pointers lead into the Disc given to imported_areas and hold only while it lives. toc is
  // null when the area's first record is not a typed AreaToc, and text is null when the area has
  // no typed Track Text.
  std::uint64_t toc1 = 0, toc2 = 0;
  const AreaToc* toc = nullptr;
  const TrackText* text = nullptr;
};

std::uint64_t length(const std::vector<Region>& regions) {
  std::uint64_t n = 0;
  for (const auto& r : regions) n += r.byte_len();
  return n;
}

// Works out where each area lies by adding up the byte lengths of all that precedes it in disc
// order: the master regions, then per area TOC-1, audio, post-audio and TOC-2. A part left out of
// the sum, or added too early, would shift the positions after it.
std::vector<ImportedArea> imported_areas(const Disc& d) {
  std::vector<ImportedArea> out;
  std::uint64_t offset = length(d.master);
  for (const auto& a : d.areas) {
    ImportedArea ia;
    ia.toc1 = offset / S;
    ia.toc = a.toc_1.front().get_if<AreaToc>();
    for (const auto& r : a.toc_1)
      if (const auto* t = r.get_if<TrackText>()) ia.text = t;
    // This moves offset to the end of the post-audio, which is where TOC-2 begins; TOC-2's own
    // length is added only after ia.toc2 is taken.
    offset += length(a.toc_1) + a.audio.len + length(a.post_audio);
    ia.toc2 = offset / S;
    offset += length(a.toc_2);
    out.push_back(ia);
  }
  return out;
}

// Channel 1's titles from the importer's typed Track Text, one per track.
std::vector<std::string> imported_titles(const ImportedArea& a, std::uint8_t area_index) {
  // Needs a non-null toc. Starting from one empty string per track means that the list has
  // track_count entries even without Track Text.
  std::vector<std::string> out(a.toc->track_count);
  if (a.text == nullptr || a.text->charsets.empty()) return out;
  for (std::size_t t = 0; t < out.size(); ++t) {
    auto f = a.text->read_entry_field_decoded(0, t, TrackField::Title, a.text->charsets[0], area_index);
    // A track without a title field leaves its slot blank; when decoding fails, the text carried
    // by the error is used.
    if (f) out[t] = f->has_value() ? **f : f->error().text;
  }
  return out;
}

kit::AreaSpec titled(std::vector<std::string> titles, std::uint8_t charset, std::uint8_t channels) {
  kit::AreaSpec a;
  a.channel_count = channels;
  a.channels.entries = {{"en", charset}, {"de", 2}};
  a.tracks.clear();
  for (auto& t : titles) {
    kit::TrackSpec ts;
    // The performer precedes the title, so a reader has to step over one item to reach it. Channel
    // 2 holds another word, which would show if the wrong channel were read.
    if (!t.empty()) ts.text = {{{2, "performer"}, {1, t}}, {{1, "zweite"}}};
    a.tracks.push_back(ts);
  }
  a.track_text_sectors = 3;
  return a;
}

std::vector<std::pair<std::string, kit::DiscSpec>> kit_discs() {
  std::vector<std::pair<std::string, kit::DiscSpec>> out;
  out.emplace_back("default", kit::DiscSpec{});
  out.emplace_back("sample", kit::sample_disc());
  kit::DiscSpec d = kit::sample_disc();
  d.gap_between_areas = 7;
  d.stereo->post_audio_sectors = 3;
  d.tail_sectors = 0;
  out.emplace_back("gaps between the structures", d);
  d = kit::DiscSpec{};
  d.stereo.reset();
  d.multichannel = titled({"Un", "", "Trois"}, 2, 6);
  d.first_toc1 = 600;
  d.zero_tail_sectors = 5;
  out.emplace_back("multichannel only", d);
  d = kit::DiscSpec{};
  // The third title's bytes are also valid UTF-8, so a side that guessed the encoding instead of
  // using the channel's set would disagree.
  d.stereo = titled({"Caf\xE9", "na\xEFve", "\xC3\xA9t\xC3\xA9"}, 2, 2);
  d.multichannel = titled({"Caf\xE9"}, 1, 5);
  d.multichannel->order = {kit::BlockItem::TrackText, kit::BlockItem::Trl1, kit::BlockItem::Trl2};
  out.emplace_back("Latin-1 titles, Track Text first", d);
  d = kit::DiscSpec{};
  d.stereo = titled({"\x93\xFA\x96\x7B", "\x82\x60"}, 3, 2);
  d.multichannel = titled({"\xA4\xA4\xA4\xE5"}, 6, 6);
  out.emplace_back("Shift_JIS and Big5 titles", d);
  return out;
}

TEST(ReaderImportAgree, AreaPositionsAndTitles) {
  for (const auto& [name, spec] : kit_discs()) {
    SCOPED_TRACE(name);
    kit::TempDir dir;
    const auto path = dir / "disc.iso";
    const kit::Layout layout = kit::write(spec, path);
    auto disc = sacd_core::read::import_iso(path);
    ASSERT_TRUE(disc.has_value());
    auto file = sacd_core::file::ReadFile::open(path);
    ASSERT_TRUE(file.has_value());
    auto parsed = sacd_core::reader::parse(*file, layout.file_size());
    ASSERT_TRUE(parsed.has_value()) << parsed.error().debug();

    const auto areas = imported_areas(*disc);
    ASSERT_EQ(areas.size(), layout.areas.size());
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const ImportedArea& ia = areas[i];
      ASSERT_NE(ia.toc, nullptr) << "area " << i << " did not import as a typed Area TOC";
      // Areas are paired by kind, because the reader has one slot for each kind while the importer
      // lists areas in disc order.
      const auto& info = ia.toc->kind == AreaKind::Stereo ? parsed->disc.stereo : parsed->disc.mch;
      ASSERT_TRUE(info.has_value()) << "area " << i;
      EXPECT_EQ(info->kind, ia.toc->kind);
      EXPECT_EQ(info->toc_lsn, ia.toc1);
      EXPECT_EQ(info->toc_mirror_lsn, ia.toc2);
      EXPECT_EQ(info->toc_size, ia.toc->size);
      EXPECT_EQ(info->track_start_lsn, ia.toc->track_start);
      EXPECT_EQ(info->track_end_lsn, ia.toc->track_end);
      EXPECT_EQ(info->track_count, ia.toc->track_count);
      EXPECT_EQ(info->channel_count, ia.toc->channel_count);
      // The reader is independent of the kit too: both must match where the kit put things.
      EXPECT_EQ(ia.toc1, layout.areas[i].toc1);
      EXPECT_EQ(ia.toc2, layout.areas[i].toc2);
      // padded_titles brings the reader's list to track_count entries, the length imported_titles
      // returns, so the two compare even when the reader holds fewer titles.
      EXPECT_EQ(sacd_core::reader::padded_titles(*info), imported_titles(ia, static_cast<std::uint8_t>(i)));
    }
  }
}

}  // namespace

}  // namespace reader_import_agree_test
