/*
 * Builds disc images for the save tests, steers faults and pauses in the write layer, and judges
 * the files a save leaves behind. A fixture writes its image once and keeps those bytes as the
 * reference that later checks compare with. Fault plans and the sleep hook are global to the
 * process, so a helper that sets one changes the saves that run after it. The final check may
 * itself run a restore, so the image can differ before and after it.
 */
#include "writeback_support.hpp"

#include <fstream>

#include "kit/bridge.hpp"

#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "sacd_core/safety/restore.hpp"

namespace wb_test {

namespace marker = sacd_core::marker;
namespace backup = sacd_core::backup;

kit::DiscSpec spec(bool two_areas) {
  kit::DiscSpec d = kit::sample_disc();
  // Track lengths are set before the multichannel area is dropped, so an area the sample lacks is
  // skipped here and the reset below needs no case of its own.
  for (auto* area : {&d.stereo, &d.multichannel}) {
    if (!*area) continue;
    for (auto& t : (*area)->tracks) t.sectors = 80;
  }
  if (!two_areas) d.multichannel.reset();
  return d;
}

kit::DiscSpec bridged_spec(bool two_areas) {
  kit::DiscSpec d = spec(two_areas);
  // The bridge is derived from the spec after its areas are settled, so it spans the disc that
  // will really be written. A failure is recorded but does not stop the test.
  auto added = kit::add_bridge(d, kit::whole_disc_bridge_spec(d));
  EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  return d;
}

// The paths are built from `dir`, which must stay declared ahead of them in the struct, as members
// are initialised in declaration order. The backups folder is not created here.
Fixture::Fixture(bool two_areas, bool bridge) : image(dir / "disc.iso"), backups(dir / "backups") {
  layout = kit::write(bridge ? bridged_spec(two_areas) : spec(two_areas), image);
  original = kit::read_file(image);
}

sacd_core::edit::EditPlan album_title(const std::string& value) {
  return {{sacd_core::edit::edits::SetMasterTextField{0, sacd_core::master_text::MasterField::AlbumTitle, value}}};
}

sacd_core::edit::EditPlan long_track_title() {
  return {{sacd_core::edit::edits::SetTrackField{0, 1, 0, sacd_core::track_text::TrackField::Title,
                                                 std::string(6000, 'x')}}};
}

Sleeps::Sleeps() {
  // The hook holds this object's address, which is why the class cannot be copied and why the
  // destructor must replace the hook.
  sacd_core::io::clock::set_sleep([this](std::chrono::milliseconds ms) { pauses.push_back(static_cast<long>(ms.count())); });
}
Sleeps::~Sleeps() { sacd_core::io::clock::set_sleep({}); }

void before(sacd_core::io::fault::Step step, std::function<bool()> ready, std::function<void()> act) {
  namespace fault = sacd_core::io::fault;
  fault::Plan plan{step, 0};
  plan.action = fault::Action::Call;
  plan.write_budget = SIZE_MAX;
  // The call arms a new plan whenever `ready` is false, so the wait lasts as long as needed:
  // false, false, true means two re-arms and one `act`. Captures are by value because the call
  // runs after this function has returned.
  plan.call = [step, ready, act] {
    if (ready()) {
      act();
    } else {
      before(step, ready, act);
    }
  };
  fault::arm(plan);
}

void when(sacd_core::io::fault::Step step, std::function<bool()> ready, sacd_core::io::fault::Plan then) {
  before(step, std::move(ready), [then] { sacd_core::io::fault::arm(then); });
}

bool marked(const fs::path& image) {
  std::error_code ec;
  // The error_code overload turns a failed lookup into false instead of an exception.
  return fs::exists(sacd_core::marker::marker_path(image), ec);
}

sacd_core::writegate::Outcomes real_catalogue(const sacd_core::read::Disc& disc, const fs::path& image) {
  if (image.empty()) return sacd_core::conformance::registry::validate_targets(disc, std::nullopt, {});
  return sacd_core::conformance::registry::validate_targets(disc, image, {});
}

std::string refusal(const std::expected<orvisk::model::SaveReport, writeback::SaveError>& r) {
  if (r) {
    ADD_FAILURE() << "the save succeeded";
    return {};
  }
  // Only a refusal yields its sentence. The other outcomes record a test failure and give an empty
  // string, so a caller's comparison goes on without a crash.
  if (const auto* s = std::get_if<writeback::Refused>(&r.error())) return s->sentence;
  if (const auto* e = std::get_if<writeback::EditRefused>(&r.error()))
    ADD_FAILURE() << "the plan was refused: " << e->error.display();
  else
    ADD_FAILURE() << "the write was not verified: " << std::get<writeback::Unverified>(r.error()).write.why;
  return {};
}

void scribble(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing bytes; output alone would truncate the
  // file. The file must already exist.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<fs::path> backup_folders(const fs::path& backups) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::exists(backups, ec)) return out;
  for (const auto& e : fs::directory_iterator(backups)) out.push_back(e.path());
  // Directory order is unspecified, so sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> leftovers_beside(const fs::path& image) {
  std::vector<std::string> out;
  const std::string stem = image.filename().string();
  for (const auto& e : fs::directory_iterator(image.parent_path())) {
    const std::string name = e.path().filename().string();
    // For disc.iso this lists disc.iso.grown-1 but neither disc.iso nor the backups folder.
    if (name != stem && name.starts_with(stem)) out.push_back(name);
  }
  return out;
}

bool expect_recoverable(const Fixture& f, const std::string& new_bytes) {
  // Read before the restore below, which rewrites the image.
  const std::string now = kit::read_file(f.image);
  const fs::path mark = marker::marker_path(f.image);
  // No final name holds a half-written file: a marker is whole or absent.
  std::error_code ec;
  const bool marked = fs::exists(mark, ec);
  if (marked) {
    const auto m = marker::read_marker(mark);
    if (!m) {
      ADD_FAILURE() << "a marker that does not parse";
      // Without a readable marker there is no folder to restore from, so the remaining checks are
      // skipped.
      return true;
    }
    // While it exists, no save starts.
    EXPECT_TRUE(std::holds_alternative<marker::Hit>(marker::guard_for(f.image)));
    const fs::path folder = m->backup_folder;
    auto manifest = backup::parse_manifest(folder / "manifest.json");
    EXPECT_TRUE(manifest) << manifest.error().debug();
    // Its restore gives the state the backup records: the old image.
    auto restored = backup::restore_inner(folder, std::nullopt, false);
    EXPECT_TRUE(restored) << restored.error().debug();
    EXPECT_TRUE(kit::read_file(f.image) == f.original) << "the backup did not restore the old bytes";
    EXPECT_FALSE(fs::exists(mark, ec));
  } else {
    // With empty `new_bytes` only the old image passes. The emptiness test keeps an image cut to
    // zero bytes from matching an unknown result.
    EXPECT_TRUE(now == f.original || (!new_bytes.empty() && now == new_bytes))
        << "the image is neither old nor new, and no marker names a backup";
  }
  // Leftovers: only the marker (handled above) and temporary names of the
  // write layer that never replaced anything.
  // A rebuild killed before its rename leaves its new image under the
  // temporary name, which never replaced anything.
  const std::string grown = f.image.filename().string() + ".grown-";
  for (const auto& name : leftovers_beside(f.image))
    if (!name.starts_with(grown)) ADD_FAILURE() << "left beside the image: " << name;
  for (const auto& folder : backup_folders(f.backups)) {
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      const bool allowed = name == "sectors.bin" || name == "original.iso" || name == "manifest.json" || name == "README.txt" ||
                           (name.starts_with("manifest.json.") && name.ends_with(".tmp"));
      EXPECT_TRUE(allowed) << "left in a backup folder: " << name;
    }
  }
  return marked;
}

}  // namespace wb_test
