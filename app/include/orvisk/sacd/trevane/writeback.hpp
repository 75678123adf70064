#pragma once
// Saving an edit plan into its image.
//
// Flow: `save_edits_with_progress_typed` takes the image's lock, refuses an
// image that carries an unfinished-write marker, imports it, records the
// catalogue's verdicts (the baseline), re-reads the web-link lists the plan
// replaces, applies the plan in memory and validates the new layout. When
// every region keeps its place, `apply_in_place` finds the changed sectors,
// backs them up, proves the backup against the image, stores the baseline in
// it, arms the marker, checks that the image still holds what was backed up,
// writes one sector at a time, flushes, and asks `gate_in_place` whether the
// written image stands. A refused write is put back from the backup and the
// put-back proven (`refuse_after_touching_the_platter`); a write that cannot be
// read back keeps its marker and is described as an `UnverifiedWrite`. An
// edit that moves any region instead rebuilds the image beside the old one
// (`grow::finish_grow_with_progress`). The image is, at every moment, its old
// bytes, its new bytes, or marked with a backup that restores it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/sacd/trevane/save_result.hpp"
#include "sacd_core/conformance/copies.hpp"
#include "sacd_core/edit/collateral.hpp"
#include "sacd_core/edit/plan.hpp"
#include "sacd_core/gate/writegate.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/manifest.hpp"
#include "sacd_core/safety/progress.hpp"

namespace orvisk::sacd::trevane::writeback {

namespace fs = std::filesystem;
using sacd_core::backup::SectorRange;
using sacd_core::read::Region;
using sacd_core::writegate::Baseline;
using sacd_core::writegate::GateWarning;

// ---- the save pipeline ----

std::expected<model::SaveReport, SaveError> save_edits_with_progress_typed(
    const fs::path& image_path, const sacd_core::edit::EditPlan& plan, const fs::path& backup_parent,
    const sacd_core::save::ProgressFn& progress);

std::expected<model::SaveReport, SaveError> save_edits_typed(const fs::path& image_path,
                                                             const sacd_core::edit::EditPlan& plan,
                                                             const fs::path& backup_parent);

// The save's refusal when an unfinished-write marker may concern the image
// (or its folder cannot be listed to tell); nothing when none does.
std::optional<std::string> marker_refusal(const fs::path& image);

// The save's refusal when the image cannot be written as a save writes it:
// it does not open for writing, or its name leaves no room for the
// unfinished-write marker beside it. Asked before anything is made, by the
// save and by its preview alike; nothing when the save may go ahead.
std::optional<std::string> write_refusal(const fs::path& image);

// ---- the in-place write ----

// Whether the edited layout keeps every byte where the source had it: the
// same total length, whole sectors only, no streamed tail, and every opaque
// stretch at its source offset.
bool layout_structurally_unchanged(std::span<const Region> source, std::span<const Region> edited);

// The track-area start of the first area whose TOC-1 holds a parsed Area TOC;
// 0 without one.
std::uint32_t audio_fingerprint_lsn(const std::vector<sacd_core::read::DiscArea>& areas);

std::expected<model::SaveReport, SaveError> apply_in_place(const fs::path& image_path,
                                                           std::span<const Region> source,
                                                           std::span<const Region> edited, const Baseline& baseline,
                                                           std::uint32_t fingerprint_lsn,
                                                           const fs::path& backup_parent);

// The existing regular file, for reading and writing; never created or
// truncated.
std::expected<sacd_core::io::File, std::error_code> open_for_in_place_write(const fs::path& image_path);

struct SectorsWritten {
  std::uint64_t count = 0;
  bool any = false;
};
struct WriteFault {
  std::string text;
  bool bytes_may_have_reached = false;
};
// Writes each sector of `to_write` from the edited regions, one 2048-byte
// write at its own offset.
std::expected<SectorsWritten, WriteFault> write_changed_sectors(sacd_core::io::File& file,
                                                                std::span<const Region> edited,
                                                                std::span<const std::uint64_t> lsns,
                                                                const std::set<std::uint32_t>& to_write);

// Whether the highest sector of `to_write` ends past a file of `file_size`
// bytes, and that sector.
std::pair<bool, std::uint32_t> sector_past_eof(const std::set<std::uint32_t>& to_write, std::uint64_t file_size);

// ---- the gate and the roll-back ----

struct GatePassed {
  std::vector<std::string> pre_existing;
};
struct GateRefused {
  std::string detail;
};
struct GateNotSacd {};
struct GateUnreadable {
  std::string why;
  std::uint32_t attempts = 0;
};
using InPlaceGateOutcome = std::variant<GatePassed, GateRefused, GateNotSacd, GateUnreadable>;

InPlaceGateOutcome gate_in_place(const fs::path& image_path, std::uint64_t size_before,
                                 std::span<const Region> source, std::span<const Region> edited,
                                 const Baseline& baseline);

// A write or flush failed; the save's refusal sentence (the image put back
// first when bytes may have reached it).
std::string refuse_write_fault(const fs::path& image_path, const fs::path& backup_folder, std::uint64_t size_before,
                               std::span<const Region> source, const Baseline& baseline, bool bytes_may_have_reached,
                               const std::string& error_text);

// The save's failure for a gate outcome other than a pass.
SaveError refusal_after_gate(const InPlaceGateOutcome& outcome, const fs::path& image_path,
                             const fs::path& backup_folder, std::uint64_t size_before, std::uint64_t sectors_written,
                             std::span<const Region> source, const Baseline& baseline);

// Puts the image back from the backup and proves it against the state before
// the save: `refusal` itself when proven, else the roll-back failure.
std::string refuse_after_touching_the_platter(const fs::path& image_path, const fs::path& backup_folder,
                                              std::uint64_t size_before, std::span<const Region> source,
                                              const Baseline& baseline, const std::string& refusal);

// Removes the marker that concerns the image (its errors ignored).
void clear_marker_after_proven_rollback(const fs::path& image_path);

// Baseline against a fresh run after a roll-back.
struct RollbackSame {};
struct RollbackDiffering {
  std::vector<std::string> ids;
};
struct RollbackUnreadable {
  std::vector<std::string> ids;
};
using RollbackDiff = std::variant<RollbackSame, RollbackDiffering, RollbackUnreadable>;
RollbackDiff classify_rollback_diff(const sacd_core::writegate::Outcomes& baseline,
                                    const sacd_core::writegate::Outcomes& after);

// ---- reports ----

// One side effect of a plan as a sentence: what was done (`done`), or what a
// save will do.
std::string render_collateral(const sacd_core::edit::Collateral& collateral, bool done);
// The refusal of a save that would write a set of copies none of which
// passes the checks of its record, naming each copy and why.
std::string render_outvoted(const sacd_core::conformance::copies::CopySet& set);

// The localized label of a known text field, the name itself otherwise.
std::string window_field_label(std::string_view field);

// The gate's warnings about what the disc already had: failing checks first,
// then undecided ones; excused checks give no line.
std::vector<std::string> localized_pre_existing(std::span<const GateWarning> warnings);

// ---- for tests ----
namespace testing {

// The catalogue run the save uses (before the write, in the gate and after a
// roll-back); an empty function puts the real catalogue back.
using Catalogue = std::function<sacd_core::writegate::Outcomes(const sacd_core::read::Disc&, const fs::path&)>;
void set_catalogue(Catalogue fn);

}  // namespace testing

}  // namespace orvisk::sacd::trevane::writeback
