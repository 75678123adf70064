// The audio check's sentences, exact, in English and Russian: where a place
// lies among the tracks, its sectors, what is wrong and the audio lost.
#include <gtest/gtest.h>

#include "lang_guard.hpp"
#include "orvisk/audio_check.hpp"

namespace ac = orvisk::audio_check;
namespace area = sacd_core::audio::area;
namespace what = sacd_core::audio::area::what;
using area::DamagePlace;
using sacd_core::timecode::TimeCode;

namespace {

// Splits a frame count at 75 frames a second, 4500 a minute. Frame 4650 becomes 1 minute, 2
// seconds, 0 frames. Minutes must fit in 8 bits, so the frame has to stay below 1152000.
TimeCode tc(std::uint32_t frame) {
  return TimeCode{static_cast<std::uint8_t>(frame / 4500), static_cast<std::uint8_t>(frame / 75 % 60),
                  static_cast<std::uint8_t>(frame % 75)};
}

// Track 1 from frame 0 for a minute, a two-second pause, track 2 for a minute.
ac::TrackContext two_tracks() {
  // Track 1 covers frames 0 to 4499, the pause 4500 to 4649 and track 2 4650 to 9149, so the play
  // time of 9150 ends exactly with track 2. The rows below choose their frames around these
  // borders.
  ac::TrackContext c;
  c.starts = {tc(0), tc(4650)};
  c.durations = {tc(4500), tc(4500)};
  c.total_play = 9150;
  return c;
}

// In a place the end comes before the start: end sector, end frame, what is wrong, start sector,
// start frame. The end sector is exclusive, so 1004 and 1000 read as sectors 1000-1003. Both ends
// may be empty when the damage has no known end.
struct Row {
  const char* name;
  ac::TrackContext ctx;
  DamagePlace place;
  std::string en, ru;
};

// Each language guard lives in its own block, so the English one is gone before the Russian one is
// made. The area name is passed in already translated, because damage_line puts it into the
// sentence as given.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    {
      app_test::Lang en("en");
      EXPECT_EQ(ac::damage_line("Stereo area", r.ctx, r.place), r.en) << r.name;
    }
    {
      app_test::Lang ru("ru");
      EXPECT_EQ(ac::damage_line("Стереообласть", r.ctx, r.place), r.ru) << r.name;
    }
  }
}

}  // namespace

// A time is given relative to its track: frame 4700 is 50 frames into track 2 and reads 0:00.
// Inside a pause it counts down to the next track: frame 4500 is 150 frames before 4650 and reads
// -0:02, and 4560 reads -0:01. Seconds are cut, not rounded, so frame 4400 reads 0:58.
TEST(AudioCheckLines, DamageLines) {
  ac::TrackContext first_track;
  // One track of two minutes and no total play time set, which the last row needs: with an open
  // end there is then nothing to subtract from, and the sentence leaves out the loss.
  first_track.starts = {tc(0)};
  first_track.durations = {tc(9000)};
  ac::TrackContext unusable = two_tracks();
  // A duration of FF FF FF is no valid time, so the tracks cannot place the damage. The line then
  // names only the area and its sectors, but still tells the loss.
  unusable.durations[1] = TimeCode{0xFF, 0xFF, 0xFF};
  ac::TrackContext uneven = two_tracks();
  // Two starts with one duration cannot be paired, so this list is also set aside and times count
  // from the start of the area.
  uneven.durations.pop_back();
  ac::TrackContext no_tracks;
  // With no tracks at all, the play time still gives the loss up to an open end: 9150 - 9000 = 150
  // frames, or 2.0 s.
  no_tracks.total_play = 9150;
  ac::TrackContext offset = two_tracks();
  // The offset is added to the printed track number only: tracks 1 and 2 become 5 and 6, while the
  // times stay the same.
  offset.track_offset = 4;

  // The loss is the end frame minus the start frame: 4700 - 4400 = 300 frames, or 4.0 s. An open
  // end uses the play time, 9150 - 4700 = 4450 frames or 59.3 s, but a stretch with an end sector
  // and no end frame tells no loss. When both times would read alike, frames are added: 6225 and
  // 6240 become 1:23.00 and 1:23.15. A jump names the frame before the gap, so a gap from 150 to
  // 151 reads from 0:01 to 0:02, while at frame 0 it stays at 0:00.
  check_rows({
      {"zero sectors inside one track", first_track, {1004, 6375, what::Zero{2}, 1000, 6225},
       "Stereo area, track 1, 1:23 to 1:25 (sectors 1000-1003): 2 empty sectors in a row (all zeros), 2.0 s of "
       "audio lost.",
       "Стереообласть, трек 1, с 1:23 по 1:25 (сектора 1000-1003): 2 пустых сектора подряд (одни нули), "
       "потеряно 2,0 с звука."},
      {"both times alike get their frames", first_track, {1004, 6240, what::Zero{2}, 1000, 6225},
       "Stereo area, track 1, 1:23.00 to 1:23.15 (sectors 1000-1003): 2 empty sectors in a row (all zeros), 0.2 s "
       "of audio lost.",
       "Стереообласть, трек 1, с 1:23.00 по 1:23.15 (сектора 1000-1003): 2 пустых сектора подряд (одни нули), "
       "потеряно 0,2 с звука."},
      {"a one-sector place", first_track, {1001, 78, what::Zero{1}, 1000, 75},
       "Stereo area, track 1, 0:01.00 to 0:01.03 (sector 1000): 1 empty sector (all zeros), 0.1 s of audio lost.",
       "Стереообласть, трек 1, с 0:01.00 по 0:01.03 (сектор 1000): 1 пустой сектор (одни нули), потеряно 0,1 с "
       "звука."},
      {"a jump at frame 0", two_tracks(), {600, 75, what::Jump{}, 600, 0},
       "Stereo area, track 1, 0:00 to 0:01 (sector 600): 75 audio frames missing: the time jumps from 0:00 to "
       "0:01, 1.0 s of audio lost.",
       "Стереообласть, трек 1, с 0:00 по 0:01 (сектор 600): пропущено 75 кадров звука: время скачет с 0:00 на "
       "0:01, потеряно 1,0 с звука."},
      {"a jump of one frame", two_tracks(), {700, 151, what::Jump{}, 700, 150},
       "Stereo area, track 1, 0:02.00 to 0:02.01 (sector 700): 1 audio frame missing: the time jumps from 0:01 to "
       "0:02, 0.1 s of audio lost.",
       "Стереообласть, трек 1, с 0:02.00 по 0:02.01 (сектор 700): пропущен 1 кадр звука: время скачет с 0:01 на "
       "0:02, потеряно 0,1 с звука."},
      {"the pause before a track", two_tracks(), {800, 4600, what::BadHeader{3}, 797, 4550},
       "Stereo area, the pause before track 2 (sectors 797-799): 3 sectors with a damaged header, 0.7 s of audio "
       "lost.",
       "Стереообласть, пауза перед треком 2 (сектора 797-799): 3 сектора с повреждённым заголовком, потеряно 0,7 "
       "с звука."},
      {"across two tracks", two_tracks(), {900, 4700, what::BadHeader{1}, 899, 4400},
       "Stereo area, from track 1 (0:58) to track 2 (0:00) (sector 899): 1 sector with a damaged header, 4.0 s of "
       "audio lost.",
       "Стереообласть, с трека 1 (0:58) по трек 2 (0:00) (сектор 899): 1 сектор с повреждённым заголовком, "
       "потеряно 4,0 с звука."},
      {"from a pause into its track", two_tracks(), {905, 4800, what::Zero{5}, 900, 4500},
       "Stereo area, from the pause before track 2 (-0:02) to track 2 (0:02) (sectors 900-904): 5 empty sectors "
       "in a row (all zeros), 4.0 s of audio lost.",
       "Стереообласть, с паузы перед треком 2 (-0:02) по трек 2 (0:02) (сектора 900-904): 5 пустых секторов "
       "подряд (одни нули), потеряно 4,0 с звука."},
      {"from a track into the next pause", two_tracks(), {905, 4560, what::Zero{5}, 900, 4400},
       "Stereo area, from track 1 (0:58) to the pause before track 2 (-0:01) (sectors 900-904): 5 empty sectors "
       "in a row (all zeros), 2.1 s of audio lost.",
       "Стереообласть, с трека 1 (0:58) по паузу перед треком 2 (-0:01) (сектора 900-904): 5 пустых секторов "
       "подряд (одни нули), потеряно 2,1 с звука."},
      {"the image ends", two_tracks(), {std::nullopt, std::nullopt, what::Truncated{}, 990, 4700},
       "Stereo area, from track 2 (0:00) to the end of the area (sectors from 990): the image ends: no audio from "
       "0:00 to the end of the area, 59.3 s of audio lost.",
       "Стереообласть, с трека 2 (0:00) до конца области (сектора с 990): образ кончается: звука нет с 0:00 до "
       "конца области, потеряно 59,3 с звука."},
      {"a stretch clipped at the cut", two_tracks(), {995, std::nullopt, what::Zero{5}, 990, 4700},
       "Stereo area, from track 2 (0:00) (sectors 990-994): 5 empty sectors in a row (all zeros).",
       "Стереообласть, с трека 2 (0:00) (сектора 990-994): 5 пустых секторов подряд (одни нули)."},
      {"time going back", two_tracks(), {650, 750, what::Back{900}, 650, 750},
       "Stereo area, track 1, 0:10 (sector 650): the time goes back: from 0:12 to 0:10.",
       "Стереообласть, трек 1, 0:10 (сектор 650): время идёт назад: с 0:12 на 0:10."},
      {"time repeating", two_tracks(), {650, 750, what::Back{750}, 650, 750},
       "Stereo area, track 1, 0:10 (sector 650): the time goes back: from 0:10.00 to 0:10.00.",
       "Стереообласть, трек 1, 0:10 (сектор 650): время идёт назад: с 0:10.00 на 0:10.00."},
      {"time going back in a pause", two_tracks(), {651, 4500, what::Back{4560}, 651, 4500},
       "Stereo area, the pause before track 2, -0:02 (sector 651): the time goes back: from -0:01 to -0:02.",
       "Стереообласть, пауза перед треком 2, -0:02 (сектор 651): время идёт назад: с -0:01 на -0:02."},
      {"a track offset renumbers the tracks", offset, {900, 4700, what::BadHeader{1}, 899, 4400},
       "Stereo area, from track 5 (0:58) to track 6 (0:00) (sector 899): 1 sector with a damaged header, 4.0 s of "
       "audio lost.",
       "Стереообласть, с трека 5 (0:58) по трек 6 (0:00) (сектор 899): 1 сектор с повреждённым заголовком, "
       "потеряно 4,0 с звука."},
      {"FF FF FF in the track list", unusable, {905, 4800, what::Zero{5}, 900, 4500},
       "Stereo area (sectors 900-904): 5 empty sectors in a row (all zeros), 4.0 s of audio lost.",
       "Стереообласть (сектора 900-904): 5 пустых секторов подряд (одни нули), потеряно 4,0 с звука."},
      {"starts and durations of different counts", uneven, {1000, 6000, what::Jump{}, 1000, 5000},
       "Stereo area (sector 1000): 1000 audio frames missing: the time jumps from 1:06 to 1:20, 13.3 s of audio "
       "lost.",
       "Стереообласть (сектор 1000): пропущено 1000 кадров звука: время скачет с 1:06 на 1:20, потеряно 13,3 с "
       "звука."},
      {"no tracks: times from the area's start", no_tracks, {std::nullopt, std::nullopt, what::Truncated{}, 990, 9000},
       "Stereo area (sectors from 990): the image ends: no audio from 2:00 to the end of the area, 2.0 s of audio "
       "lost.",
       "Стереообласть (сектора с 990): образ кончается: звука нет с 2:00 до конца области, потеряно 2,0 с "
       "звука."},
      {"an open end without a play time loses nothing told", first_track,
       {std::nullopt, std::nullopt, what::BadHeader{2}, 990, 100},
       "Stereo area, from track 1 (0:01) to the end of the area (sectors from 990): 2 sectors with a damaged "
       "header.",
       "Стереообласть, с трека 1 (0:01) до конца области (сектора с 990): 2 сектора с повреждённым заголовком."},
  });
}

// A failed read is kept apart from damage, so that a passing trouble with reading is not reported
// as a fault of the disc.
TEST(AudioCheckLines, UnreadablePlaceHasNoDamageLine) {
  app_test::Lang en("en");
  const DamagePlace p{std::nullopt, std::nullopt, what::Unreadable{}, 4096, 0};
  // The empty result tells the caller that there is no damage sentence for this place;
  // unreadable_line supplies the text instead, and takes no tracks because it names only the area
  // and the sectors.
  EXPECT_EQ(ac::damage_line("Stereo area", two_tracks(), p), std::nullopt);
  EXPECT_EQ(ac::unreadable_line("Stereo area", p),
            "Stereo area (sectors from 4096): the audio could not be read at that moment; this says nothing about "
            "the disc.");
  // This guard is made while the English one is still alive, and the later one must take effect.
  // They are destroyed in reverse order at the end of the test.
  app_test::Lang ru("ru");
  EXPECT_EQ(ac::unreadable_line("Стереообласть", p),
            "Стереообласть (сектора с 4096): звук не удалось прочитать в этот момент; это ничего не говорит о самом "
            "диске.");
}

TEST(AudioCheckLines, SecondsAndClock) {
  struct Row {
    std::uint32_t lost;
    const char *en, *ru;
  };
  // The loss is given in frames and rounded to the nearest tenth: 11 frames are 0.147 s and give
  // 0.1, 12 are 0.16 s and give 0.2. A loss that would round to 0.0, such as 1 or 3 frames, is
  // still told as 0.1. Russian text uses a decimal comma.
  for (const Row& r : std::vector<Row>{{1, "0.1", "0,1"},
                                       {3, "0.1", "0,1"},
                                       {4, "0.1", "0,1"},
                                       {11, "0.1", "0,1"},
                                       {12, "0.2", "0,2"},
                                       {75, "1.0", "1,0"},
                                       {112, "1.5", "1,5"},
                                       {4500, "60.0", "60,0"}}) {
    {
      app_test::Lang en("en");
      EXPECT_EQ(ac::seconds_text(r.lost), r.en) << r.lost;
    }
    app_test::Lang ru("ru");
    EXPECT_EQ(ac::seconds_text(r.lost), r.ru) << r.lost;
  }
  struct Clock {
    std::uint32_t frame;
    const char *plain, *frames;
  };
  // Seconds are cut, so 74 frames still read 0:00, and the frame part always has two digits.
  // Minutes are not carried into hours: 4500 * 75 frames read 75:00.
  for (const Clock& c : std::vector<Clock>{{0, "0:00", "0:00.00"},
                                           {6240, "1:23", "1:23.15"},
                                           {74, "0:00", "0:00.74"},
                                           {4500 * 75, "75:00", "75:00.00"}}) {
    EXPECT_EQ(ac::clock(c.frame, false), c.plain);
    EXPECT_EQ(ac::clock(c.frame, true), c.frames);
  }
}

TEST(AudioCheckLines, MutedLines) {
  using sacd_core::audio::muted::Finding;
  // The track index counts from 0 and the channel from 1. With a track offset of 2, index 1 prints
  // as 1 + 2 + 1 = track 4, while channel 3 stays 3. The 75 is a frame within the track and reads
  // 0:01.
  const Finding changes{Finding::Kind::Changes, 1, 3, 75, 0};
  const Finding byte0f{Finding::Kind::NotSilence, 0, 5, 0, 0x0F};
  {
    app_test::Lang en("en");
    EXPECT_EQ(ac::muted_line("Multichannel area", 2, changes),
              "Multichannel area, track 4: channel 3 is marked empty, but it does not hold the specification's "
              "silence: the channel's bytes change from 0:01 into the track.");
    EXPECT_EQ(ac::muted_line("Multichannel area", 0, byte0f),
              "Multichannel area, track 1: channel 5 is marked empty, but instead of the specification's silence it "
              "holds the byte 0x0F: that byte does not have four ones and four zeros.");
  }
  app_test::Lang ru("ru");
  EXPECT_EQ(ac::muted_line("Многоканальная область", 2, changes),
            "Многоканальная область, трек 4: канал 3 отмечен как пустой, но в нём не тишина по спецификации: байты "
            "канала меняются начиная с 0:01 от начала трека.");
  EXPECT_EQ(ac::muted_line("Многоканальная область", 0, byte0f),
            "Многоканальная область, трек 1: канал 5 отмечен как пустой, но вместо тишины по спецификации в нём "
            "байт 0x0F: в этом байте не четыре единицы и четыре нуля.");
}

TEST(AudioCheckLines, SeekIndexLines) {
  using sacd_core::reflow::SeekIndexCount;
  // Each entry holds an area number counted from 1, the wrong places and the places in total. Only
  // the first and third give a line: the second has no wrong place, area 0 matches no name, area 4
  // has an empty name and area 5 lies past the end of the names.
  const std::vector<SeekIndexCount> counts = {
      {1, 3, 40}, {2, 0, 40}, {3, 1, 1}, {0, 5, 9}, {4, 2, 9}, {5, 2, 9}};
  const std::vector<std::optional<std::string>> names = {"Stereo area", "Multichannel area", "Multichannel area",
                                                         std::nullopt};
  app_test::Lang en("en");
  // The lines keep the order of the counts, and a total of 1 takes the singular "place".
  EXPECT_EQ(ac::seek_index_lines(counts, names),
            (std::vector<std::string>{
                "Stereo area: the seek table points to the wrong place in 3 of 40 places. The sound is intact and "
                "can be extracted; seeking at these places may not work correctly.",
                "Multichannel area: the seek table points to the wrong place in 1 of 1 place. The sound is intact "
                "and can be extracted; seeking at these places may not work correctly."}));
  app_test::Lang ru("ru");
  const std::vector<std::optional<std::string>> ru_names = {"Стереообласть"};
  // Only the first count is passed, to match the single Russian name. The Russian noun has to
  // agree with the 3 wrong places, not with the total of 40.
  EXPECT_EQ(ac::seek_index_lines(std::span(counts).first(1), ru_names),
            std::vector<std::string>{"Стереообласть: таблица перехода указывает не туда в 3 местах из 40. Звук цел и "
                                     "может быть извлечён; перемотка в этих местах может работать неправильно."});
}

// The ids must match whole and with the same case.
TEST(AudioCheckLines, AudioCheckIds) {
  for (const char* id : {"dst.frame_info_structure", "frame_info.n_sectors_matches_span",
                         "frame_info.time_code_increases_contiguously", "frame_info.ch_bits_match_n_channels",
                         "frame_info.time_code_fields_in_range", "audio.dst_coded_iff_frame_format",
                         "audio.plain_dsd_14_sector_format", "audio.plain_dsd_16_sector_format"}) {
    EXPECT_TRUE(ac::is_audio_check(id)) << id;
  }
  // These near misses catch a looser comparison: a known id with something added, a bare prefix,
  // an empty id, an id from another group and one that differs in a capital letter.
  for (const char* id : {"dst.frame_info_structure.extra", "audio.plain_dsd", "frame_info", "", "area_toc.signature",
                         "Audio.dst_coded_iff_frame_format"}) {
    EXPECT_FALSE(ac::is_audio_check(id)) << id;
  }
}
