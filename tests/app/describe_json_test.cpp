#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "orvisk/sacd/trevane/describe_render.hpp"

namespace d = sacd_core::describe;
namespace dr = orvisk::sacd::trevane::describe_render;

namespace {

d::DiscDescription sample_description() {
  d::DiscDescription desc;
  desc.spec_version = "1.30";
  desc.set_size = 2;
  desc.set_sequence = 1;
  desc.album_catalog = "ABC 12";
  desc.album_genre = {{1, 24}};
  desc.date = "2001-02-03";
  desc.hybrid = true;
  desc.has_ekb2 = true;
  desc.locales = {{0, "en", "Iso646"}};
  d::DescMasterTextLocale mt;
  mt.locale = 0;
  mt.album_title = "Tab\there \"q\" \\";
  mt.disc_copyright_phonetic = "\x01";
  mt.damaged = {{sacd_core::master_text::MasterField::AlbumArtist, 3000}};
  desc.master_text = {mt};

  d::DescArea area;
  area.index = 0;
  area.kind = d::AreaKind::MultiChannel;
  area.channel_count = 6;
  area.max_available_channels = 6;
  area.loudspeaker_config = "FivePointOne";
  area.dst_coded = true;
  area.track_count = 1;
  area.area_mute_flags = {true, false, false, true};
  area.total_area_play_time = "01:02:03";
  area.total_area_play_time_frames = 4653;
  area.audio_lsn_start = 1000;
  area.audio_lsn_end = 4294967295u;
  area.audio_sectors = 4294966296u;
  area.area_text.channels = {{"Desc", std::nullopt, std::nullopt, std::nullopt}};
  area.locales = {{0, "ja", "RisShiftJis"}};
  area.track_weblinks = {std::nullopt, "http://x"};
  area.playlists = {{std::nullopt, {{1, 2}}}};
  area.over_cap_tracks = {{1, 12}};

  d::DescTrack track;
  track.index = 1;
  track.title = "日本\r\n";
  d::DescTrackText tt;
  tt.locale = 0;
  tt.n_items = 12;
  tt.title = "日本\r\n";
  track.text_by_locale = {tt};
  track.start_time = "00:02:00";
  track.duration = "--:--:--";
  track.start_frames = 150;
  track.pause_frames = 150;
  track.lsn_start = 1000;
  track.isrc = "USABC9912345";
  track.isrc_components = d::IsrcParts{"US", "ABC", "99", "12345"};
  track.dst_coded = true;
  track.index_marks = {0, 7500};
  track.track_mute_flags = {true, false, false, false};
  track.extra_use = 5;
  area.tracks = {track};
  desc.areas = {area};
  return desc;
}

std::string run_json_tool(const std::string& json) {
  const auto dir = std::filesystem::temp_directory_path() / ("describe_json_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "in.json";
  std::ofstream(in, std::ios::binary) << json;
  const std::string cmd = "/usr/bin/python3 -m json.tool '" + in.string() + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (::pclose(p) != 0) out.clear();
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace
