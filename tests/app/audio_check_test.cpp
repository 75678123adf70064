// The audio check over kit images: the exact lists it gives for damaged,
// cut, muted and unreadable audio, its progress and its cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kit/audio.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "lang_guard.hpp"
#include "orvisk/audio_check.hpp"

namespace ac = orvisk::audio_check;
using ac::AudioCheck;

namespace orvisk::audio_check {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// AudioCheck and not in the anonymous one below. Without it a failed comparison would dump raw
// bytes instead of the sentences.
inline void PrintTo(const AudioCheck& c, std::ostream* os) {
  *os << (c.cancelled ? "cancelled " : "") << (c.clean ? "clean" : "not clean");
  // The loop walks pointers, so the four lists are printed in place without being copied; this
  // works because all four have the same type.
  for (const auto* list : {&c.lines, &c.unreadable, &c.notices, &c.seek_index}) {
    *os << "\n  [";
    for (const auto& l : *list) *os << "\n    " << l;
    *os << "]";
  }
}
}  // namespace orvisk::audio_check

namespace {

// Bytes in one sector. The layout counts in sectors while files, read callbacks and progress count
// in bytes, so the tests multiply or divide by S whenever they cross between the two.
constexpr std::uint64_t S = 2048;

const char* const kClean = "All the audio was read; no damaged places.";
const char* const kClosing = "When extracting separate tracks, these tracks are skipped.";
const char* const kAdvice =
    "These tracks can be extracted. A player may play sound in this channel although the disc marks the channel "
    "empty. The program cannot fix this, because it does not change the sound.";

// The progress callback for tests that want a full run: returning true lets the check continue,
// and returning false, as in StopAtFirstCallback, cancels it.
bool go_on(std::uint64_t, std::uint64_t) { return true; }

// A stereo DST area of two tracks of 75 frames.
kit::AudioSpec stereo_audio() {
  // Frames are numbered from 0 over the whole area and 75 make a second, so frame 100 is frame 25
  // of track 2, which the messages write as 0:00.25. Most expected places below come from this
  // sum.
  kit::AudioSpec a;
  a.frame_format = 0;
  a.frames = kit::dst_stand_in_frames(150);
  a.track_frames = {75, 75};
  return a;
}

// Builds the disc around the given audio. When `laid` is given it receives where each frame
// landed, as sectors counted from the start of the area's audio; add Checked::audio_start() to get
// sectors of the image.
kit::DiscSpec stereo_disc(const kit::AudioSpec& a, kit::LaidAudio* laid = nullptr) {
  kit::DiscSpec d;
  const kit::LaidAudio l = kit::put_audio(*d.stereo, a);
  if (laid) *laid = l;
  return d;
}

constexpr std::uint8_t kTmf3 = 0x20;  // Track_Flags: channel 3 empty

// A disc with one six-channel area of two tracks of `per_track` frames,
// track k's flags `flags[k]`.
kit::DiscSpec six_channel_disc(std::vector<kit::Bytes> frames, std::uint32_t per_track,
                               std::array<std::uint8_t, 2> flags) {
  // The stereo area a DiscSpec starts with is dropped, so the six-channel area is the first in the
  // layout and audio_start() with its default index means this one. Callers pass twice `per_track`
  // frames, for instance 160 frames for 80.
  kit::DiscSpec d;
  d.stereo.reset();
  d.multichannel = kit::AreaSpec{};
  d.multichannel->area_config = 4;
  kit::AudioSpec a;
  a.frame_format = 0;
  a.channels = 6;
  a.frames = std::move(frames);
  a.track_frames = {per_track, per_track};
  kit::put_audio(*d.multichannel, a);
  d.multichannel->tracks[0].track_flags = flags[0];
  d.multichannel->tracks[1].track_flags = flags[1];
  return d;
}

// Writes an image on construction and checks it on demand. Members are initialised in the order
// they are declared: the directory gives the path, and the layout is the result of writing to that
// path, so reordering them would use a path that does not exist yet.
struct Checked {
  kit::TempDir dir{"audio-check"};
  std::filesystem::path path = dir / "disc.iso";
  kit::Layout layout;
  explicit Checked(const kit::DiscSpec& spec) : layout(kit::write(spec, path)) {}
  // A sector number within the image, not a byte offset. An area index that is not in the layout
  // throws, through at().
  std::uint64_t audio_start(std::size_t area = 0) const { return layout.areas.at(area).audio_start; }
  AudioCheck check(const char* lang = "en", const ac::Progress& p = go_on) const {
    // The guard is a local object, so the language holds for this check and the sentences come out
    // in `lang`. Tests that call check_disc_audio or check_with directly set up their own guard.
    app_test::Lang l(lang);
    auto got = ac::check_audio(path, p);
    // EXPECT and not ASSERT, because ASSERT can only return from a void function. The streamed
    // error() is evaluated only when the expectation fails, which is exactly when there is an
    // error to read; the test then goes on with an empty result.
    EXPECT_TRUE(got.has_value()) << got.error();
    return got.value_or(AudioCheck{});
  }
};

AudioCheck with_lines(std::vector<std::string> lines, std::vector<std::string> unreadable = {},
                      std::vector<std::string> notices = {}, std::vector<std::string> seek = {}) {
  // Builds the expected result for comparison as a whole, so a list left out here is asserted to
  // be empty. `cancelled` and `seek_counts` keep their defaults, and a test that expects something
  // else there sets it afterwards.
  AudioCheck c;
  // Clean means that the one line is the all-read sentence, in either language, and nothing was
  // unreadable. Notices and seek lines do not take it away. It is worked out before the moves
  // below, since `lines` is empty of use after them, and the size test guards lines[0].
  c.clean = lines.size() == 1 && unreadable.empty() &&
            (lines[0] == kClean || lines[0] == "Весь звук прочитан, повреждённых мест нет.");
  c.lines = std::move(lines);
  c.unreadable = std::move(unreadable);
  c.notices = std::move(notices);
  c.seek_index = std::move(seek);
  return c;
}

// Both ends are included, so a run ending just before sector `resume` is written with resume - 1.
std::string range(std::uint64_t a, std::uint64_t b) { return std::to_string(a) + "-" + std::to_string(b); }

}  // namespace

TEST(AudioCheck, CleanStereoAndSixChannelDisc) {
  kit::DiscSpec d;
  kit::AudioSpec a = stereo_audio();
  kit::put_audio(*d.stereo, a);
  d.multichannel = kit::AreaSpec{};
  d.multichannel->area_config = 4;
  kit::AudioSpec m;
  m.frame_format = 0;
  m.channels = 6;
  // The callback gives the byte for a frame index and a position within the frame. A constant 0x69
  // is the silence that the flag on track 2 promises for channel 3, so the flag set below must
  // lead to no notice.
  m.frames = kit::six_channel_frames(20, [](std::size_t, std::size_t) { return std::uint8_t{0x69}; });
  m.track_frames = {10, 10};
  kit::put_audio(*d.multichannel, m);
  d.multichannel->tracks[1].track_flags = kTmf3;
  const Checked r(d);
  // Two areas were read, yet one sentence stands for the whole disc.
  EXPECT_EQ(r.check(), with_lines({kClean}));
  EXPECT_EQ(r.check("ru"), with_lines({"Весь звук прочитан, повреждённых мест нет."}));
}

TEST(AudioCheck, DamagedStereoArea) {
  struct Row {
    // The expected lines are a function because the sector numbers in them are known only after
    // the image has been laid out and written; the loop at the end calls it with both results.
    const char* name;
    kit::AudioSpec audio;
    // The expected lines, given the area's first audio sector and the laid audio.
    std::function<std::vector<std::string>(std::uint64_t, const kit::LaidAudio&)> lines;
  };
  std::vector<Row> rows;
  {
    kit::AudioSpec a = stereo_audio();
    // Three zero sectors are laid directly before frame 100, so they end at the sector before the
    // one where that frame starts.
    a.zero_sectors = {{100, 3}};
    rows.push_back({"three zero sectors in track 2", a, [](std::uint64_t s, const kit::LaidAudio& l) {
                      // Frame 99 is still open when the zeros begin and is lost with them: 99 - 75
                      // = 24 gives 0:00.24, and reading resumes at frame 100, 0:00.25. One frame
                      // is about 0.013 s, which the line shows as 0.1 s.
                      const std::uint64_t resume = s + l.frames[100].sector;
                      return std::vector<std::string>{
                          "Stereo area, track 2, 0:00.24 to 0:00.25 (sectors " + range(resume - 3, resume - 1) +
                              "): 3 empty sectors in a row (all zeros), 0.1 s of audio lost.",
                          kClosing};
                    }});
  }
  {
    kit::AudioSpec a = stereo_audio();
    std::vector<std::uint32_t> numbers;
    // Gives the codes 0 to 100, then 100 again, then 101 to 148, so frames 100 and 101 carry the
    // same time.
    for (std::uint32_t i = 0; i < 150; ++i) numbers.push_back(i <= 100 ? i : i - 1);
    for (std::uint32_t n : numbers) {
      // Splits a frame number into seconds and frames: 100 becomes second 1, frame 25.
      a.time_codes.push_back(kit::TimeCode{0, static_cast<std::uint8_t>(n / 75), static_cast<std::uint8_t>(n % 75)});
    }
    rows.push_back({"a repeated time code", a, [](std::uint64_t s, const kit::LaidAudio& l) {
                      // An equal code counts as going back, because each frame must be later than
                      // the one before. The sector is that of frame 101, the second holder of the
                      // code. No audio is lost, so neither a loss nor the closing sentence is
                      // expected.
                      return std::vector<std::string>{"Stereo area, track 2, 0:00 (sector " +
                                                      std::to_string(s + l.frames[101].sector) +
                                                      "): the time goes back: from 0:00.25 to 0:00.25."};
                    }});
  }
  {
    kit::AudioSpec a = stereo_audio();
    // A single track of 150 frames whose codes start at 75 instead of 0. The gap lies before the
    // first frame, so the line names the first audio sector, and 75 missing frames make 1.0 s.
    a.track_frames = {150};
    a.first_frame = 75;
    rows.push_back({"a first frame at 0:01:00", a, [](std::uint64_t s, const kit::LaidAudio&) {
                      return std::vector<std::string>{
                          "Stereo area, track 1, 0:00 to 0:01 (sector " + std::to_string(s) +
                          "): 75 audio frames missing: the time jumps from 0:00 to 0:01, 1.0 s of audio lost."};
                    }});
  }
  {
    kit::AudioSpec a = stereo_audio();
    // The damaged header is in sector 20, counted from the start of the audio. Frame 40 is made to
    // begin on a fresh sector.
    a.defects = {{kit::AudioDefect::Kind::ReservedBit, 20, 0}};
    a.push_to_next_sector = {40};
    rows.push_back({"a reserved header bit", a, [](std::uint64_t s, const kit::LaidAudio& l) {
                      // The frame open in sector 20 is lost up to the next
                      // frame that starts in a clean sector.
                      std::size_t open = 0;
                      while (l.frames[open + 1].sector < 20) ++open;
                      // Frames starting in sector 20 itself are passed over too, as its header
                      // cannot be relied on to find them; the first frame in a later sector is
                      // where the audio resumes.
                      std::size_t resume = open + 1;
                      while (l.frames[resume].sector <= 20) ++resume;
                      // The part after the point is a frame number padded to two digits, so frame
                      // 7 reads 0:00.07. These are frames of track 1, which starts at 0, so no
                      // offset is subtracted.
                      const std::string from = "0:00." + (open < 10 ? "0" + std::to_string(open) : std::to_string(open));
                      const std::string to =
                          "0:00." + (resume < 10 ? "0" + std::to_string(resume) : std::to_string(resume));
                      const std::uint64_t end = s + l.frames[resume].sector;
                      // When the next good frame starts in the very next sector, the loss covers
                      // one sector and the message uses the singular form; otherwise it gives a
                      // range up to the sector before that frame.
                      const std::string sectors = end == s + 21 ? "sector " + std::to_string(s + 20)
                                                                : "sectors " + range(s + 20, end - 1);
                      return std::vector<std::string>{"Stereo area, track 1, " + from + " to " + to + " (" + sectors +
                                                          "): 1 sector with a damaged header, 0.1 s of audio lost.",
                                                      kClosing};
                    }});
  }
  for (Row& row : rows) {
    // `laid` is filled while the disc is being built, before row.lines reads it. The row name in
    // the failure message tells which damage went wrong.
    kit::LaidAudio laid;
    const Checked r(stereo_disc(row.audio, &laid));
    EXPECT_EQ(r.check(), with_lines(row.lines(r.audio_start(), laid))) << row.name;
  }
}

TEST(AudioCheck, ZeroSectorsInRussian) {
  kit::AudioSpec a = stereo_audio();
  a.zero_sectors = {{100, 3}};
  kit::LaidAudio laid;
  const Checked r(stereo_disc(a, &laid));
  const std::uint64_t resume = r.audio_start() + laid.frames[100].sector;
  // The same damage as the first row of DamagedStereoArea. This pins what differs by language: the
  // decimal comma in 0,1 and the plural form that goes with 3.
  EXPECT_EQ(r.check("ru"), with_lines({"Стереообласть, трек 2, с 0:00.24 по 0:00.25 (сектора " +
                                           range(resume - 3, resume - 1) +
                                           "): 3 пустых сектора подряд (одни нули), потеряно 0,1 с звука.",
                                       "При извлечении отдельных треков эти треки пропускаются."}));
}

// The importer takes only whole images, so the disc is imported before the
// file is cut, as when an image shrinks while it is being checked.
TEST(AudioCheck, CutImage) {
  kit::AudioSpec a = stereo_audio();
  // Starting frame 60 on a fresh sector makes the cut fall between two frames, so frame 59 is
  // complete and nothing of frame 60 is left.
  a.push_to_next_sector = {60};
  kit::LaidAudio laid;
  const Checked r(stereo_disc(a, &laid));
  const auto disc = sacd_core::read::import_iso(r.path);
  ASSERT_TRUE(disc.has_value());
  // `cut` is both the first missing sector, as the message names it, and, times S, the new length
  // of the file in bytes.
  const std::uint64_t cut = r.audio_start() + laid.frames[60].sector;
  std::filesystem::resize_file(r.path, cut * S);
  app_test::Lang en("en");
  // Frame 59 is the last whole one: 91 of the 150 frames are gone.
  EXPECT_EQ(ac::check_disc_audio(*disc, go_on),
            with_lines({"Stereo area, from track 1 (0:00) to the end of the area (sectors from " + std::to_string(cut) +
                            "): the image ends: no audio from 0:00 to the end of the area, 1.2 s of audio lost.",
                        kClosing}));
}

// Discs the importer does not give (it refuses both as no SACD image), as a
// caller may still pass them.
TEST(AudioCheck, UntypedAreaTocAndNoAreas) {
  const Checked r(stereo_disc(stereo_audio()));
  const auto disc = sacd_core::read::import_iso(r.path);
  ASSERT_TRUE(disc.has_value());
  app_test::Lang en("en");
  {
    // Works on a copy, so that `disc` stays intact for the block below. The first entry of the
    // first table of contents becomes an untyped region over the same sector, given as byte offset
    // and length.
    sacd_core::read::Disc untyped = *disc;
    untyped.areas[0].toc_1.front() =
        sacd_core::read::OpaqueRegion{sacd_core::read::OpaqueKind::AreaToc, r.layout.areas[0].toc1 * S, S};
    // The area is skipped with a reason and named by its number. No damage line appears, and the
    // result is not clean because nothing was read.
    EXPECT_EQ(ac::check_disc_audio(untyped, go_on),
              with_lines({}, {"Area 1: the audio was not checked - the area's table of contents cannot be read."}));
  }
  {
    sacd_core::read::Disc none = *disc;
    none.areas.clear();
    // A disc without areas is still a result with one unreadable entry, not an error, unlike the
    // two cases in MissingFileAndNoImage.
    EXPECT_EQ(ac::check_disc_audio(none, go_on),
              with_lines({}, {"This SACD image is damaged - it has no readable stereo or multichannel audio area."}));
  }
}

TEST(AudioCheck, MissingFileAndNoImage) {
  kit::TempDir dir("audio-check");
  app_test::Lang en("en");
  const auto text = dir / "notes.txt";
  // The temporary stream is destroyed at the end of this statement, which closes the file and
  // writes its text out before the check opens it.
  std::ofstream(text) << "not a disc";
  // Both failures come back as the error of the expected, with no AudioCheck at all, and the two
  // sentences keep a wrong kind of file apart from a missing one.
  EXPECT_EQ(ac::check_audio(text, go_on), std::unexpected(std::string("file not recognised as a SACD image")));
  EXPECT_EQ(ac::check_audio(dir / "gone.iso", go_on),
            std::unexpected(std::string("The file could not be found - it may have been moved or deleted.")));
}

TEST(AudioCheck, MutedChannels) {
  using Frames = std::vector<kit::Bytes>;
  // The inner lambda captures `b` by value, because it is used after the outer call, and with it
  // the parameter, is gone.
  auto constant = [](std::uint8_t b) { return [b](std::size_t, std::size_t) { return b; }; };
  struct Row {
    const char* name;
    Frames frames;  // 2 tracks of 80 frames
    std::array<std::uint8_t, 2> flags;
    std::vector<std::string> notices;
    std::vector<std::string> unreadable;
  };
  Frames changes_from_75 = kit::six_channel_frames(160, [](std::size_t k, std::size_t i) {
    // `k` counts frames over the whole area. Track 2 starts at 80, so 80 + 75 is its frame 75,
    // exactly one second in, and the notice says 0:01. From there the byte follows `i` and is no
    // longer constant.
    return k >= 80 + 75 ? static_cast<std::uint8_t>(i) : std::uint8_t{0x69};
  });
  Frames undecodable = kit::six_channel_frames(160, constant(0x69));
  // Frames 100 and 101 lie in track 2, which marks channel 3 empty, so they are needed and
  // counted: 2 frames, not 3, since the one in track 1 is not looked at.
  undecodable[100] = kit::Bytes{0x80, 1, 2, 3};
  undecodable[101] = kit::Bytes{0x80, 1, 2, 3};
  undecodable[10] = kit::Bytes{0x80, 1, 2, 3};  // in track 1, which marks nothing: never decoded
  // Silence is judged by the byte: 0x69 is 0110 1001, four ones and four zeros, while 0x00 has no
  // ones and is reported even though it never changes.
  const std::vector<Row> rows = {
      {"silence 0x69", kit::six_channel_frames(160, constant(0x69)), {0, kTmf3}, {}, {}},
      {"0x00 throughout", kit::six_channel_frames(160, constant(0x00)), {0, kTmf3},
       {"Multichannel area, track 2: channel 3 is marked empty, but instead of the specification's silence it holds "
        "the byte 0x00: that byte does not have four ones and four zeros.",
        kAdvice},
       {}},
      {"bytes changing from frame 75", changes_from_75, {0, kTmf3},
       {"Multichannel area, track 2: channel 3 is marked empty, but it does not hold the specification's silence: "
        "the channel's bytes change from 0:01 into the track.",
        kAdvice},
       {}},
      {"undecodable frames", undecodable, {0, kTmf3}, {},
       {"Multichannel area: 2 frames in tracks that mark channels empty could not be read or decoded, so those "
        "channels were checked only in part."}},
  };
  for (const Row& row : rows) {
    const Checked r(six_channel_disc(row.frames, 80, row.flags));
    // Frames left unexamined leave the audio not wholly read.
    EXPECT_EQ(r.check(), with_lines(row.unreadable.empty() ? std::vector<std::string>{kClean}
                                                           : std::vector<std::string>{},
                                    row.unreadable, row.notices))
        << row.name;
  }
}

// Track 2 marks channel 3 empty, but its first frames still carry track 1's
// sound there: a version 2.00 disc allows it, a version 1.30 disc does not.
TEST(AudioCheck, BoundaryRuleByVersion) {
  const auto frames = kit::six_channel_frames(160, [](std::size_t k, std::size_t i) {
    // Track 2 starts at frame 80, so its frames 80, 81 and 82 still carry changing bytes and
    // silence begins with its fourth frame.
    return k < 83 ? static_cast<std::uint8_t>(i) : std::uint8_t{0x69};
  });
  struct Row {
    std::uint8_t major, minor;
    std::vector<std::string> notices;
  };
  for (const Row& row : std::vector<Row>{
           {2, 0, {}},
           {1, 30,
            {"Multichannel area, track 2: channel 3 is marked empty, but it does not hold the specification's "
             "silence: the channel's bytes change from 0:00 into the track.",
             kAdvice}}}) {
    kit::DiscSpec d = six_channel_disc(frames, 80, {0, kTmf3});
    // The version has to be set before Checked writes the image. The frames are identical in both
    // rows, so the differing notices can come only from the version.
    kit::set_version(d, row.major, row.minor);
    const Checked r(d);
    // The bytes change from the first frame of the track, hence 0:00 in the notice. The cast makes
    // the version print as a number, since a std::uint8_t would be streamed as a character.
    EXPECT_EQ(r.check(), with_lines({kClean}, {}, row.notices)) << int(row.major);
  }
}

// Frames past a track's window (the track list says it is shorter than its
// frames) are never examined: undecodable ones there cost nothing.
TEST(AudioCheck, FramesOutsideWindowsAreNotExamined) {
  auto frames = kit::six_channel_frames(160, [](std::size_t, std::size_t) { return std::uint8_t{0x69}; });
  // Frames 150 to 159 are the last ten of track 2, and the shortened duration of 70 frames ends
  // its window at 80 + 70 = 150. The first undecodable frame is therefore the first one outside.
  for (std::size_t k = 150; k < 160; ++k) frames[k] = kit::Bytes{0x80, 1, 2, 3};
  // Both tracks mark channel 3 empty, so a frame examined past the window would show up as an
  // unreadable entry.
  kit::DiscSpec d = six_channel_disc(frames, 80, {kTmf3, kTmf3});
  d.multichannel->tracks[1].duration = kit::TimeCode{0, 0, 70};
  const Checked r(d);
  EXPECT_EQ(r.check(), with_lines({kClean}));
}

// The scale is the audio read, each area once, though the read feeds the
// damage scan and the muted-channel scan together: "Read 1 of 1 GB" at the
// end, never "2 of 2" for an image of one.
TEST(AudioCheck, ProgressCountsTheAudioReadOnce) {
  const auto frames = kit::six_channel_frames(160, [](std::size_t, std::size_t) { return std::uint8_t{0x69}; });
  // The second round adds the seek table comparison, one more scan over the same audio, which must
  // not add to the total or to the amount done.
  for (const bool seek_table : {false, true}) {
    SCOPED_TRACE(seek_table ? "with a seek table" : "without a seek table");
    kit::DiscSpec d = six_channel_disc(frames, 80, {0, kTmf3});
    if (seek_table) {
      // Listing Acc in the block order is what puts the Access_List, the seek table, on the disc.
      d.multichannel->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                               kit::BlockItem::TrackText};
    }
    const Checked r(d);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const AudioCheck got = r.check("en", [&](std::uint64_t done, std::uint64_t total) {
      calls.emplace_back(done, total);
      return true;
    });
    EXPECT_EQ(got, with_lines({kClean}));
    const std::uint64_t area = std::uint64_t{r.layout.areas[0].audio_sectors} * S;
    // With fewer than three calls the checks for order and for a value in between would say
    // little.
    ASSERT_GE(calls.size(), 3U);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // The total is the area's audio in bytes and must be the same in the first call as in the
      // last. The amount done may repeat but never fall, and it ends exactly at the total.
      EXPECT_EQ(calls[i].second, area) << i;
      if (i > 0) {
        EXPECT_GE(calls[i].first, calls[i - 1].first) << i;
      }
    }
    EXPECT_EQ(calls.back().first, area);
    // The scans report where they have come to, not all at the end.
    EXPECT_TRUE(std::ranges::any_of(calls, [&](const auto& c) { return c.first > 0 && c.first < area; }));
  }
}

// One reader feeds every scan: an area whose tracks mark a channel empty and
// whose seek table is compared is read once, chunk by chunk, with the same
// findings as the check of the file.
TEST(AudioCheck, EveryChunkIsReadOnceForAllTheScans) {
  kit::DiscSpec d;
  d.stereo.reset();
  d.multichannel = kit::AreaSpec{};
  d.multichannel->area_config = 4;
  d.multichannel->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                           kit::BlockItem::TrackText};
  kit::AudioSpec a;
  a.frame_format = 0;
  a.channels = 6;
  // Three chunks of frames (14 sectors each), channel 3 holding 0x00 from
  // frame 350 on: a finding in the last chunk.
  a.frames = kit::six_channel_frames(400, [](std::size_t k, std::size_t) {
    // Frame 350 is frame 150 of track 2, the track that marks channel 3 empty, so the byte changes
    // two seconds into it.
    return k < 350 ? std::uint8_t{0x69} : std::uint8_t{0x00};
  });
  a.track_frames = {200, 200};
  kit::put_audio(*d.multichannel, a);
  d.multichannel->tracks[1].track_flags = kTmf3;
  const Checked r(d);
  // The check of the file gives the reference. The two notices are the finding and the advice
  // after it; asserting them first keeps the later comparison from passing on two empty results.
  const AudioCheck want = r.check();
  ASSERT_EQ(want.notices.size(), 2U) << testing::PrintToString(want);

  app_test::Lang en("en");
  auto disc = sacd_core::read::import_iso(r.path);
  ASSERT_TRUE(disc.has_value());
  const std::string image = kit::read_file(r.path);
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  const sacd_core::audio::area::ReadFn read =
      [&](std::uint64_t offset, std::size_t len)
      -> std::expected<std::vector<std::uint8_t>, sacd_core::audio::area::AudioError> {
    // Logs each request, then serves it from the copy in memory, so the order and size of the
    // reads can be examined afterwards.
    reads.emplace_back(offset, len);
    return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(offset),
                                     image.begin() + static_cast<std::ptrdiff_t>(offset + len));
  };
  EXPECT_EQ(ac::detail::check_with(*disc, read, image.size(), go_on, 3), want);
  const std::uint64_t start = r.audio_start() * S;
  const std::uint64_t len = std::uint64_t{r.layout.areas[0].audio_sectors} * S;
  // With a single chunk the loop below could not tell one pass from several, so the test insists
  // on more audio than that.
  ASSERT_GT(len, sacd_core::audio::area::kChunkSectors * S) << "the area fits one chunk";
  // Each read must begin where the previous one ended. A chunk read twice, skipped or taken out of
  // order breaks the chain, and the final comparison catches a pass that stops short or runs past
  // the audio.
  std::uint64_t at = start;
  for (const auto& [offset, n] : reads) {
    EXPECT_EQ(offset, at);
    at = offset + n;
  }
  EXPECT_EQ(at, start + len);
}

TEST(AudioCheck, StopAtFirstCallback) {
  kit::AudioSpec a = stereo_audio();
  a.zero_sectors = {{100, 3}};
  const Checked r(stereo_disc(a));
  std::size_t calls = 0;
  // Damage is on the disc, yet the expected result holds no findings: a cancelled check returns
  // only the flag.
  AudioCheck want;
  want.cancelled = true;
  EXPECT_EQ(r.check("en",
                    [&](std::uint64_t, std::uint64_t) {
                      ++calls;
                      return false;
                    }),
            want);
  // After the first false the callback must not be called again.
  EXPECT_EQ(calls, 1U);
}

// A read that fails at the second chunk (whatever its size): one unreadable
// line at its first sector, and nothing read after it.
TEST(AudioCheck, ReadFailingAtChunk) {
  kit::AudioSpec a;
  a.frame_format = 0;
  // Enough audio for more than one chunk, without relying on the chunk size; the assertions on
  // `failing` confirm it.
  a.frames = kit::dst_stand_in_frames(2300, 1900);
  const Checked r(stereo_disc(a));
  app_test::Lang en("en");
  auto disc = sacd_core::read::import_iso(r.path);
  ASSERT_TRUE(disc.has_value());
  std::ifstream in(r.path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::uint64_t failing = 0;
  std::vector<std::uint64_t> offsets;
  const sacd_core::audio::area::ReadFn read =
      [&](std::uint64_t offset, std::size_t len)
      -> std::expected<std::vector<std::uint8_t>, sacd_core::audio::area::AudioError> {
    // The offset is recorded before the failure, so the failing read is in the list as well.
    offsets.push_back(offset);
    if (offsets.size() == 2) {
      failing = offset;
      return std::unexpected(sacd_core::audio::area::AudioError::Truncated{len * 8, 0});
    }
    return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(offset),
                                     image.begin() + static_cast<std::ptrdiff_t>(offset + len));
  };
  const AudioCheck got = ac::detail::check_with(*disc, read, image.size(), go_on, 1);
  // `failing` stays 0 if there was no second read, and this assertion then stops the test.
  ASSERT_GT(failing, r.audio_start() * S);
  ASSERT_LT(failing, image.size()) << "the audio spans more than one chunk";
  // The byte offset is divided by S to give the sector in the message. The first chunk was good,
  // but the audio was not read in full, so there is no all-read sentence.
  EXPECT_EQ(got, with_lines({}, {"Stereo area (sectors from " + std::to_string(failing / S) +
                                 "): the audio could not be read at that moment; this says nothing about the disc."}));
  // Exactly two reads: the first chunk and the failing one, with no retry and no attempt at the
  // rest.
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{r.audio_start() * S, failing}));
}

// Every entry of the Access_List one sector on: the seek line, and the
// audio itself clean.
TEST(AudioCheck, ShiftedAccessList) {
  kit::DiscSpec d;
  d.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                     kit::BlockItem::TrackText};
  kit::AudioSpec a;
  a.frame_format = 0;
  a.frames = kit::dst_stand_in_frames(60, 1000);
  // One frame to a sector: the kit's evenly spread entries then fall on
  // frame starts.
  for (std::size_t k = 1; k < 60; ++k) a.push_to_next_sector.push_back(k);
  kit::put_audio(*d.stereo, a);
  const Checked r(d);
  // Shows that the table agrees with the audio before the shift, so the seek line further down is
  // caused by the shift alone.
  EXPECT_EQ(r.check(), with_lines({kClean}));

  // The list's place is the sector of the first table of contents plus the list's offset within
  // it, times S for bytes. The image is changed in place, so the next r.check() reads the shifted
  // table. `n` is the number of entries moved.
  const std::size_t n = kit::shift_access_list(r.path, (r.layout.areas[0].toc1 + r.layout.areas[0].block.acc) * S, 1);
  // With no entries moved the comparison below would have nothing to find.
  ASSERT_GT(n, 0U);
  const std::string total = std::to_string(n);
  AudioCheck want = with_lines({kClean}, {}, {},
                                {"Stereo area: the seek table points to the wrong place in " + total + " of " + total +
                                 " places. The sound is intact and can be extracted; seeking at these places may not "
                                 "work correctly."});
  // The same count, for the catalogue's verdict on the table.
  want.seek_counts = {{1, n, n}};
  EXPECT_EQ(r.check(), want);
}

// The seek tables compared over audio the frames cannot be found in: damage
// there is said by its damage lines alone, while a comparison that fails on
// undamaged audio is said to be missing.
TEST(AudioCheck, SeekComparisonThatFails) {
  kit::DiscSpec d;
  d.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                     kit::BlockItem::TrackText};
  kit::AudioSpec a = stereo_audio();
  a.zero_sectors = {{100, 3}};
  const kit::LaidAudio laid = kit::put_audio(*d.stereo, a);
  const Checked r(d);
  const std::uint64_t resume = r.audio_start() + laid.frames[100].sector;
  // The expected seek and unreadable lists are empty, which asserts that the failed comparison
  // adds nothing to the two damage lines.
  EXPECT_EQ(r.check(), with_lines({"Stereo area, track 2, 0:00.24 to 0:00.25 (sectors " + range(resume - 3, resume - 1) +
                                       "): 3 empty sectors in a row (all zeros), 0.1 s of audio lost.",
                                   kClosing}));

  // Undamaged audio behind a table of contents the comparison cannot use.
  kit::DiscSpec whole;
  whole.stereo->order = d.stereo->order;
  kit::put_audio(*whole.stereo, stereo_audio());
  const Checked w(whole);
  auto disc = sacd_core::read::import_iso(w.path);
  ASSERT_TRUE(disc.has_value());
  // The change is made in the imported disc and not in the file, so the audio itself stays whole
  // and the comparison fails for lack of a usable table of contents.
  disc->areas[0].toc_1.front() =
      sacd_core::read::OpaqueRegion{sacd_core::read::OpaqueKind::AreaToc, w.layout.areas[0].toc1 * S, S};
  app_test::Lang en("en");
  const auto got = ac::check_disc_audio(*disc, go_on);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->lines.empty());
  // Must hold before the elements are indexed: one entry for the audio that was not checked and
  // one for the comparison that was not made.
  ASSERT_EQ(got->unreadable.size(), 2U) << testing::PrintToString(*got);
  EXPECT_EQ(got->unreadable[0], "Area 1: the audio was not checked - the area's table of contents cannot be read.");
  // Just the start is pinned, as the text after the colon gives the cause.
  EXPECT_TRUE(got->unreadable[1].starts_with("The seek tables could not be compared with the audio: "))
      << got->unreadable[1];
  EXPECT_FALSE(got->clean);
}
