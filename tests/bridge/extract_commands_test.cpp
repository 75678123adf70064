#include "orvisk_bridge/extract_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "support.hpp"

namespace extract_commands_test {

namespace fs = std::filesystem;
namespace commands = orvisk::bridge::commands;
using orvisk::bridge::ExtractProgressEvents;
using orvisk::extract_job::ExtractTick;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Runs with its own settings folder (the built-in masks) and in English.
class ExtractCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("APPDATA")) saved_ = old;
    ::setenv("APPDATA", (dir / "config").c_str(), 1);
    saved_lang_ = orvisk::i18n::ACTIVE.get();
    orvisk::i18n::ACTIVE.set("en");
    iso = dir / "concert.iso";
    kit::write(kit::signal_disc(2, 2, {30, 20}), iso);
  }
  void TearDown() override {
    orvisk::i18n::ACTIVE.set(saved_lang_);
    if (saved_) {
      ::setenv("APPDATA", saved_->c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
  }
  kit::TempDir dir{"orvisk-extract-commands"};
  fs::path iso;

 private:
  std::optional<std::string> saved_;
  std::string saved_lang_;
};

TEST_F(ExtractCommands, PreviewNamesTheFirstFileOrNothing) {
  const fs::path out = dir / "out";
  const auto got = commands::extract_preview(iso.string(), out.string(), "all", "dsdiff");
  ASSERT_TRUE(got.ok);
  const std::string folder = "(2024)/Stereo [DFF-DSD]";
  const json want{{"folder", folder},
                  {"file", "01.dff"},
                  {"fullPath", (out / folder / "01.dff").string()},
                  {"tooLong", ""}};
  EXPECT_EQ(json::parse(got.json), want);
  EXPECT_EQ(got.json.find("{\"folder\""), 0u);  // keys in the wire order

  const std::string empty = R"({"folder":"","file":"","fullPath":"","tooLong":""})";
  EXPECT_EQ(commands::extract_preview(iso.string(), out.string(), "mch", "dsf").json, empty);
  EXPECT_EQ(commands::extract_preview(iso.string(), out.string(), "all", "flac").json, empty);
  EXPECT_EQ(commands::extract_preview((dir / "missing.iso").string(), out.string(), "all", "dsf").json, empty);
  EXPECT_FALSE(fs::exists(out));
}

// Frame ticks 10 ms apart: one per 100 ms at most; a started track goes at
// once without delaying the next frame tick; the tick that finishes a track
// always goes; a new area starts the interval again.
TEST(ExtractProgressEvents, ThrottlesFrameTicksOnly) {
  std::chrono::steady_clock::time_point now{};
  std::vector<json> sent;
  ExtractProgressEvents events([&](std::string_view event, std::string_view payload) {
    EXPECT_EQ(event, "extract-progress");
    sent.push_back(json::parse(payload));
  }, [&] { return now; });
  const auto frames = [](std::uint64_t done, std::uint64_t total) {
    return ExtractTick{ExtractTick::Kind::Frames, {{"framesDone", done}, {"framesTotal", total}}};
  };
  struct Step {
    std::chrono::milliseconds at;
    ExtractTick tick;
    bool goes;
  };
  const Step steps[] = {
      {0ms, {ExtractTick::Kind::Restart, json::object()}, false},
      {10ms, {ExtractTick::Kind::TrackStarted, {{"track", 1}}}, true},
      {20ms, frames(1, 50), false},
      {99ms, frames(8, 50), false},
      {100ms, frames(9, 50), true},
      {110ms, {ExtractTick::Kind::TrackStarted, {{"track", 2}}}, true},
      {150ms, frames(2, 50), false},
      {200ms, frames(3, 50), true},  // the started track did not move the clock
      {210ms, frames(50, 50), true},  // a finished track
      {220ms, {ExtractTick::Kind::Skipped, {{"skippedTrack", 3}}}, true},
      {300ms, {ExtractTick::Kind::Restart, json::object()}, false},
      {390ms, frames(4, 50), false},  // within 100 ms of the new area
      {400ms, frames(5, 50), true},
  };
  for (const Step& s : steps) {
    now = std::chrono::steady_clock::time_point(s.at);
    const std::size_t before = sent.size();
    events(s.tick);
    EXPECT_EQ(sent.size() - before, s.goes ? 1u : 0u) << "at " << s.at.count() << " ms";
  }
}

TEST_F(ExtractCommands, ACancelSentBeforeItsRunStartsStopsThatRunOnly) {
  bridge_test::RecordingShell shell;
  orvisk::bridge::Bridge bridge(shell);
  json args{{"isoPath", iso.string()}, {"format", "dsf"}, {"area", "all"}, {"tracks", nullptr},
            {"outDir", (dir / "out").string()}, {"overwrite", false}, {"compression", nullptr}, {"withPauses", nullptr}};

  ASSERT_TRUE(bridge_test::run(bridge, "cancel_extract", json{{"token", 41}}).ok);
  args["token"] = 41;
  EXPECT_EQ(bridge_test::refusal(bridge_test::run(bridge, "extract_iso", args)),
            "extraction cancelled. No complete file was kept.");

  // A cancel while nothing runs, without a token, reaches no later run; a
  // run with another token is not stopped by the stored one.
  ASSERT_TRUE(bridge_test::run(bridge, "cancel_extract", json::object()).ok);
  args["token"] = 42;
  const auto ran = bridge_test::run(bridge, "extract_iso", args);
  ASSERT_TRUE(ran.ok) << ran.json;
  EXPECT_EQ(json::parse(ran.json)["total"], 2);
  // The run ends with its last track at its total.
  std::vector<json> frame_ticks;
  for (const auto& [event, payload] : shell.events) {
    EXPECT_EQ(event, "extract-progress");
    if (payload.contains("framesTotal") && payload["framesTotal"] != 0) frame_ticks.push_back(payload);
  }
  ASSERT_FALSE(frame_ticks.empty());
  EXPECT_EQ(frame_ticks.back()["framesDone"], frame_ticks.back()["framesTotal"]);
}

// One run at a time: a second is refused and the first goes on until its
// own Cancel; then a new run may start.
TEST_F(ExtractCommands, OneRunAtATime) {
  const fs::path long_iso = dir / "long.iso";
  kit::write(kit::signal_disc(2, 2, {1500, 1500}), long_iso);
  bridge_test::RecordingShell shell;
  orvisk::bridge::Bridge bridge(shell);
  const json args{{"isoPath", long_iso.string()}, {"format", "dsf"}, {"area", "stereo"}, {"outDir", (dir / "long").string()},
                  {"overwrite", false}, {"token", 7}};
  auto first = bridge_test::start(bridge, "extract_iso", args.dump());
  // The first run is under way once its first track has started.
  for (int i = 0; i < 600; ++i) {
    {
      const std::lock_guard lock(shell.mutex);
      if (!shell.events.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  json second = args;
  second["token"] = 8;
  second["outDir"] = (dir / "other").string();
  EXPECT_EQ(bridge_test::refusal(bridge_test::run(bridge, "extract_iso", second)),
            "an extract is already running - wait for it to finish or press Cancel");
  EXPECT_FALSE(fs::exists(dir / "other"));
  ASSERT_TRUE(bridge_test::run(bridge, "cancel_extract", json{{"token", 7}}).ok);
  ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(bridge_test::refusal(first.get()).rfind("extraction cancelled.", 0), 0u);
  second["isoPath"] = iso.string();
  EXPECT_TRUE(bridge_test::run(bridge, "extract_iso", second).ok);
}

TEST_F(ExtractCommands, AnUnreadableFolderIsAProblemOfTheCheck) {
  const fs::path missing = dir / "no such folder";
  const auto got = commands::verify_extracted(iso.string(), {missing.string()});
  ASSERT_TRUE(got.ok);
  const json reply = json::parse(got.json);
  ASSERT_EQ(reply["files"].size(), 1u);
  EXPECT_EQ(reply["files"][0]["path"], missing.string());
  EXPECT_EQ(reply["files"][0]["problems"][0].get<std::string>().rfind("the folder could not be read", 0), 0u);
  EXPECT_EQ(reply["withProblems"], 1);
}

}  // namespace extract_commands_test
