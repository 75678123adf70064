#include "sacd_core/edit/value_edits.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "edit_support.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/layout/lists.hpp"
#include "sacd_core/layout/members.hpp"
#include "sacd_core/records/index_list.hpp"

namespace sacd_core::edit {
namespace value_edits_test {

using edit_test::first_mut;
using edit_test::import_kit;
using edit_types::EditError;
using master_toc::Genre4;
using master_toc::MasterToc;
using timecode::TimeCode;

template <class T>
const T* first_in(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

// The sample disc with its stereo area only: three tracks of 20, 21 and 22
// seconds (1500, 1575 and 1650 frames) starting at 0:00, 0:20 and 0:41,
// ISRCs, genres and a one-sector Index_List (marks in track 2).
kit::DiscSpec one_area(std::array<std::uint8_t, 2> version = {1, 20}) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  kit::set_version(spec, version[0], version[1]);
  return spec;
}

// The Master TOC copy at `lsn` (510, 520, 530).
const MasterToc& toc_at(const read::Disc& d, std::uint64_t lsn) {
  const read::Region* r = read::head_region_at(d.master, lsn * geometry::SECTOR_SIZE);
  const MasterToc* toc = r ? r->get_if<MasterToc>() : nullptr;
  if (!toc) {
    ADD_FAILURE() << "no Master TOC at " << lsn;
    static const MasterToc none;
    return none;
  }
  return *toc;
}

// Checks a field of the Master TOC in all three copies.
template <class F>
void every_copy(const read::Disc& d, F check) {
  for (std::uint64_t lsn : {510, 520, 530}) {
    SCOPED_TRACE(lsn);
    check(toc_at(d, lsn));
  }
}

std::array<std::uint8_t, 16> bytes16(std::string_view s) {
  std::array<std::uint8_t, 16> out{};
  std::copy(s.begin(), s.end(), out.begin());
  return out;
}

// The list bytes at the block's pointer (held in memory after an edit).
std::vector<std::uint8_t> list_bytes(const std::vector<read::Region>& block, std::uint16_t pointer) {
  std::uint64_t at = 0;
  for (const auto& r : block) {
    if (at == pointer) {
      if (const auto* b = r.get_if<read::BytesRegion>()) return b->bytes;
      ADD_FAILURE() << "the list at sector " << pointer << " was not rewritten";
      return {};
    }
    at += r.byte_len() / geometry::SECTOR_SIZE;
  }
  ADD_FAILURE() << "no region at sector " << pointer;
  return {};
}

// Per block, each track's index marks as frames from the track start, and
// the Index_List_Present flags of Track_List_2.
struct Marks {
  std::vector<std::vector<std::uint32_t>> frames;
  std::vector<bool> present;
  bool operator==(const Marks&) const = default;
};
std::vector<Marks> marks_of(const read::Disc& d) {
  std::vector<Marks> out;
  for (const auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) {
    const auto* toc = first_in<area_toc::AreaToc>(*block);
    const auto* trl2 = first_in<trl2::Trl2>(*block);
    auto list = index_list::IndexList::parse(list_bytes(*block, toc->list_pointers.index_list_ptr), toc->track_count);
    EXPECT_TRUE(list.has_value());
    Marks m;
    for (std::size_t t = 0; list && t < list->tracks.size(); ++t) {
      m.frames.emplace_back();
      for (const TimeCode& tc : list->tracks[t])
        m.frames.back().push_back(tc.frame_position() - trl2->starts[t].time_code.frame_position());
    }
    for (const auto& dur : trl2->durations) m.present.push_back((dur.track_flags & 0x80) != 0);
    out.push_back(m);
  }
  return out;
}

std::vector<std::optional<std::string>> links_of(const std::vector<read::Region>& block) {
  const auto* toc = first_in<area_toc::AreaToc>(block);
  return describe::parse_track_weblink_list(list_bytes(block, toc->list_pointers.track_weblink_list_ptr),
                                            toc->track_count);
}

std::string isrc_of(const read::DiscArea& a, bool toc_2, std::size_t track) {
  const auto* igl = first_in<igl::IsrcGenreList>(toc_2 ? a.toc_2 : a.toc_1);
  const auto& raw = igl->isrcs.at(track - 1);
  return {raw.begin(), raw.end()};
}

using Check = std::function<void(const read::Disc& before, const read::Disc& after)>;

struct Row {
  const char* what;
  std::function<read::Disc()> disc;
  MetadataEdit edit;
  std::optional<EditError> refusal;  // none: the edit is applied
  Check check = {};
};

void run(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const read::Disc before = row.disc();
    read::Disc after = before;
    auto done = apply_in_place_ungated(after, row.edit, true);
    if (row.refusal) {
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error(), *row.refusal) << done.error().debug();
      EXPECT_EQ(after, before) << "a refused edit changed the disc";
      continue;
    }
    ASSERT_TRUE(done.has_value()) << done.error().debug();
    // Every copy says what its primary says.
    every_copy(after, [&](const MasterToc& t) { EXPECT_EQ(t, toc_at(after, 510)); });
    for (const auto& a : after.areas) EXPECT_FALSE(authoring::toc_a_pair_differs(a));
    if (row.check) row.check(before, after);
  }
}

std::function<read::Disc()> from(kit::DiscSpec spec) {
  return [spec] { return import_kit(spec); };
}

EditError sacd(std::string text) { return EditError::Sacd{std::move(text)}; }

TEST(ValueEdits, MasterTocTable) {
  const auto v120 = from(one_area());
  const auto v130 = from(one_area({1, 30}));
  const std::string link127(127, 'w');
  const Genre4 packed{{igl::GenreCode{1, 0, 5}, igl::GenreCode{1, 0, 7}, {}, {}}};
  const std::vector<Row> rows = {
      {"album set 2 of 2", v120, edits::SetAlbumSet{2, 2}, std::nullopt,
       [](const auto&, const read::Disc& d) {
         every_copy(d, [](const MasterToc& t) {
           EXPECT_EQ(t.album_set_size, 2);
           EXPECT_EQ(t.album_sequence_number, 2);
         });
       }},
      {"album set 3 of 2", v120, edits::SetAlbumSet{2, 3}, EditError::InvalidAlbumSet{2, 3}},
      {"album set 0 of 2", v120, edits::SetAlbumSet{2, 0}, EditError::InvalidAlbumSet{2, 0}},
      {"album set 0 of 0", v120, edits::SetAlbumSet{0, 0}, EditError::InvalidAlbumSet{0, 0}},

      {"leap day of 2000", v120, edits::SetDiscDate{2000, 2, 29}, std::nullopt,
       [](const auto&, const read::Disc& d) {
         every_copy(d, [](const MasterToc& t) {
           EXPECT_EQ(t.disc_date_year, 2000);
           EXPECT_EQ(t.disc_date_month, 2);
           EXPECT_EQ(t.disc_date_day, 29);
         });
       }},
      {"year only", v120, edits::SetDiscDate{2023, 0, 0}, std::nullopt,
       [](const auto&, const read::Disc& d) {
         every_copy(d, [](const MasterToc& t) { EXPECT_EQ(t.disc_date_month, 0); });
       }},
      {"no leap day in 1900", v120, edits::SetDiscDate{1900, 2, 29}, EditError::InvalidDate{1900, 2, 29}},
      {"a day without a month", v120, edits::SetDiscDate{2023, 0, 5}, EditError::InvalidDate{2023, 0, 5}},

      {"16-character album catalogue number", v120, edits::SetAlbumCatalogNumber{"ABCDEFGHIJKLMNOP"}, std::nullopt,
       [](const auto&, const read::Disc& d) {
         every_copy(d, [](const MasterToc& t) { EXPECT_EQ(t.album_catalog_number, bytes16("ABCDEFGHIJKLMNOP")); });
       }},
      {"short disc catalogue number is padded with spaces", v120, edits::SetDiscCatalogNumber{"ORV-9"}, std::nullopt,
       [](const auto&, const read::Disc& d) {
         every_copy(d, [](const MasterToc& t) { EXPECT_EQ(t.disc_catalog_number, bytes16("ORV-9           ")); });
       }},
      {"17 characters", v120, edits::SetDiscCatalogNumber{"ABCDEFGHIJKLMNOPQ"},
       EditError::FieldTooLong{"DiscCatalogNumber", 17, 16}},
      {"empty album catalogue number", v120, edits::SetAlbumCatalogNumber{""}, std::nullopt,
       [](const auto&, const read::Disc& d) {
         every_copy(d, [](const MasterToc& t) { EXPECT_EQ(t.album_catalog_number, bytes16("")); });
       }},

      {"album genres packed first", v120, edits::SetAlbumGenre{packed}, std::nullopt,
       [&](const auto&, const read::Disc& d) {
         every_copy(d, [&](const MasterToc& t) { EXPECT_EQ(t.album_genre, packed.to_bytes()); });
       }},
      {"disc genre with a reserved byte", v120, edits::SetDiscGenre{Genre4{{igl::GenreCode{1, 1, 5}, {}, {}, {}}}},
       EditError::InvalidGenre4{"GenreCode reserved byte must be 0"}},
      {"disc genre of table 0 with an index", v120, edits::SetDiscGenre{Genre4{{igl::GenreCode{0, 0, 5}, {}, {}, {}}}},
       EditError::InvalidGenre4{"GenreCode with Genre_Table == 0 must have Genre_Index == 0"}},
      {"album genre after an unused code", v120,
       edits::SetAlbumGenre{Genre4{{igl::GenreCode{}, igl::GenreCode{1, 0, 5}, {}, {}}}},
       EditError::InvalidGenre4{"used Genre_Codes must be packed first; zeros must follow"}},

      {"127-byte disc web link on 1.30", v130, edits::SetDiscWebLink{link127}, std::nullopt,
       [&](const auto&, const read::Disc& d) {
         every_copy(d, [&](const MasterToc& t) {
           std::vector<std::uint8_t> want(link127.begin(), link127.end());
           want.push_back(0);
           EXPECT_EQ(t.disc_weblink_info, want);
         });
       }},
      {"128 bytes", v130, edits::SetDiscWebLink{link127 + "w"}, EditError::FieldTooLong{"DiscWebLink", 129, 128}},
      {"a link on 1.20", v120, edits::SetDiscWebLink{"https://example.org"}, EditError::FieldRequiresV13{"Disc_WebLink"}},
      {"clearing on 1.20", v120, edits::SetDiscWebLink{std::nullopt}, std::nullopt,
       [](const auto&, const read::Disc& d) {
         every_copy(d, [](const MasterToc& t) { EXPECT_EQ(t.disc_weblink_info, std::vector<std::uint8_t>(128, 0)); });
       }},
  };
  run(rows);
}

TEST(ValueEdits, TrackValuesTable) {
  const auto disc = from(one_area());
  const auto isrc_is = [](std::size_t track, std::string want) -> Check {
    return [=](const read::Disc& before, const read::Disc& d) {
      EXPECT_EQ(isrc_of(d.areas[0], false, track), want);
      EXPECT_EQ(isrc_of(d.areas[0], true, track), want);
      for (std::size_t other = 1; other <= 3; ++other) {
        if (other == track) continue;
        EXPECT_EQ(isrc_of(d.areas[0], false, other), isrc_of(before.areas[0], false, other));
      }
    };
  };
  const std::string zeros(12, '\0');
  const std::vector<Row> rows = {
      {"lower case, hyphens and spaces", disc, edits::SetTrackIsrc{0, 2, " us-abc-12-00001 "}, std::nullopt,
       isrc_is(2, "USABC1200001")},
      {"an ISRC prefix", disc, edits::SetTrackIsrc{0, 1, "ISRC USABC1200002"}, std::nullopt,
       isrc_is(1, "USABC1200002")},
      {"nothing left after normalising", disc, edits::SetTrackIsrc{0, 3, " - "}, std::nullopt, isrc_is(3, zeros)},
      {"absent", disc, edits::SetTrackIsrc{0, 3, std::nullopt}, std::nullopt, isrc_is(3, zeros)},
      {"invalid", disc, edits::SetTrackIsrc{0, 1, "us-abc-12-0000x"}, EditError::InvalidIsrc{"us-abc-12-0000x"}},
      {"ISRC of track 0", disc, edits::SetTrackIsrc{0, 0, "USABC1200001"}, EditError::TrackOutOfRange{0, 3}},
      {"ISRC of track 4 of 3", disc, edits::SetTrackIsrc{0, 4, "USABC1200001"}, EditError::TrackOutOfRange{4, 3}},
      {"ISRC in area 1 of 1", disc, edits::SetTrackIsrc{1, 1, "USABC1200001"}, EditError::AreaOutOfRange{1, 1}},

      {"genre", disc, edits::SetTrackGenre{0, 3, {1, 0, 12}}, std::nullopt,
       [](const read::Disc&, const read::Disc& d) {
         for (const auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2})
           EXPECT_EQ(first_in<igl::IsrcGenreList>(*block)->genres[2], (igl::GenreCode{1, 0, 12}));
       }},
      {"genre with a reserved byte", disc, edits::SetTrackGenre{0, 1, {1, 3, 12}},
       EditError::InvalidGenre4{"GenreCode reserved byte must be 0"}},
      {"genre of table 0 with an index", disc, edits::SetTrackGenre{0, 1, {0, 0, 12}},
       EditError::InvalidGenre4{"GenreCode with Genre_Table == 0 must have Genre_Index == 0"}},
      {"the code is checked before the track", disc, edits::SetTrackGenre{0, 9, {0, 0, 12}},
       EditError::InvalidGenre4{"GenreCode with Genre_Table == 0 must have Genre_Index == 0"}},
      {"genre of track 0", disc, edits::SetTrackGenre{0, 0, {0, 3, 12}}, EditError::TrackOutOfRange{0, 3}},
      {"genre of track 4 of 3", disc, edits::SetTrackGenre{0, 4, {1, 0, 12}}, EditError::TrackOutOfRange{4, 3}},

      {"track offset", disc, edits::SetTrackOffset{0, 7}, std::nullopt,
       [](const read::Disc&, const read::Disc& d) {
         for (const auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2})
           EXPECT_EQ(first_in<area_toc::AreaToc>(*block)->track_offset, 7);
       }},
      {"track offset of area 2", disc, edits::SetTrackOffset{2, 7}, EditError::AreaOutOfRange{2, 1}},
  };
  run(rows);

  read::Disc d = import_kit(one_area());
  auto r = apply_in_place_ungated(d, edits::SetTrackIsrc{0, 1, "us-abc-12-0000x"}, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "\"us-abc-12-0000x\" is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)");
}

TEST(ValueEdits, TrackWebLinksTable) {
  kit::DiscSpec listed = one_area({1, 30});
  listed.stereo->tracks[0].weblink = "https://example.org/1";  // a one-sector list
  kit::DiscSpec unlisted = one_area({1, 30});
  using Links = std::vector<std::optional<std::string>>;
  const Links new_links{std::nullopt, "https://example.org/two", ""};
  const std::vector<Row> rows = {
      {"all empty on 1.20 where no list is", from(one_area()),
       edits::SetAreaWebLinks{0, Links{std::nullopt, "", std::nullopt}}, std::nullopt,
       [](const read::Disc& before, const read::Disc& d) { EXPECT_EQ(d, before); }},
      {"a link on 1.20", from(one_area()), edits::SetAreaWebLinks{0, Links{std::nullopt, "https://a.b", ""}},
       EditError::FieldRequiresV13{"Track_WebLink_List"}},
      {"wrong link count", from(listed), edits::SetAreaWebLinks{0, Links{"a", "b"}},
       sacd("SetAreaWebLinks: 2 links provided for an area with 3 tracks")},
      {"area beyond the disc", from(listed), edits::SetAreaWebLinks{1, new_links}, EditError::AreaOutOfRange{1, 1}},
      {"replaced in both blocks", from(listed), edits::SetAreaWebLinks{0, new_links}, std::nullopt,
       [&](const read::Disc&, const read::Disc& d) {
         const Links want{std::nullopt, "https://example.org/two", std::nullopt};
         EXPECT_EQ(links_of(d.areas[0].toc_1), want);
         EXPECT_EQ(links_of(d.areas[0].toc_2), want);
       }},
      {"no list to replace", from(unlisted), edits::SetAreaWebLinks{0, new_links},
       EditError::FieldTooLong{"TrackWebLinkList.block", 2048, 0}},
      {"no link left where a list is", from(listed), edits::SetAreaWebLinks{0, Links(3)},
       EditError::FieldTooLong{"TrackWebLinkList.block", 0, 2048}},
  };
  run(rows);
}

TEST(ValueEdits, IndexMarksTable) {
  using Lists = std::vector<std::vector<std::uint32_t>>;
  const auto disc = from(one_area());
  kit::DiscSpec playlists = one_area();
  playlists.stereo->extra_lists.push_back({kit::PointerList::PlayLists, 1});
  kit::DiscSpec no_list = one_area();
  no_list.stereo->tracks[1].indexes.clear();
  kit::DiscSpec roomy = one_area();  // an Index_List region of two sectors for a list of one
  roomy.stereo->extra_lists.push_back({kit::PointerList::Index, 2});
  kit::DiscSpec late = one_area();  // track 2 starts at 255:59:00 and lasts 30 s
  late.stereo->tracks[0].duration = {255, 59, 0};
  late.stereo->tracks[1].duration = {0, 30, 0};
  const auto broken_trl2 = [](bool start) {
    return [start] {
      read::Disc d = import_kit(one_area());
      auto* trl2 = first_mut<trl2::Trl2>(d.areas[0].toc_1);
      (start ? trl2->starts[2].time_code : trl2->durations[2].time_code) = TimeCode{0xFF, 0xFF, 0xFF};
      return d;
    };
  };
  const auto marks_are = [](Lists want) -> Check {
    return [want](const read::Disc&, const read::Disc& d) {
      std::vector<bool> present;
      for (const auto& m : want) present.push_back(!m.empty());
      const Marks m{want, present};
      EXPECT_EQ(marks_of(d), (std::vector<Marks>{m, m}));
    };
  };
  const std::vector<Row> rows = {
      {"marks in two tracks, the last one frame before the end", disc,
       edits::SetAreaIndexMarks{0, Lists{{1, 750}, {}, {1649}}}, std::nullopt, marks_are({{1, 750}, {}, {1649}})},
      {"a list smaller than its region is written there, padded", from(roomy),
       edits::SetAreaIndexMarks{0, Lists{{1, 750}, {}, {1649}}}, std::nullopt,
       [&](const read::Disc& before, const read::Disc& d) {
         marks_are({{1, 750}, {}, {1649}})(before, d);
         EXPECT_EQ(authoring::index_list_sectors(d.areas[0].toc_1), 2U);
         EXPECT_EQ(authoring::index_list_sectors(d.areas[0].toc_2), 2U);
       }},
      {"mark at the track start", disc, edits::SetAreaIndexMarks{0, Lists{{}, {5, 0}, {}}},
       sacd("SetAreaIndexMarks: track 2 mark 2 sits at the track start")},
      {"mark at the track length", disc, edits::SetAreaIndexMarks{0, Lists{{}, {}, {1650}}},
       sacd("SetAreaIndexMarks: track 3 mark 1 is at or past the end of the track (the track is 1650 frame(s) long)")},
      {"marks not increasing", disc, edits::SetAreaIndexMarks{0, Lists{{9, 9}, {}, {}}},
       sacd("SetAreaIndexMarks: track 1 mark 2 is not after the one before it")},
      {"marks for two tracks of three", disc, edits::SetAreaIndexMarks{0, Lists{{9}, {}}},
       sacd("SetAreaIndexMarks: 2 track(s) of marks for an area with 3 tracks")},
      {"past 255:59:74", from(late), edits::SetAreaIndexMarks{0, Lists{{}, {74, 75}, {}}},
       sacd("SetAreaIndexMarks: track 2 mark 2 lands past 255:59:74")},
      {"no start time code", broken_trl2(true), edits::SetAreaIndexMarks{0, Lists{{5}, {}, {}}},
       sacd("SetAreaIndexMarks: track 3 has no valid Track_Start_Time_Code")},
      {"no time length", broken_trl2(false), edits::SetAreaIndexMarks{0, Lists{{5}, {}, {}}},
       sacd("SetAreaIndexMarks: track 3 has no valid Track_Time_Length")},
      {"an area with playlists, marks unchanged", from(playlists), edits::SetAreaIndexMarks{0, Lists{{}, {}, {}}},
       sacd("SetAreaIndexMarks: this area carries a Set_Of_PlayLists, and a playlist can name a mark by number - "
            "changing the marks could leave it pointing at one that no longer exists")},
      {"no Index_List to replace", from(no_list), edits::SetAreaIndexMarks{0, Lists{{5}, {}, {}}},
       EditError::FieldTooLong{"IndexList.block", 2048, 0}},
      {"clearing every mark keeps the list's size", disc, edits::SetAreaIndexMarks{0, Lists{{}, {}, {}}},
       EditError::FieldTooLong{"IndexList.block", 0, 2048}},
      {"area beyond the disc", disc, edits::SetAreaIndexMarks{4, Lists{}}, EditError::AreaOutOfRange{4, 1}},
  };
  run(rows);

  // 255:59:74 itself is the last frame a mark can name.
  read::Disc d = import_kit(late);
  ASSERT_TRUE(apply_in_place_ungated(d, edits::SetAreaIndexMarks{0, Lists{{}, {74}, {}}}, true).has_value());
  EXPECT_EQ(marks_of(d)[0].frames, (Lists{{}, {74}, {}}));
}

}  // namespace value_edits_test
}  // namespace sacd_core::edit
