#pragma once
// Shared by the save tests: kit images with enough varied audio to be
// fingerprinted, an album-title plan, the recorded pauses, the catalogue
// seam, and the check every outcome of a save must pass.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/edit/plan.hpp"
#include "sacd_core/io/write.hpp"

namespace wb_test {

namespace fs = std::filesystem;
namespace writeback = orvisk::sacd::trevane::writeback;

// The sample disc with every track long enough that the first area holds
// well over 192 sectors of audio; one or both areas.
kit::DiscSpec spec(bool two_areas);

// The same disc with a tail and an ISO 9660 and UDF bridge over the whole
// image (backup anchors at the last sector and 256 before it).
kit::DiscSpec bridged_spec(bool two_areas);

struct Fixture {
  explicit Fixture(bool two_areas = false, bool bridge = false);
  kit::TempDir dir;
  fs::path image;
  fs::path backups;
  kit::Layout layout;
  std::string original;
};

sacd_core::edit::EditPlan album_title(const std::string& value);
// A first-track title far longer than the Track_Text holds: the block grows
// past its pad and everything behind it moves, so the image is rebuilt.
sacd_core::edit::EditPlan long_track_title();

// Records every pause instead of sleeping, for the life of the value.
class Sleeps {
 public:
  Sleeps();
  ~Sleeps();
  Sleeps(const Sleeps&) = delete;
  Sleeps& operator=(const Sleeps&) = delete;
  std::vector<long> pauses;  // milliseconds
};

// Puts a catalogue of the test's own in place for the life of the value.
class Catalogue {
 public:
  explicit Catalogue(writeback::testing::Catalogue fn) { writeback::testing::set_catalogue(std::move(fn)); }
  ~Catalogue() { writeback::testing::set_catalogue({}); }
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;
};

// Arms `then` at the first run of `step` at which `ready` holds (checked
// just before each run; that run itself goes ahead).
void when(sacd_core::io::fault::Step step, std::function<bool()> ready, sacd_core::io::fault::Plan then);
// Runs `act` at the first run of `step` at which `ready` holds, just before it.
void before(sacd_core::io::fault::Step step, std::function<bool()> ready, std::function<void()> act);
// Whether the image's marker file exists.
bool marked(const fs::path& image);

// The real catalogue run (without any file for an empty path).
sacd_core::writegate::Outcomes real_catalogue(const sacd_core::read::Disc& disc, const fs::path& image);

// The sentence of a refused save, or a failure.
std::string refusal(const std::expected<orvisk::model::SaveReport, writeback::SaveError>& r);

// Overwrites bytes of a file in place.
void scribble(const fs::path& file, std::uint64_t offset, const std::string& bytes);

// The folders under `backups`.
std::vector<fs::path> backup_folders(const fs::path& backups);

// The files beside `image` whose names start with its name, other than the
// image itself.
std::vector<std::string> leftovers_beside(const fs::path& image);

// What must hold after any save, whatever became of it: the image is its old
// or its new bytes, or a marker beside it names a complete backup whose
// restore gives back the old bytes; while a marker exists no save starts;
// no leftovers outside the allow-list. `new_bytes` may be empty (unknown).
// Whether a marker was there (and its backup restored the image).
bool expect_recoverable(const Fixture& f, const std::string& new_bytes);

}  // namespace wb_test
