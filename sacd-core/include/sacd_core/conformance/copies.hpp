#pragma once
// Which copy of a record the disc keeps. The disc carries its head records
// three times (the Master TOC, each Master Text channel, the Manufacturer
// sector) and each area's Area TOC twice, so that a damaged copy can be
// outvoted. One judgement answers, for every set whose copies differ, which
// copy is kept: a copy is sound when it passes the catalogue's checks of its
// record, run on the disc with that copy in the primary's place; among the
// sound copies the one most others agree with, the lowest sector on a tie. A
// copy that does not parse is never sound, the primary no more than a
// mirror. Every save and repair asks this judgement before it writes a copy,
// and the scan asks it before it calls drift repairable.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd_core/edit/collateral.hpp"
#include "sacd_core/edit/plan.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"

namespace sacd_core::conformance::copies {

enum class SetKind : std::uint8_t { MasterToc, MasterText, Manufacturer, AreaToc };

// One copy of a set: where it starts and what the judgement found.
struct CopyState {
  std::uint64_t lsn = 0;
  bool parses = false;
  // The catalogue id of the first record check the copy fails; empty when it
  // passes them all (or does not parse).
  std::string failed_check;
  // How many other copies of the set hold the same bytes.
  std::size_t agreeing = 0;
  // The record's bytes as the copy holds them.
  std::vector<std::uint8_t> bytes;
  bool sound() const { return parses && failed_check.empty(); }
  bool operator==(const CopyState&) const = default;
};

// A set whose copies differ.
struct CopySet {
  SetKind kind = SetKind::MasterToc;
  // The Master Text channel or the area, from 0; 0 for the other kinds.
  std::size_t index = 0;
  // The area's kind, for an Area TOC pair.
  std::optional<area_toc::AreaKind> area_kind;
  std::vector<CopyState> copies;  // the primary (lowest sector) first
  // The copy kept; nothing when no copy passes its checks.
  std::optional<std::size_t> kept;
  // Area TOC pairs: the members whose two copies differ, in the catalogue's
  // English names ("Area_TOC", "Access_List", ...).
  std::vector<std::string> members;
  // The copies that differ from the kept one: the copies a repair rewrites.
  std::vector<std::size_t> rewritten;
  bool operator==(const CopySet&) const = default;
};

struct Judgement {
  std::vector<CopySet> sets;  // Master TOC, Master Text channels, Manufacturer, then the areas
  // Whether every set that differs has a copy to keep.
  bool all_kept() const;
  // The first set with no copy to keep.
  const CopySet* first_unkept() const;
  bool operator==(const Judgement&) const = default;
};

// Judges every set of copies of the disc imported from `iso_path`; the sets
// whose copies all agree are left out. Sectors that cannot be read leave
// their set out too: the catalogue reports them.
Judgement judge_copies(const read::Disc& disc, const std::filesystem::path& iso_path);

// Puts each kept copy in its primary's place (the Master TOC at sector 510,
// each Master Text channel at 511 + channel, the Manufacturer bytes in every
// slot, an area's TOC-2 records into TOC-1 where TOC-2 is kept), so that the
// syncs from the primaries carry the kept copy to the others. Sets without a
// kept copy are left as they are.
std::expected<void, edit_types::EditError> keep_judged_copies(read::Disc& disc, const Judgement& judgement);

// Whether the edit from `source` to `edited` leaves every copy of `set`
// as it was.
bool set_untouched(const read::Disc& source, const read::Disc& edited, const CopySet& set);

// The one road of every save and repair: the judgement, the kept copies put
// in place, then the plan. A plan that would write any copy of a set with no
// copy to keep is refused with that set; an edit refusal passes through.
struct Outvoted {
  CopySet set;
};
struct KeptPlan {
  Judgement judgement;
  read::Disc edited;
};
std::expected<KeptPlan, std::variant<Outvoted, edit_types::EditError>> apply_plan_keeping_copies(
    const read::Disc& source, const std::filesystem::path& iso_path, const edit::EditPlan& plan);
// The same for a plan already judged.
std::expected<read::Disc, std::variant<Outvoted, edit_types::EditError>> apply_judged_plan(
    const read::Disc& source, const Judgement& judgement, const edit::EditPlan& plan);

// What turning `source` into `edited` did besides the plan's fields, with
// the copies first: each judged set whose copies the edit rewrote, named
// by the copy kept and each copy rewritten; then the edit's own side
// effects, an area's resync left out where its pair was judged.
std::vector<edit::Collateral> collateral_keeping_copies(const read::Disc& source, const read::Disc& edited,
                                                        const Judgement& judgement);

}  // namespace sacd_core::conformance::copies
