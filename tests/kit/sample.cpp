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
