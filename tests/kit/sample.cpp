#include "kit/audio.hpp"
#include "kit/image.hpp"

namespace kit {

DiscSpec sample_disc() {
  DiscSpec d;
  d.master.album_catalog_number = "ORV-0001";
  d.master.disc_catalog_number = "ORV-0001-1";
  d.master.album_genre = {1, 0, 0, 7};  // general table, index 7
  d.master.disc_genre = {1, 0, 0, 7};
  d.master.channels.entries = {{"en", 2}, {"ja", 3}};
  MasterStrings en{};
  en[0] = "Orvisk Sampler";
  en[1] = "The Test Kit Ensemble";
  en[2] = "Orvisk Records";
  en[8] = "Orvisk Sampler, Disc 1";
  en[9] = "The Test Kit Ensemble";
  MasterStrings ja{};
  ja[0] = "\x89\xB9\x8A\x79";  // "ongaku" (music) in Shift_JIS
  d.master.texts = {en, ja};
  d.master.weblink = "https://example.org/orvisk";

  AreaSpec stereo;
  stereo.channels.entries = {{"en", 2}, {"ja", 3}};
  stereo.area_text = {{"Stereo programme", "(c) 2024 Orvisk"}, {}};
  stereo.track_text_sectors = 2;
  stereo.pad_sectors = 2;
  // Exactly these three tracks (the AreaSpec's default track goes).
  stereo.tracks.clear();
  const char* titles[] = {"Overture", "Interlude in Zeros", "Finale"};
  for (int i = 0; i < 3; ++i) {
    TrackSpec t;
    t.sectors = 12 + 4 * static_cast<std::uint32_t>(i);
    t.duration = {0, static_cast<std::uint8_t>(20 + i), 0};
    t.isrc = "XXORV240000" + std::to_string(i + 1);
    t.genre_table = 1;
    t.genre_index = 7;
    t.text = {{{1, titles[i]}, {2, "The Test Kit Ensemble"}}, {{1, "\x89\xB9\x8A\x79"}}};
    stereo.tracks.push_back(t);
  }
  // Index marks are times on the disc: the second track starts at 0:20 (after
  // the first's 20 seconds), so its marks fall at its start and 10 s in.
  stereo.tracks[1].indexes = {{0, 20, 0}, {0, 30, 0}};

  AreaSpec mc = stereo;
  mc.channel_count = 6;
  mc.area_config = 4;
  mc.area_text = {{"Multichannel programme", "(c) 2024 Orvisk"}, {}};
  mc.tracks.resize(2);
  mc.pad_sectors = 0;

  d.stereo = stereo;
  d.multichannel = mc;
  d.tail_sectors = 4;
  return d;
}

}  // namespace kit

namespace kit {

namespace {

// A recognisable, never-silent byte for channel c at byte i of frame k.
std::uint8_t tone(std::size_t k, std::size_t c, std::size_t i) {
  return static_cast<std::uint8_t>(0x55 ^ (i * 7 + c * 31 + k));
}

// Lays `audio` into `area` and keeps the texts, ISRCs and genres of the
// area's tracks (laying the audio resets each track to the first one).
void put_audio_keeping_tracks(AreaSpec& area, const AudioSpec& audio) {
  const std::vector<TrackSpec> before = area.tracks;
  put_audio(area, audio);
  for (std::size_t k = 0; k < area.tracks.size() && k < before.size(); ++k) {
    TrackSpec t = before[k];
    t.sectors = area.tracks[k].sectors;
    t.duration = area.tracks[k].duration;
    area.tracks[k] = t;
  }
}

}  // namespace

DiscSpec conformant_disc() {
  DiscSpec d = sample_disc();
  constexpr std::uint32_t kPerSecond = 75;

  AreaSpec& stereo = *d.stereo;
  AudioSpec plain;
  plain.frame_format = 2;
  plain.channels = 2;
  plain.track_frames = {2 * kPerSecond, 3 * kPerSecond, 2 * kPerSecond};
  for (std::size_t k = 0; k < 7 * kPerSecond; ++k) {
    Bytes f(9408);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = tone(k, i % 2, i / 2);
    plain.frames.push_back(std::move(f));
  }
  put_audio_keeping_tracks(stereo, plain);
  // Index 1 is the track's start and is not stored: the one stored mark
  // (Index 2) falls a second into the second track, which starts at 0:02.
  stereo.tracks[1].indexes = {{0, 3, 0}};

  // Five channels: plain frames in DST framing stay below the multichannel
  // byte-rate cap only without the sixth channel. A DST area needs its
  // Access_List.
  AreaSpec& mc = *d.multichannel;
  mc.area_config = 3;
  mc.order = {BlockItem::Trl1, BlockItem::Trl2, BlockItem::Igl, BlockItem::Acc, BlockItem::TrackText};
  AudioSpec dst;
  dst.frame_format = 0;
  dst.channels = 5;
  dst.track_frames = {2 * kPerSecond, 2 * kPerSecond};
  for (std::size_t k = 0; k < 4 * kPerSecond; ++k) {
    dst.frames.push_back(plain_in_dst_framing(5, [k](std::size_t c, std::size_t i) { return tone(k, c, i); }));
  }
  put_audio_keeping_tracks(mc, dst);
  mc.tracks[1].indexes.clear();

  for (AreaSpec* a : {&stereo, &mc}) {
    a->track_text_sectors = 3;
    a->track_text_heap = 4096;
  }
  return d;
}

}  // namespace kit
