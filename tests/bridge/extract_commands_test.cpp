#include "orvisk_bridge/extract_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"

namespace {

namespace fs = std::filesystem;
namespace commands = orvisk::bridge::commands;
using orvisk::bridge::ExtractProgressEvents;
using orvisk::extract_job::ExtractTick;
using json = nlohmann::json;
using namespace std::chrono_literals;

class ExtractRecordingShell : public orvisk::bridge::Shell {
 public:
  void emit(std::string_view event, std::string_view payload) override {
    const std::lock_guard lock(mutex);
    events.push_back({std::string(event), json::parse(payload)});
  }
  std::optional<std::string> pick_iso() override { return std::nullopt; }
  std::optional<std::string> pick_folder(std::string_view) override { return std::nullopt; }
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
};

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
  ExtractRecordingShell shell;
  orvisk::extract_job::ExtractRequest r;
  r.iso_path = iso.string();
  r.format = "dsf";
  r.area = "all";
  r.out_dir = (dir / "out").string();

  ASSERT_TRUE(commands::cancel_extract(41).ok);
  const auto stopped = commands::extract_iso(shell, r, 41);
  ASSERT_FALSE(stopped.ok);
  EXPECT_EQ(json::parse(stopped.json), "extraction cancelled. No complete file was kept.");

  // A cancel while nothing runs, without a token, reaches no later run; a
  // run with another token is not stopped by the stored one.
  ASSERT_TRUE(commands::cancel_extract(std::nullopt).ok);
  const auto ran = commands::extract_iso(shell, r, 42);
  ASSERT_TRUE(ran.ok) << ran.json;
  EXPECT_EQ(json::parse(ran.json)["total"], 2);
  // The run ends with both tracks at their totals.
  std::vector<json> last_frames;
  for (const auto& [event, payload] : shell.events) {
    if (payload.contains("framesTotal") && payload["framesTotal"] != 0) last_frames.push_back(payload);
  }
  ASSERT_FALSE(last_frames.empty());
  EXPECT_EQ(last_frames.back()["framesDone"], last_frames.back()["framesTotal"]);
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

}  // namespace
