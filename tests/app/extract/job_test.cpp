#include "orvisk/extract_job.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "../lang_guard.hpp"

namespace job_test {

namespace fs = std::filesystem;
namespace job = orvisk::extract_job;
using Kind = job::ExtractTick::Kind;

// The settings of the run come from a folder of the test's own (so the
// built-in name masks apply), restored afterwards.
class JobSettingsHome {
 public:
  explicit JobSettingsHome(const fs::path& dir) {
    if (const char* old = std::getenv("APPDATA")) saved_ = old;
    ::setenv("APPDATA", dir.c_str(), 1);
  }
  ~JobSettingsHome() {
    if (saved_) {
      ::setenv("APPDATA", saved_->c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
  }
  JobSettingsHome(const JobSettingsHome&) = delete;
  JobSettingsHome& operator=(const JobSettingsHome&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Every regular file below `dir`, as paths relative to it.
std::vector<std::string> job_files_below(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).string());
  }
  std::ranges::sort(out);
  return out;
}

struct JobRun {
  std::vector<job::ExtractTick> ticks;
  std::expected<job::ExtractSummary, job::ExtractFailure> result = job::ExtractSummary{};
};

class ExtractJob : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk-extract-job"};
  JobSettingsHome home{dir / "config"};
  app_test::Lang lang{"en"};

  // A stereo disc of plain DSD with three tracks of 30, 20 and 25 frames.
  fs::path stereo_disc() {
    const fs::path iso = dir / "concert.iso";
    kit::write(kit::signal_disc(2, 2, {30, 20, 25}), iso);
    return iso;
  }

  JobRun run(const job::ExtractRequest& r, const std::function<bool(const JobRun&)>& stop) {
    JobRun out;
    std::chrono::steady_clock::time_point now{};
    out.result = job::run_extract(
        r, [&] { return stop(out); }, [&](const job::ExtractTick& t) { out.ticks.push_back(t); },
        [&] {
          now += std::chrono::milliseconds(250);
          return now;
        });
    return out;
  }

  job::ExtractRequest request(const fs::path& iso, std::string format) {
    job::ExtractRequest r;
    r.iso_path = iso.string();
    r.format = std::move(format);
    r.area = "all";
    r.out_dir = (dir / "out").string();
    return r;
  }
};

TEST_F(ExtractJob, SummaryJsonAndEachTrackReachesItsTotal) {
  const JobRun got = run(request(stereo_disc(), "dsf"), [](const JobRun&) { return false; });
  ASSERT_TRUE(got.result) << got.result.error().sentence();
  const fs::path folder = dir / "out" / "(2024)" / "Stereo [DSF]";
  const job::Json want = job::Json::parse(R"({"areas":[{"area":"stereo","files":3,"folder":")" + folder.string() +
                                          R"(","frames":75,"skippedTracks":[],"pauseSoundTracks":[]}],"total":3,)"
                                          R"("elapsedSecs":0.25,"frames":75,"verified":false})");
  EXPECT_EQ(got.result->to_json().dump(), want.dump());
  EXPECT_EQ(job_files_below(dir / "out").size(), 3u);

  // Per track: started first, then frame ticks up to exactly its total.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> last_of_track;
  ASSERT_FALSE(got.ticks.empty());
  EXPECT_EQ(got.ticks.front().kind, Kind::Restart);
  for (const auto& t : got.ticks) {
    if (t.kind == Kind::TrackStarted) {
      EXPECT_EQ(t.payload.dump().find("\"area\":\"stereo\""), 1u);  // keys in alphabetical order
      last_of_track.emplace_back(0, 0);
    } else if (t.kind == Kind::Frames) {
      ASSERT_FALSE(last_of_track.empty()) << "a frame tick before any track started";
      last_of_track.back() = {t.payload["framesDone"], t.payload["framesTotal"]};
      EXPECT_EQ(t.payload["phase"], "deinterleave");
    }
  }
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> ends{{30, 30}, {20, 20}, {25, 25}};
  EXPECT_EQ(last_of_track, ends);
}

// Each way of stopping leaves no file under a final name that is not
// complete, no temporary file, and a sentence naming what was kept.
TEST_F(ExtractJob, CancelBeforeTheFirstFrameLeavesNothing) {
  const JobRun got = run(request(stereo_disc(), "dsf"), [](const JobRun&) { return true; });
  ASSERT_FALSE(got.result);
  EXPECT_TRUE(got.result.error().completed.empty());
  EXPECT_EQ(got.result.error().sentence(), "extraction cancelled. No complete file was kept.");
  EXPECT_EQ(job_files_below(dir / "out"), std::vector<std::string>{});
}

TEST_F(ExtractJob, CancelDuringTheFirstReadOfAnEditedMaster) {
  // The whole area is read before the file is begun: progress must flow
  // and a cancel must end it there.
  bool reading_reported = false;
  const JobRun got = run(request(stereo_disc(), "edit-master"), [&](const JobRun& r) {
    for (const auto& t : r.ticks) {
      if (t.kind == Kind::Frames) reading_reported = true;
    }
    return reading_reported;
  });
  EXPECT_TRUE(reading_reported);
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().message, "extraction cancelled");
  EXPECT_TRUE(got.result.error().completed.empty());
  EXPECT_EQ(job_files_below(dir / "out"), std::vector<std::string>{});
}

TEST_F(ExtractJob, CancelMidTrackKeepsAndNamesTheFinishedTracks) {
  const JobRun got = run(request(stereo_disc(), "dsf"), [](const JobRun& r) {
    const auto& t = r.ticks.back();
    return t.kind == Kind::Frames && t.payload["track"] == 2 && t.payload["framesDone"] >= 5;
  });
  ASSERT_FALSE(got.result);
  const fs::path kept = dir / "out" / "(2024)" / "Stereo [DSF]" / "01.dsf";
  EXPECT_EQ(got.result.error().completed, std::vector<std::string>{kept.string()});
  EXPECT_EQ(got.result.error().sentence(), "extraction cancelled. 1 complete file was kept: " + kept.string() + ".");
  EXPECT_EQ(job_files_below(dir / "out"), std::vector<std::string>{fs::relative(kept, dir / "out").string()});
}

// The album folder replaced by a link between tracks 1 and 2: the run
// stops, nothing reaches the link's target, and the sentence names no kept
// file by a path that now leads elsewhere.
TEST_F(ExtractJob, AFolderReplacedMidRunIsSaidAndNoPathOfItIsNamed) {
  const fs::path album = dir / "out" / "(2024)";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere / "Stereo [DSF]");
  const job::ExtractRequest r = request(stereo_disc(), "dsf");
  JobRun got;
  std::chrono::steady_clock::time_point now{};
  got.result = job::run_extract(
      r, [] { return false; },
      [&](const job::ExtractTick& t) {
        if (t.kind == Kind::TrackStarted && t.payload["track"] == 2) {
          fs::rename(album, dir / "out" / "moved");
          fs::create_directory_symlink(elsewhere, album);
        }
        got.ticks.push_back(t);
      },
      [&] { return now += std::chrono::milliseconds(250); });
  ASSERT_FALSE(got.result);
  EXPECT_TRUE(got.result.error().completed.empty());
  EXPECT_EQ(got.result.error().sentence(),
            (album / "Stereo [DSF]").string() +
                " no longer leads to the folder this extraction made - it or a folder above it was moved or replaced "
                "while the files were being written. The extraction stopped and wrote nothing anywhere else; the "
                "files finished so far stay in the folder it made, wherever that is now.");
  EXPECT_EQ(job_files_below(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(job_files_below(dir / "out" / "moved"), std::vector<std::string>{"Stereo [DSF]/01.dsf"});
}

// Refusals come before anything is written, in the order of the checks.
TEST_F(ExtractJob, RefusalsWriteNothing) {
  const fs::path iso = stereo_disc();
  struct Case {
    std::string format, area, tracks;
    std::optional<std::string> compression;
    std::string want;
  };
  const Case cases[] = {
      {"dsf", "all", "", "Max", "invalid compression profile: Max"},
      {"flac", "all", "", std::nullopt, "unknown format: flac"},
      {"dsf", "both", "", std::nullopt, "unknown area: both - expected stereo, mch or all"},
      {"dsf", "mch", "", std::nullopt, "the disc has no requested area (mch)"},
      {"dsf", "all", "2,x", std::nullopt, "incorrect track number: \"x\""},
  };
  for (const Case& c : cases) {
    job::ExtractRequest r = request(iso, c.format);
    r.area = c.area;
    r.tracks = c.tracks;
    r.compression = c.compression;
    const JobRun got = run(r, [](const JobRun&) { return false; });
    ASSERT_FALSE(got.result) << c.want;
    EXPECT_EQ(got.result.error().sentence(), c.want);
    EXPECT_FALSE(fs::exists(dir / "out")) << c.want;
  }
}

// A file already there is refused before anything is written: the sentence
// says no more than the refusal, whether the check before the run finds it
// or the area's own check does (the file appeared after planning, as the
// area began, so its folder was never made).
TEST_F(ExtractJob, ARefusalBeforeAnyWriteSaysNothingOfKeptFiles) {
  const fs::path iso = stereo_disc();
  ASSERT_TRUE(run(request(iso, "dsf"), [](const JobRun&) { return false; }).result);
  const auto before = job_files_below(dir / "out");
  const JobRun again = run(request(iso, "dsf"), [](const JobRun&) { return false; });
  ASSERT_FALSE(again.result);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(again.result.error().sentence(), "file already exists: " + (dir / "out" / before.front()).string());
  EXPECT_EQ(job_files_below(dir / "out"), before);

  fs::remove_all(dir / "out");
  const fs::path late = dir / "out" / before.front();
  std::chrono::steady_clock::time_point now{};
  const auto got = job::run_extract(
      request(iso, "dsf"), [] { return false; },
      [&](const job::ExtractTick& t) {
        if (t.kind != Kind::Restart) return;
        fs::create_directories(late.parent_path());
        std::ofstream(late) << "there first";
      },
      [&] { return now += std::chrono::milliseconds(250); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().sentence(), "file already exists: " + late.string());
  EXPECT_EQ(job_files_below(dir / "out"), std::vector<std::string>{before.front()});
}

// The sink's ticks and what it keeps for the area's result; titles belong
// to area track numbers although the events number tracks disc-wide.
TEST(ExtractProgressSink, TicksTitlesAndTrackLists) {
  namespace ev = orvisk::sacd::trevane::extract::event;
  std::vector<job::ExtractTick> ticks;
  const auto keep = [&](const job::ExtractTick& t) { ticks.push_back(t); };
  job::ProgressSink sink("stereo", "decode", {"One", std::nullopt, "Three"}, 4, false, keep);
  for (const orvisk::sacd::trevane::extract::ExtractEvent& e :
       std::vector<orvisk::sacd::trevane::extract::ExtractEvent>{
           ev::TrackStarted{1, 5, 2}, ev::FramesDone{3, 10}, ev::FramesDone{10, 10}, ev::FileFinished{1},
           ev::TrackSkipped{6}, ev::TrackStarted{2, 7, 2}, ev::PauseHasSound{7}, ev::FramesDone{4, 8}}) {
    sink(e);
  }
  EXPECT_EQ(sink.frames(), 18u);
  EXPECT_EQ(sink.skipped(), std::vector<std::uint32_t>{6});
  EXPECT_EQ(sink.pause_sound(), std::vector<std::uint32_t>{7});
  EXPECT_EQ(sink.finished(), std::vector<std::uint64_t>{1});
  std::vector<Kind> kinds;
  for (const auto& t : ticks) kinds.push_back(t.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::TrackStarted, Kind::Frames, Kind::Frames, Kind::Skipped, Kind::TrackStarted,
                                      Kind::Frames}));
  EXPECT_EQ(ticks[0].payload.dump(),
            R"({"area":"stereo","framesDone":0,"framesTotal":0,"phase":"decode","position":1,"title":"One","track":5,"tracks":2})");
  EXPECT_EQ(ticks[3].payload.dump(), R"({"area":"stereo","phase":"decode","skippedTrack":6})");
  EXPECT_EQ(ticks[4].payload["title"], "Three");
  EXPECT_EQ(ticks[5].payload["framesDone"], 4);

  ticks.clear();
  job::ProgressSink master("mch", "copy", {"One"}, 0, true, keep);
  master(ev::TrackStarted{1, 1, 1});
  EXPECT_EQ(ticks.at(0).payload["title"], "");
}

}  // namespace job_test
