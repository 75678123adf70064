#pragma once
// Saving an edit that moves parts of the disc, and telling beforehand what a
// save would do.
//
// Flow of a rebuild: `finish_grow_with_progress` validates the edited layout,
// assembles the whole new image under a temporary name beside the image
// (beside the file a symbolic link names), self-checks it (import,
// bridge file systems), and asks `gate_grown_temp` whether it stands: the
// typed regions where the layout puts them, every copied stretch hashed in
// both files, and the catalogue against the baseline. Only then is the old
// image copied into a full-file backup, the baseline stored in it, the
// marker armed, the new file locked and renamed over the image, the folder
// flushed and the marker removed. Until that rename the image is never
// opened for writing, and every refusal removes the temporary file.
//
// `preview_edits` runs the same road dry: import, plan, layouts, the gate's
// catalogue comparison, and how full the text areas would be.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "orvisk/sacd/trevane/save_result.hpp"
#include "sacd_core/edit/plan.hpp"
#include "sacd_core/gate/writegate.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/safety/progress.hpp"

namespace orvisk::sacd::trevane::writeback {

inline constexpr std::uint32_t RETRY_ATTEMPTS = 4;

// Up to four tries of `attempt`, pausing 200, 400 and 600 ms (through
// `sleep`) after the first three failures; the first success, or the error of
// the fourth failure.
template <class Attempt, class Sleep>
auto retry_with_backoff_using(Attempt attempt, Sleep sleep) -> decltype(attempt()) {
  auto r = attempt();
  for (std::uint32_t n = 1; !r && n < RETRY_ATTEMPTS; ++n) {
    sleep(std::chrono::milliseconds(200 * n));
    r = attempt();
  }
  return r;
}

}  // namespace orvisk::sacd::trevane::writeback

namespace orvisk::sacd::trevane::grow {

namespace fs = std::filesystem;
using sacd_core::save::ProgressFn;
using sacd_core::save::SaveProgress;
using sacd_core::writegate::Baseline;

// Writes the edited disc's `layout` as the new image at `image_path` by
// rebuilding it; the report, or the refusal sentence in the user's language.
// `fingerprint_lsn` is where the old image's audio starts (0: none), for the
// disc fingerprint its full-file backup records.
std::expected<model::SaveReport, std::string> finish_grow_with_progress(const sacd_core::layout::DiscImage& layout,
                                                                        const fs::path& image_path,
                                                                        const fs::path& backup_parent,
                                                                        const Baseline& baseline,
                                                                        const ProgressFn& progress,
                                                                        std::uint32_t fingerprint_lsn = 0);

// Whether the assembled file `temp` (imported as `grown_disc`) holds the
// layout `regions` and copied the old image's stretches verbatim, and whether
// the catalogue lets it stand; the pre-existing warnings, or the refusal
// sentence.
std::expected<std::vector<std::string>, std::string> gate_grown_temp(const fs::path& image_path, const fs::path& temp,
                                                                     const sacd_core::read::Disc& grown_disc,
                                                                     std::span<const sacd_core::read::Region> regions,
                                                                     const Baseline& baseline,
                                                                     const ProgressFn& progress);

// What a save of a plan would do.
struct DiffSummary {
  bool ok = false;
  std::vector<std::string> collateral;
  bool track_text_fits = false;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::string charset;
  std::uint64_t master_text_used = 0;
  std::optional<std::uint64_t> stereo_block_used;
  std::optional<std::uint64_t> mch_block_used;
  std::optional<std::uint64_t> stereo_block_cap;
  std::optional<std::uint64_t> mch_block_cap;
  std::uint32_t iso_will_grow_sectors = 0;
  bool will_grow = false;
  std::optional<std::string> refused;
  std::optional<std::string> refusal_diagnostic;
  // The edit engine's own refusal, when it made the one in `refused`.
  std::optional<sacd_core::edit_types::EditError> refused_edit;
  bool repairable_refusal = false;
  bool operator==(const DiffSummary&) const = default;
};

// The front end's form, under the camelCase field names; an absent value is
// null.
nlohmann::ordered_json to_json(const DiffSummary& summary);

// How a preview words a plan the edit engine refused: the sentence, and a
// second, technical one when the plan needed a re-layout that was refused.
struct EditRefusal {
  std::string sentence;
  std::optional<std::string> diagnostic;
  bool operator==(const EditRefusal&) const = default;
};
EditRefusal edit_refusal(const sacd_core::edit_types::EditError& error,
                         const std::vector<sacd_core::edit::MetadataEdit>& plan, const sacd_core::read::Disc& disc);

// Reads the image and tells what saving `plan` into it would do; writes
// nothing and never fails.
DiffSummary preview_edits(const fs::path& image_path, const std::vector<sacd_core::edit::MetadataEdit>& plan);
// The same for `disc`, already imported from `image_path`.
DiffSummary preview_edits(const sacd_core::read::Disc& disc, const fs::path& image_path,
                          const std::vector<sacd_core::edit::MetadataEdit>& plan);

}  // namespace orvisk::sacd::trevane::grow
