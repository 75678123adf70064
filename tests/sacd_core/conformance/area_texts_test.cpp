// The Area_Text, Track_Text and TOC_Text families on clean kit images, broken
// blocks and hand-built discs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "fixture.hpp"
#include "kit/bridge.hpp"
#include "sacd_core/conformance/area_texts.hpp"

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;
using Toc = sacd_core::area_toc::AreaToc;
using Block = sacd_core::track_text::TrackText;

constexpr std::uint64_t S = kit::kSector;
constexpr std::size_t kFirst = 88, kLast = 107;

Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path,
                sacd_core::file::ReadObserver observer = {}) {
  return fixture::run_positions(fixture::ConformanceCtx(disc, path, {}, std::move(observer)), kFirst, kLast);
}

Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

kit::TrackSpec track(std::vector<std::vector<kit::TrackItem>> text) {
  kit::TrackSpec t;
  t.text = std::move(text);
  return t;
}

// One ISO 646 channel with an area description and two titled tracks.
kit::DiscSpec stereo_120() {
  kit::DiscSpec d;
  d.master.channels.entries = {{"en", 1}};
  d.stereo->channels.entries = {{"en", 1}};
  d.stereo->area_text = {{"Stereo", "(c) Kit", "", ""}};
  d.stereo->tracks = {track({{{1, "Song"}, {2, "Band"}}}), track({{{1, "Other song"}}})};
  d.stereo->track_text_sectors = 3;
  d.stereo->track_text_heap = 4096;
  return d;
}

// Two areas at 1.30 with Shift_JIS and ISO 646 channels; the second area's
// tracks carry Copyright (Text_Type 8) items.
kit::DiscSpec two_areas_130() {
  kit::DiscSpec d;
  const std::vector<kit::TextChannel> ch{{"ja", 3}, {"en", 1}};
  d.master.channels.entries = ch;
  kit::AreaSpec a;
  a.channels.entries = ch;
  a.area_text = {{"\x89\xB9\x8A\x79", "", "", ""}, {"Text", "", "Text", ""}};
  a.tracks = {track({{{1, "\x89\xB9"}}, {{1, "Lied"}, {8, "(c)"}}}), track({{}, {{4, "Bizet"}}})};
  a.track_text_sectors = 3;
  a.track_text_heap = 4096;
  d.stereo = a;
  a.channel_count = 6;
  d.multichannel = a;
  kit::set_version(d, 1, 30);
  return d;
}

const std::string kReservedUndecided =
    "the pointer-zone Reserved bytes of a Track_Text block could not be inspected: its Area TOC did not parse, or the "
    "block could not be located or read in the image";

TEST(AreaTextChecks, CleanImages) {
  kit::DiscSpec v200 = stereo_120();
  kit::set_version(v200, 2, 0);
  v200.stereo->tracks[0].text[0].push_back({8, "(c)"});
  kit::DiscSpec bridge = kit::sample_disc();
  for (auto* a : {&*bridge.stereo, &*bridge.multichannel}) {
    a->track_text_sectors = 3;
    a->track_text_heap = 4096;
  }
  ASSERT_TRUE(kit::add_bridge(bridge).has_value());
  const Outcomes without_path = {{"track_text.signature", na()},
                                 {"track_text.item_reserved_zero", undecided(kReservedUndecided)}};
  const std::pair<const char*, kit::DiscSpec> images[] = {
      {"stereo 1.20", stereo_120()}, {"two areas 1.30", two_areas_130()}, {"2.00", v200}, {"bridge", bridge}};
  for (const auto& [name, spec] : images) {
    SCOPED_TRACE(name);
    auto m = fixture::imaged(spec);
    EXPECT_EQ(family(m.disc, m.path), all_pass());
    EXPECT_EQ(family(m.disc, std::nullopt), fixture::with(all_pass(), without_path));
  }
}

}  // namespace
