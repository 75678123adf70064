#include "orvisk/sacd/trevane/extract/area.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <regex>
#include <fstream>
#include <iterator>
#include <set>

#include "kit/audio.hpp"
#include "kit/dsd.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "../lang_guard.hpp"
#include "orvisk/sacd/trevane/extract/encode.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/io/write.hpp"
#include "spy_handle.hpp"

namespace area_test {

namespace ex = orvisk::sacd::trevane::extract;
namespace fs = std::filesystem;
using ex::ExtractFormat;
using app_test::Lang;


using kit::signal_frames;

kit::DiscSpec disc(std::uint8_t frame_format, std::uint8_t channels, std::vector<std::uint32_t> track_frames) {
  return kit::signal_disc(frame_format, channels, std::move(track_frames));
}

// Frames first .. first + count - 1 of the signal, byte-interleaved.
std::string interleaved_signal(std::uint8_t channels, std::size_t first, std::size_t count) {
  kit::DsdSignal signal(channels);
  std::string out;
  for (std::size_t i = 0; i < first + count; ++i) {
    const auto planes = signal.next_planar();
    if (i < first) continue;
    for (std::size_t k = 0; k < 4704; ++k) {
      for (std::size_t c = 0; c < channels; ++c) out.push_back(static_cast<char>(planes[c][k]));
    }
  }
  return out;
}

// The body of a DSDIFF file's "DSD " sound chunk, found by walking the
// chunks inside the FRM8 form.
std::string dff_sound(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (std::size_t at = 16; at + 12 <= bytes.size();) {
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 8; ++i) size = size << 8 | static_cast<std::uint8_t>(bytes[at + 4 + i]);
    if (bytes.compare(at, 4, "DSD ") == 0) return bytes.substr(at + 12, static_cast<std::size_t>(size));
    at += 12 + static_cast<std::size_t>(size) + static_cast<std::size_t>(size & 1);
  }
  return {};
}

struct Outcome {
  std::vector<ex::ExtractEvent> events;
  std::expected<std::uint64_t, ex::ExtractFailure> result = 0;
};

struct Fixture {
  kit::TempDir dir{"orvisk-extract"};
  sacd_core::read::Disc disc;
  std::optional<sacd_core::fs::ByteSource> source;
  explicit Fixture(const kit::DiscSpec& spec) {
    kit::write(spec, dir / "concert.iso");
    disc = *sacd_core::read::import_iso(dir / "concert.iso");
    source.emplace(*sacd_core::fs::ByteSource::open(dir / "concert.iso"));
  }
  ex::AreaExtractRequest request(ExtractFormat format) const {
    ex::AreaExtractRequest r;
    r.format = format;
    r.folder = dir / "out";
    r.titles = {"One", "Two", "Three"};
    r.level = 3;
    return r;
  }
  Outcome run(const ex::AreaExtractRequest& r, const ex::CancelFn& cancel = [] { return false; }) const {
    Outcome out;
    out.result = ex::extract_area(disc, *source, r, cancel, [&](const ex::ExtractEvent& e) { out.events.push_back(e); });
    return out;
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "out", ec)) names.insert(e.path().filename().string());
    return names;
  }
};

// The image's bytes, for a byte source that watches its reads.
std::vector<std::uint8_t> image_bytes(const Fixture& f) {
  const std::string bytes = kit::read_file(f.dir / "concert.iso");
  return {bytes.begin(), bytes.end()};
}

class LangEn : public testing::Test {
 protected:
  Lang lang{"en"};
};

using ExtractArea = LangEn;


// Every format from a plain-DSD area and from a DST area gives the files the
// names promise, in the codec ffprobe expects, with the track's own sound.
TEST_F(ExtractArea, EveryFormatOfPlainAndDstAreas) {
  struct Row {
    std::uint8_t frame_format;
    std::uint8_t channels;
  };
  for (const Row row : {Row{2, 2}, Row{0, 2}, Row{0, 6}}) {
    SCOPED_TRACE(testing::Message() << "frame format " << int{row.frame_format} << ", " << int{row.channels} << " ch");
    const Fixture f(disc(row.frame_format, row.channels, {6, 5, 4}));
    for (ExtractFormat format : {ExtractFormat::Dsf, ExtractFormat::DffDsd, ExtractFormat::DffDst}) {
      ex::AreaExtractRequest r = f.request(format);
      r.folder = f.dir / ("out" + std::to_string(static_cast<int>(format)));
      const Outcome run = f.run(r);
      ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
      EXPECT_EQ(*run.result, 3u);
      const std::string ext = format == ExtractFormat::Dsf ? ".dsf" : ".dff";
      for (const char* name : {"01 - One", "02 - Two", "03 - Three"}) {
        EXPECT_TRUE(fs::exists(r.folder / (name + ext))) << name;
      }
      const fs::path two = r.folder / ("02 - Two" + ext);
      const kit::CommandResult probe = kit::run_command(
          "ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 " + kit::shell_quote(two.string()));
      const std::string codec = format == ExtractFormat::Dsf ? "dsd_lsbf_planar" : format == ExtractFormat::DffDsd ? "dsd_msbf" : "dst";
      EXPECT_EQ(probe.output, codec + ",352800," + std::to_string(row.channels) + "\n");
      // The sound of a DSDIFF file with plain DSD is the track's frames
      // byte-interleaved, whether they were stored plain or decoded.
      if (format == ExtractFormat::DffDsd) {
        EXPECT_TRUE(dff_sound(two) == interleaved_signal(row.channels, 6, 5));
      }
    }
    // Encoded from a plain area, the DST sound decodes to the same sound as
    // the plain DSD file of the same track. (The kit's DST areas carry plain
    // frames in DST framing, copied as they are.)
    if (row.frame_format == 2) {
      kit::CommandResult plain_run, dst_run;
      const std::string plain_pcm = kit::ffmpeg_f32(f.dir / "out1" / "02 - Two.dff", f.dir / "plain.f32", plain_run);
      const std::string dst_pcm = kit::ffmpeg_f32(f.dir / "out2" / "02 - Two.dff", f.dir / "dst.f32", dst_run);
      ASSERT_EQ(plain_run.exit_code, 0) << plain_run.output;
      ASSERT_EQ(dst_run.exit_code, 0) << dst_run.output;
      EXPECT_FALSE(plain_pcm.empty());
      EXPECT_TRUE(plain_pcm == dst_pcm);
    }

    for (ExtractFormat format : {ExtractFormat::EditMaster, ExtractFormat::EditMasterDst}) {
      ex::AreaExtractRequest r = f.request(format);
      r.folder = f.dir / ("em" + std::to_string(static_cast<int>(format)));
      const Outcome run = f.run(r);
      ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
      EXPECT_EQ(*run.result, 1u);
      EXPECT_TRUE(fs::exists(r.folder / "Edit Master.dff"));
      std::ifstream in(r.folder / "Edit Master.dff", std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(bytes.find("SACD-EM concert-" + std::to_string(row.channels) + "ch"), std::string::npos);
      // A plain area's own coding: every frame of the area, byte-interleaved.
      if (row.frame_format == 2 && format == ExtractFormat::EditMaster) {
        EXPECT_TRUE(dff_sound(r.folder / "Edit Master.dff") == interleaved_signal(row.channels, 0, 15));
      }
    }
  }
}

TEST_F(ExtractArea, EventsOfATrackFileRun) {
  kit::DiscSpec spec = disc(2, 2, {3, 2, 2});
  spec.stereo->track_offset = 5;
  const Fixture f(spec);
  ex::AreaExtractRequest r = f.request(ExtractFormat::DffDsd);
  r.selection = std::vector<std::uint32_t>{1, 3};
  const Outcome run = f.run(r);
  ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
  using namespace ex::event;
  const std::vector<ex::ExtractEvent> want = {
      TrackStarted{1, 6, 2}, FramesDone{0, 3}, FramesDone{1, 3}, FramesDone{2, 3}, FramesDone{3, 3}, FileFinished{1},
      TrackStarted{2, 8, 2}, FramesDone{0, 2}, FramesDone{1, 2}, FramesDone{2, 2}, FileFinished{3}};
  EXPECT_EQ(run.events, want);
  EXPECT_EQ(f.files(), (std::set<std::string>{"06 - One.dff", "08 - Three.dff"}));
}

// Refusals come before anything is written; the folder, when it was made,
// stays empty.
TEST_F(ExtractArea, RefusalsCreateNothing) {
  struct Row {
    const char* name;
    std::function<void(kit::DiscSpec&)> disc;
    std::function<void(ex::AreaExtractRequest&)> request;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"no area", {}, [](auto& r) { r.area_index = 2; }, "no area with index 2"},
      {"format 1", [](auto& d) { d.stereo->area_flags = 1; }, {},
       "unsupported Frame_Format 1 (expected 0 = DST or 2/3 = Plain DSD)"},
      {"format 4", [](auto& d) { d.stereo->area_flags = 4; }, {},
       "unsupported Frame_Format 4 (expected 0 = DST or 2/3 = Plain DSD)"},
      {"format 15", [](auto& d) { d.stereo->area_flags = 15; }, {},
       "unsupported Frame_Format 15 (expected 0 = DST or 2/3 = Plain DSD)"},
      {"plain 6 channels", [](auto& d) { d.stereo->channel_count = 6; }, {},
       "Plain DSD must be stereo, but channels: 6"},
      {"dsf with pause", {}, [](auto& r) { r.keep_pause = true; },
       "a pause can only be extracted into a .dff file: a .dsf file has nowhere to keep the mark where the pause "
       "ends and the music starts"},
      {"not in area", {}, [](auto& r) { r.selection = std::vector<std::uint32_t>{2, 4}; },
       "track 4 is not in the area (tracks in area: 3)"},
      {"empty selection", {}, [](auto& r) { r.selection = std::vector<std::uint32_t>{}; }, "no track selected"},
      {"same name", {}, [](auto& r) {
         r.masks.track_file = "%title%";
         r.titles = {"Allegro", "Adagio", "ALLEGRO"};
       },
       "tracks 1 and 3 would both be written as ALLEGRO.dsf - choose a file mask that tells them apart, such as "
       "one with %track%. Nothing was extracted."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec = disc(2, 2, {3, 2, 2});
    if (row.disc) row.disc(spec);
    const Fixture f(spec);
    ex::AreaExtractRequest r = f.request(ExtractFormat::Dsf);
    if (row.request) row.request(r);
    const Outcome run = f.run(r);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().text, row.want);
    EXPECT_TRUE(f.files().empty());
    EXPECT_TRUE(std::ranges::none_of(run.events, [](const auto& e) { return e.index() == 0; }));
  }
}

TEST_F(ExtractArea, AnExistingFileRefusesUnlessOverwriteIsSet) {
  const Fixture f(disc(2, 2, {3, 2, 2}));
  fs::create_directories(f.dir / "out");
  std::ofstream(f.dir / "out" / "02 - Two.dsf") << "old";
  ex::AreaExtractRequest r = f.request(ExtractFormat::Dsf);
  const Outcome refused = f.run(r);
  ASSERT_FALSE(refused.result.has_value());
  EXPECT_EQ(refused.result.error().text, "file already exists: " + (f.dir / "out" / "02 - Two.dsf").string());
  EXPECT_EQ(f.files(), std::set<std::string>{"02 - Two.dsf"});
  r.overwrite = true;
  const Outcome done = f.run(r);
  ASSERT_TRUE(done.result.has_value()) << done.result.error().text;
  EXPECT_GT(fs::file_size(f.dir / "out" / "02 - Two.dsf"), 100u);
}

// Every writer path: plain DSD (format 2) and DST (format 0) sources into
// each output format.
struct WriterPath {
  std::uint8_t frame_format;
  ExtractFormat format;
};
constexpr WriterPath kWriterPaths[] = {
    {2, ExtractFormat::Dsf},        {2, ExtractFormat::DffDsd},        {2, ExtractFormat::DffDst},
    {0, ExtractFormat::Dsf},        {0, ExtractFormat::DffDsd},        {0, ExtractFormat::DffDst},
    {2, ExtractFormat::EditMaster}, {2, ExtractFormat::EditMasterDst}, {0, ExtractFormat::EditMaster}};

// A cancel in the middle of a track, in every writer path, leaves the files
// finished before it and no temporary file.
TEST_F(ExtractArea, CancelLeavesNoPartialFile) {
  for (const WriterPath& row : kWriterPaths) {
    SCOPED_TRACE(testing::Message() << int{row.frame_format} << "/" << static_cast<int>(row.format));
    const Fixture f(disc(row.frame_format, 2, {3, 3, 2}));
    const bool em = !ex::is_per_track(row.format);
    std::size_t started = 0, frames_seen = 0;
    ex::AreaExtractRequest r = f.request(row.format);
    Outcome run;
    // Stop inside track 2, or inside the one Edited Master.
    run.result = ex::extract_area(
        f.disc, *f.source, r, [&] { return em ? frames_seen >= 2 : started >= 2 && frames_seen >= 1; },
        [&](const ex::ExtractEvent& e) {
          if (e.index() == 0) {
            ++started;
            frames_seen = 0;
          }
          if (e.index() == 1) ++frames_seen;
          run.events.push_back(e);
        });
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().text, "extraction cancelled");
    const std::set<std::string> want =
        em ? std::set<std::string>{} : std::set<std::string>{row.format == ExtractFormat::Dsf ? "01 - One.dsf" : "01 - One.dff"};
    EXPECT_EQ(f.files(), want);
  }
}

// A full disk in the middle of the second file, in every writer path: the
// first file stays, the failed one leaves nothing, and the error says why.
TEST_F(ExtractArea, NoSpaceLeftLeavesNoPartialFile) {
  namespace fault = sacd_core::io::fault;
  for (const WriterPath& row : kWriterPaths) {
    SCOPED_TRACE(testing::Message() << int{row.frame_format} << "/" << static_cast<int>(row.format));
    const Fixture f(disc(row.frame_format, 2, {3, 3, 2}));
    const bool em = !ex::is_per_track(row.format);
    ex::AreaExtractRequest r = f.request(row.format);
    Outcome run;
    std::size_t started = 0;
    std::optional<fault::Scoped> full;
    run.result = ex::extract_area(f.disc, *f.source, r, [] { return false; }, [&](const ex::ExtractEvent& e) {
      // The disk fills up once the file in question has begun.
      if (e.index() == 0 && ++started == (em ? 1u : 2u)) {
        full.emplace(fault::Plan{fault::Step::Write, ENOSPC, 100, 0, fault::Action::Fail, {}, true});
      }
    });
    full.reset();
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().text,
              std::string(em ? "" : "track 2: ") + "write failed: container write I/O error: No space left on device");
    const std::set<std::string> left =
        em ? std::set<std::string>{} : std::set<std::string>{row.format == ExtractFormat::Dsf ? "01 - One.dsf" : "01 - One.dff"};
    EXPECT_EQ(f.files(), left);
  }
}

// A link put in place of the album folder or the area folder while the run
// is held between tracks 1 and 2 (the progress callback runs on the run's
// thread just before track 2's file is made) leads nothing anywhere: track 1
// stays in the folder the run made, which went where it was moved, no file
// (not even a scratch or temporary one) reaches the link's target, and the
// run stops saying its path no longer leads to the files.
TEST_F(ExtractArea, ALinkSwappedInBetweenTracksLeadsNowhere) {
  for (const char* swapped : {"Album", "Album/Stereo"}) {
    for (const WriterPath& row : kWriterPaths) {
      if (!ex::is_per_track(row.format)) continue;
      SCOPED_TRACE(testing::Message() << swapped << " " << int{row.frame_format} << "/" << static_cast<int>(row.format));
      const Fixture f(disc(row.frame_format, 2, {3, 3, 2}));
      ex::AreaExtractRequest r = f.request(row.format);
      r.chosen_folder = f.dir / "chosen";
      r.folder = r.chosen_folder / "Album" / "Stereo";
      const fs::path elsewhere = f.dir / "elsewhere";
      fs::create_directories(elsewhere / "Stereo");
      const fs::path level = r.chosen_folder / swapped;
      const fs::path moved = level.parent_path() / (level.filename().string() + ".moved");
      std::size_t started = 0;
      Outcome run;
      run.result = ex::extract_area(f.disc, *f.source, r, [] { return false; }, [&](const ex::ExtractEvent& e) {
        if (e.index() == 0 && ++started == 2) {
          fs::rename(level, moved);
          fs::create_directory_symlink(level.filename() == "Album" ? elsewhere : elsewhere / "Stereo", level);
        }
        run.events.push_back(e);
      });
      ASSERT_EQ(started, 2u);
      ASSERT_FALSE(run.result.has_value());
      EXPECT_TRUE(run.result.error().folder_lost);
      EXPECT_EQ(run.result.error().text,
                r.folder.string() +
                    " no longer leads to the folder this extraction made - it or a folder above it was moved or "
                    "replaced while the files were being written. The extraction stopped and wrote nothing anywhere "
                    "else; the files finished so far stay in the folder it made, wherever that is now.");
      EXPECT_EQ(kit::list_names(elsewhere), std::vector<std::string>{"Stereo"});
      EXPECT_EQ(kit::list_names(elsewhere / "Stereo"), std::vector<std::string>{});
      const fs::path made = level.filename() == "Album" ? moved / "Stereo" : moved;
      const std::string ext = row.format == ExtractFormat::Dsf ? ".dsf" : ".dff";
      EXPECT_EQ(kit::list_names(made), std::vector<std::string>{"01 - One" + ext});
    }
  }
}

// An image cut short inside its audio: the reads that fail come back as a
// header that ran short, and nothing is written.
TEST_F(ExtractArea, AnImageCutShortInsideItsAudio) {
  Fixture f(disc(0, 2, {3, 3, 2}));
  const auto& audio = f.disc.areas[0].audio;
  fs::resize_file(f.dir / "concert.iso", audio.offset + 2048);
  f.source.emplace(*sacd_core::fs::ByteSource::open(f.dir / "concert.iso"));
  for (ExtractFormat format : {ExtractFormat::DffDst, ExtractFormat::EditMaster}) {
    const Outcome run = f.run(f.request(format));
    ASSERT_FALSE(run.result.has_value());
    // Track files: every track is lost, so none is left to extract alone.
    const char* opening = format == ExtractFormat::EditMaster ? "could not read this area's audio"
                                                               : "no file was written for this area";
    EXPECT_TRUE(run.result.error().text.starts_with(opening)) << run.result.error().text;
    // The failed read is reported as the whole sectors it asked for, none had.
    std::smatch m;
    const std::string& error = run.result.error().text;
    ASSERT_TRUE(std::regex_search(error, m, std::regex(R"(need (\d+) bits, have 0$)"))) << error;
    EXPECT_EQ(std::stoull(m[1].str()) % (2048 * 8), 0u) << error;
    EXPECT_TRUE(f.files().empty());
  }
}

// Extracting the first track of a long plain area reads no further than
// that track: the reassembly stops after its end (within its first read of
// the area). Plain DSD into DSF or DSDIFF is written from the bytes the
// reassembly read, so nothing else is read; a track encoded to DST reads
// its frames again, up to the track's last byte and never ahead.
TEST_F(ExtractArea, TrackOneAloneReadsOnlyToItsEnd) {
  using extract_test::SeenRead;
  kit::DiscSpec spec;
  kit::AudioSpec a;
  a.frame_format = 2;
  a.frames = signal_frames(2, 480, false);
  a.track_frames = {10, 460, 10};
  const kit::LaidAudio laid = kit::put_audio(*spec.stereo, a);
  Fixture f(spec);
  const auto& audio = f.disc.areas[0].audio;
  const std::uint64_t first_read = std::uint64_t{sacd_core::audio::area::kChunkSectors} * 2048;
  ASSERT_GT(audio.len, first_read + 100'000) << "the area must outlast the reassembly's first read";
  std::uint64_t track_end = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    for (const auto& [offset, len] : laid.frames[i].slices) track_end = std::max(track_end, audio.offset + offset + len);
  }
  const auto image = image_bytes(f);
  struct Row {
    ExtractFormat format;
    std::optional<std::vector<std::uint32_t>> selection;
  };
  const Row rows[] = {{ExtractFormat::Dsf, std::vector<std::uint32_t>{1}},
                      {ExtractFormat::DffDsd, std::vector<std::uint32_t>{1}},
                      {ExtractFormat::DffDst, std::vector<std::uint32_t>{1}},
                      {ExtractFormat::Dsf, std::nullopt}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.format) << (row.selection ? " track 1" : " all"));
    std::vector<SeenRead> reads;
    f.source.emplace(extract_test::spy_source(image, reads));
    ex::AreaExtractRequest r = f.request(row.format);
    r.selection = row.selection;
    r.folder = f.dir / ("out" + std::to_string(i));
    const Outcome run = f.run(r);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
    if (!row.selection) {
      // Every track: the whole area is read.
      EXPECT_EQ(extract_test::furthest(reads), audio.offset + audio.len);
      continue;
    }
    EXPECT_EQ(*run.result, 1u);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front(), (SeenRead{audio.offset, first_read}));
    EXPECT_TRUE(std::ranges::none_of(reads, [&](const SeenRead& s) { return s.offset == audio.offset + first_read; }))
        << "the reassembly read on past the track";
    std::vector<SeenRead> frame_reads(reads.begin() + 1, reads.end());
    if (row.format != ExtractFormat::DffDst) {
      EXPECT_TRUE(frame_reads.empty()) << "the area was read twice";
      continue;
    }
    ASSERT_FALSE(frame_reads.empty());
    EXPECT_EQ(extract_test::furthest(frame_reads), track_end);
  }
}

// A read of the image that fails while the area is reassembled counts as a
// header that ran short by every bit asked for: here the whole area, two
// sectors, in one read.
TEST_F(ExtractArea, AFailedReadOfTwoSectors) {
  kit::DiscSpec spec;
  kit::AudioSpec a;
  a.frame_format = 0;
  a.frames = kit::dst_stand_in_frames(2);
  a.track_frames = {1, 1};
  a.push_to_next_sector = {1};
  const kit::LaidAudio laid = kit::put_audio(*spec.stereo, a);
  ASSERT_EQ(laid.sectors, 2u);
  Fixture f(spec);
  const auto& audio = f.disc.areas[0].audio;
  ASSERT_EQ(audio.len, 4096u);
  const auto image = image_bytes(f);
  for (ExtractFormat format : {ExtractFormat::DffDst, ExtractFormat::EditMaster}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::vector<extract_test::SeenRead> reads;
    f.source.emplace(extract_test::spy_source(image, reads, audio.offset));
    const Outcome run = f.run(f.request(format));
    ASSERT_FALSE(run.result.has_value());
    // Per track every track is lost, so no intact one is left to extract.
    const std::string detail = "Detail: audio header read past end of sector: need 32768 bits, have 0";
    EXPECT_EQ(run.result.error().text,
              format == ExtractFormat::EditMaster
                  ? "could not read this area's audio - some tracks have blank or corrupt audio (a defect of the "
                    "rip). Extract the intact tracks individually instead; the corrupt ones cannot be extracted. " +
                        detail
                  : "no file was written for this area - every track asked for has blank or corrupt audio (a defect "
                    "of the rip), so none can be extracted. " +
                        detail);
    EXPECT_TRUE(f.files().empty());
  }
}

// Three plain tracks of eight frames; a frame of track 2 is damaged.
kit::DiscSpec track_two_damaged() {
  kit::DiscSpec spec;
  kit::AudioSpec a;
  a.frame_format = 0;
  a.frames = signal_frames(2, 24, true);
  a.track_frames = {8, 8, 8};
  const kit::LaidAudio probe = kit::lay_audio(a);
  a.defects = {{kit::AudioDefect::Kind::ReservedBit, probe.frames[11].sector, 0}};
  kit::put_audio(*spec.stereo, a);
  return spec;
}

// Track 2's audio is damaged: the other tracks are written and track 2 is
// named skipped when the area has been read past it; every selected track
// damaged, or an Edited Master of the area, is refused for damaged audio.
TEST_F(ExtractArea, DamagedTrackIsSkipped) {
  const Fixture f(track_two_damaged());
  const Outcome run = f.run(f.request(ExtractFormat::DffDst));
  ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
  EXPECT_EQ(*run.result, 2u);
  using namespace ex::event;
  std::vector<ex::ExtractEvent> per_track;
  for (const auto& e : run.events) {
    if (!std::holds_alternative<FramesDone>(e)) per_track.push_back(e);
  }
  EXPECT_EQ(per_track, (std::vector<ex::ExtractEvent>{TrackStarted{1, 1, 3}, FileFinished{1}, TrackStarted{2, 2, 3},
                                                      TrackSkipped{2}, TrackStarted{3, 3, 3}, FileFinished{3}}));
  EXPECT_EQ(f.files(), (std::set<std::string>{"01 - One.dff", "03 - Three.dff"}));

  ex::AreaExtractRequest only2 = f.request(ExtractFormat::DffDst);
  only2.selection = std::vector<std::uint32_t>{2};
  only2.folder = f.dir / "only2";
  const Outcome all_damaged = f.run(only2);
  ASSERT_FALSE(all_damaged.result.has_value());
  EXPECT_TRUE(all_damaged.result.error().text.starts_with(
      "no file was written for this area - every track asked for has blank or corrupt audio (a defect of the rip), so "
      "none can be extracted. Detail: "))
      << all_damaged.result.error().text;
  EXPECT_TRUE(all_damaged.result.error().damaged_audio);
  EXPECT_TRUE(fs::is_empty(only2.folder));

  ex::AreaExtractRequest em = f.request(ExtractFormat::EditMaster);
  em.folder = f.dir / "em";
  const Outcome refused = f.run(em);
  ASSERT_FALSE(refused.result.has_value());
  EXPECT_TRUE(refused.result.error().text.starts_with("could not read this area's audio")) << refused.result.error().text;
  EXPECT_TRUE(refused.result.error().damaged_audio);
}

// An area that writes no file takes away the folders it made for it, and
// only those: the chosen folder, a level that was there before and a level
// that holds something stay; a link in the way is never followed.
TEST_F(ExtractArea, AnAreaThatWritesNothingLeavesNoFolderItMade) {
  const Fixture f(track_two_damaged());
  const fs::path chosen = f.dir / "chosen";
  fs::create_directories(chosen / "Kept");
  fs::create_directories(f.dir / "elsewhere" / "Stereo");
  fs::create_directory_symlink(f.dir / "elsewhere", chosen / "Linked");
  struct Row {
    const char* name;
    fs::path folder;  // below the chosen folder
    fs::path gone;    // the outermost level that must be gone afterwards, or empty
    fs::path stays;   // a level that must still be there
  };
  const std::vector<Row> rows = {
      {"all made by the run", "Album/Stereo", "Album", chosen},
      {"album there before", "Kept/Stereo", "Kept/Stereo", chosen / "Kept"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ex::AreaExtractRequest r = f.request(ExtractFormat::DffDst);
    r.selection = std::vector<std::uint32_t>{2};
    r.chosen_folder = chosen;
    r.folder = chosen / row.folder;
    const Outcome run = f.run(r);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_TRUE(run.result.error().damaged_audio);
    EXPECT_FALSE(fs::exists(fs::symlink_status(chosen / row.gone))) << row.gone;
    EXPECT_TRUE(fs::is_directory(row.stays));
  }
  // A link in the way is refused before anything is made; what it leads to
  // is left alone.
  ex::AreaExtractRequest linked = f.request(ExtractFormat::DffDst);
  linked.selection = std::vector<std::uint32_t>{2};
  linked.chosen_folder = chosen;
  linked.folder = chosen / "Linked" / "Stereo";
  EXPECT_FALSE(f.run(linked).result.has_value());
  EXPECT_TRUE(fs::is_directory(f.dir / "elsewhere" / "Stereo"));
  EXPECT_TRUE(fs::is_symlink(chosen / "Linked"));

  // A level that holds something by the time the area ends stays.
  ex::AreaExtractRequest filled = f.request(ExtractFormat::DffDst);
  filled.chosen_folder = chosen;
  filled.folder = chosen / "Filled" / "Stereo";
  const Outcome wrote = f.run(filled);
  ASSERT_TRUE(wrote.result.has_value()) << wrote.result.error().text;
  EXPECT_EQ(*wrote.result, 2u);
  EXPECT_TRUE(fs::is_directory(filled.folder));
}

// A DST frame of track 2 that does not decode: track 1 is written, track 2
// fails with the decoder's error and leaves no temporary file, in both
// outputs that decode.
TEST_F(ExtractArea, AFrameThatDoesNotDecodeFailsItsTrack) {
  kit::DiscSpec spec;
  kit::AudioSpec a;
  a.frame_format = 0;
  a.frames = signal_frames(2, 24, true);
  a.frames[10].assign(600, 0xA5);
  a.frames[10][0] = 0x80;
  a.track_frames = {8, 8, 8};
  kit::put_audio(*spec.stereo, a);
  const Fixture f(spec);
  for (ExtractFormat format : {ExtractFormat::Dsf, ExtractFormat::DffDsd}) {
    SCOPED_TRACE(static_cast<int>(format));
    ex::AreaExtractRequest r = f.request(format);
    r.decode = ex::DecodeSettings{3, 4, ex::kMaxChunkSpan, {}};
    r.folder = f.dir / ("out" + std::to_string(static_cast<int>(format)));
    const Outcome run = f.run(r);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_TRUE(run.result.error().text.starts_with("track 2: write failed: container write I/O error: decode: "))
        << run.result.error().text;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(r.folder)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{format == ExtractFormat::Dsf ? "01 - One.dsf" : "01 - One.dff"});
  }
}

// An encoded frame that does not decode back to its plain frame fails the
// file with its number over the whole list; nothing is left behind.
TEST_F(ExtractArea, EncoderSelfCheckNamesTheFrame) {
  const Fixture f(disc(2, 2, {3, 4, 2}));
  for (std::uint64_t bad : {0u, 2u}) {
    static std::uint64_t g_bad;
    g_bad = bad;
    ex::set_encoded_frame_seam([](std::uint64_t frame, std::vector<std::uint8_t>& bytes) {
      if (frame == g_bad) bytes.back() ^= 0x01;
    });
    ex::AreaExtractRequest r = f.request(ExtractFormat::DffDst);
    r.selection = std::vector<std::uint32_t>{2};
    const Outcome run = f.run(r);
    ex::set_encoded_frame_seam(nullptr);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().text, "track 2: write failed: container write I/O error: lossless self-check failed at frame " +
                                      std::to_string(bad));
    EXPECT_TRUE(f.files().empty());
  }
}

TEST(ExtractDuplicates, CaseFoldedPathsCollide) {
  const fs::path d = "/x";
  EXPECT_TRUE(ex::refuse_duplicate_paths({{1, d / "a.dsf"}, {2, d / "b.dsf"}}).has_value());
  EXPECT_TRUE(ex::refuse_duplicate_paths({{1, d / "a.dsf"}, {2, "/y/a.dsf"}}).has_value());
  const Lang lang("en");
  const auto r = ex::refuse_duplicate_paths({{4, d / "Straße.dsf"}, {5, d / "b.dsf"}, {6, d / "STRASSE.dsf"},
                                             {7, d / "\xD0\x90\xD0\xB1.dsf"}, {8, d / "\xD0\xB0\xD0\x91.dsf"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "tracks 7 and 8 would both be written as \xD0\xB0\xD0\x91.dsf - choose a file mask that tells "
                       "them apart, such as one with %track%. Nothing was extracted.");
}

}  // namespace area_test
