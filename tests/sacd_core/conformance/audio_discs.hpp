#pragma once
// Kit discs whose areas carry real audio sectors, for the families that read
// the tracks' starts and the first audio of each area.
#include "kit/audio.hpp"
#include "kit/image.hpp"

namespace audio_discs {

// Frames that carry a DST-coded stand-in (header bit 7 set), `n` of them.
inline std::vector<kit::Bytes> dst_frames(std::size_t n, std::size_t size = 900) {
  std::vector<kit::Bytes> out(n, kit::Bytes(size, 0x5A));
  for (auto& f : out) f[0] = 0x80;
  return out;
}

inline std::vector<kit::Bytes> plain_frames(std::size_t n) { return std::vector<kit::Bytes>(n, kit::Bytes(9408, 0x69)); }

// A plain DSD stereo disc in frame format 2 or 3: two tracks of 75 frames.
inline kit::DiscSpec plain(std::uint8_t format) {
  kit::DiscSpec d;
  kit::AudioSpec a;
  a.frame_format = format;
  a.frames = plain_frames(150);
  a.track_frames = {75, 75};
  kit::put_audio(*d.stereo, a);
  return d;
}

// A disc with a DST stereo area and a DST six-channel area, two tracks each.
inline kit::DiscSpec dst_two_areas() {
  kit::DiscSpec d;
  d.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                    kit::BlockItem::TrackText};
  d.multichannel = d.stereo;
  d.multichannel->area_config = 4;
  kit::AudioSpec a;
  a.frame_format = 0;
  a.frames = dst_frames(150);
  a.track_frames = {75, 75};
  kit::put_audio(*d.stereo, a);
  a.channels = 6;
  a.frames = dst_frames(150, 2100);
  kit::put_audio(*d.multichannel, a);
  // Lists on both areas: ISRCs (one stored in lower case), General genres,
  // two index marks inside track 2 (which plays from 0:01:00 to 0:02:00) and
  // web links, the second of them empty.
  for (kit::AreaSpec* area : {&*d.stereo, &*d.multichannel}) {
    area->tracks[0].isrc = "USABC2400001";
    area->tracks[1].isrc = "gbxyz2400002";
    area->tracks[0].genre_table = 1;
    area->tracks[0].genre_index = 29;
    area->tracks[1].indexes = {{0, 1, 30}, {0, 1, 74}};
    area->tracks[0].weblink = "http://example.org/one";
    area->tracks[1].weblink = "";
  }
  return d;
}

}  // namespace audio_discs
