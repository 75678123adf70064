// The window and the command line extract through one plan: on a disc with
// damaged audio both write the same files, byte for byte, and tell the same
// story of what was written and what was left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../bridge/support.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "temp_settings.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The kit's damaged-audio disc (as the window tests lay it down): the
// conformant two-area disc with one sector of zeros in the middle of its
// stereo audio.
kit::Bytes damaged_audio_disc() {
  kit::Image damaged = kit::build(kit::conformant_disc());
  const kit::AreaLayout& stereo = damaged.layout.areas.at(0);
  kit::patch(damaged.bytes, (std::uint64_t{stereo.audio_start} + stereo.audio_sectors / 2) * kit::kSector,
             kit::Bytes(kit::kSector, 0));
  return damaged.bytes;
}

// Every file under `root`, by its path below it, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> files_under(const fs::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = kit::read_bytes(e.path());
  return files;
}

// What a run reports, in one shape for both programs; each list in disc order.
struct Story {
  std::vector<std::string> written;        // per area written: its file count and folder
  std::vector<std::string> skipped_areas;  // why each area left out was
  std::vector<std::uint64_t> skipped_tracks;
  std::uint64_t total = 0;
  int status = -1;
  bool operator==(const Story&) const = default;
};

void PrintTo(const Story& s, std::ostream* os) {
  *os << "status " << s.status << ", total " << s.total;
  for (const std::string& l : s.written) *os << "\n  written " << l;
  for (const std::string& l : s.skipped_areas) *os << "\n  area left out: " << l;
  for (std::uint64_t n : s.skipped_tracks) *os << "\n  track left out: " << n;
}

std::string written_line(std::uint64_t files, const std::string& folder, const fs::path& root) {
  return std::to_string(files) + " -> " + fs::relative(folder, root).string();
}

// The window's summary; its status is what its lists of skipped areas and
// tracks tell the page.
Story window_story(const json& summary, const fs::path& root) {
  Story s;
  s.total = summary.at("total").get<std::uint64_t>();
  for (const json& a : summary.at("areas")) {
    for (const json& n : a.at("skippedTracks")) s.skipped_tracks.push_back(n.get<std::uint64_t>());
    if (a.contains("skipped")) {
      s.skipped_areas.push_back(a.at("skipped").get<std::string>());
    } else {
      s.written.push_back(written_line(a.at("files").get<std::uint64_t>(), a.at("folder").get<std::string>(), root));
    }
  }
  s.status = s.skipped_areas.empty() && s.skipped_tracks.empty() ? 0 : 3;
  return s;
}

Story cli_story(const cli_test::Result& r, const fs::path& root) {
  Story s;
  s.status = r.code;
  const std::string track = "Skipped track ", area = "extract: ", extracted = "Extracted: ", done = "Done: ";
  for (const std::string& line : cli_test::lines_of(r.err)) {
    if (line.starts_with(track)) s.skipped_tracks.push_back(std::stoull(line.substr(track.size())));
    if (line.starts_with(area)) s.skipped_areas.push_back(line.substr(area.size()));
  }
  for (const std::string& line : cli_test::lines_of(r.out)) {
    if (line.starts_with(extracted)) {
      s.written.push_back(written_line(std::stoull(line.substr(extracted.size())), line.substr(line.find(" -> ") + 4), root));
    }
    if (line.starts_with(done)) s.total = std::stoull(line.substr(done.size()));
  }
  return s;
}

}  // namespace

TEST(ExtractBothPrograms, DamagedAudioGivesTheSameFilesAndSummary) {
  const cli_test::Settings settings("");
  orvisk::i18n::ACTIVE.set("en");
  kit::TempDir dir("extract-both");
  const fs::path iso = dir / "disc.iso";
  kit::save(damaged_audio_disc(), iso);

  // The Edited Master of the damaged area cannot be written around the
  // damage and is left out whole; per track, only the damaged track is.
  for (const std::string format : {"edit-master", "dsf"}) {
    SCOPED_TRACE(format);
    const fs::path window_out = dir / ("window-" + format);
    const fs::path cli_out = dir / ("cli-" + format);

    bridge_test::NoShell shell;
    orvisk::bridge::Bridge bridge(shell);
    const json args{{"isoPath", iso.string()}, {"format", format},   {"area", "all"},       {"tracks", nullptr},
                    {"outDir", window_out.string()}, {"overwrite", false}, {"compression", nullptr}, {"withPauses", nullptr}};
    const auto reply = bridge_test::run(bridge, "extract_iso", args);
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto cli = cli_test::run_cli({"extract", iso.string(), "--format", format, "--area", "all", "-o", cli_out.string()});

    const auto written = files_under(window_out);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, files_under(cli_out));
    const Story window = window_story(json::parse(reply.json), window_out);
    EXPECT_EQ(window.status, 3);
    EXPECT_EQ(window.skipped_areas.size() + window.skipped_tracks.size(), 1u);
    EXPECT_EQ(window.total, written.size());
    EXPECT_EQ(window, cli_story(cli, cli_out)) << cli.out << cli.err;
  }
}
