/*
 * Finds the repeated records of a disc image whose copies disagree, picks the copy to keep and
 * carries that choice through an edit. judge_copies tries each copy in the primary's place, runs
 * the registered checks on it and gathers one CopySet per disagreement in a Judgement.
 * keep_judged_copies writes the kept copies into a Disc, which must happen before an edit plan is
 * applied. A set without a kept copy may not be changed by the plan, or the edit is refused as
 * Outvoted. `kept` and `rewritten` are indexes into the set's `copies`.
 */
#include "sacd_core/conformance/copies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/conformance/copy_compare.hpp"
#include "sacd_core/conformance/lookups.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/layout/members.hpp"

namespace sacd_core::conformance::copies {

namespace {

using read::Disc;
using read::MasterTextCopy;
using read::MasterTextRegion;
using read::OpaqueKind;
using read::Region;
using registry::CheckOutcome;
using checks::master_toc_of;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kSector = geometry::SECTOR_SIZE;

// The catalogue's checks of each record, by family, the ones a copy is held
// to. The checks that compare the copies with one another are left out:
// they are the question, not the answer.
constexpr std::array<std::string_view, 6> kMasterTocFamilies{"master_toc",  "album_info",  "disc_info",
                                                             "disc_weblink", "disc_info_2", "text_channels.reserved_zero"};
// Matched by whole id in first_failed, so the other checks of the families above still run.
constexpr std::array<std::string_view, 3> kCopyComparisons{
    "master_toc.three_copies_identical", "master_toc.copies_at_lsn_510_520_530", "master_toc.size_10_sectors"};
constexpr std::array<std::string_view, 1> kManufacturerChecks{"manuf_info.signature"};
constexpr std::array<std::string_view, 1> kMasterTextFamilies{"master_text"};
constexpr std::array<std::string_view, 4> kAreaTocFamilies{"area_toc", "a_toc_header", "area_data", "list_pointers"};

// The first check that fails on `disc` read with `overlay` over the image,
// among those whose family or whole id is in `ids` (the comparisons of the
// copies aside); empty when none does.
std::string first_failed(const Disc& disc, const std::filesystem::path& iso_path,
                         std::shared_ptr<const file::SectorOverlay> overlay, std::span<const std::string_view> ids) {
  // A check may look at the parsed disc or at raw sectors, so the caller must put the same
  // candidate into both `disc` and `overlay`.
  const registry::ConformanceCtx ctx(disc, iso_path, {}, {}, std::move(overlay));
  for (const auto& e : registry::REGISTRY) {
    const bool named = std::ranges::find(ids, e.id.family()) != ids.end() || std::ranges::find(ids, e.id.text()) != ids.end();
    if (!named || std::ranges::find(kCopyComparisons, e.id.text()) != kCopyComparisons.end()) continue;
    // Fail alone speaks against a copy; an outcome such as Undecidable or IoUnavailable does not.
    if (e.check(ctx).tag == CheckOutcome::Tag::Fail) return std::string(e.id.text());
  }
  return {};
}

// The position in disc.master of the region found at `lsn`, or the size of disc.master when there
// is none.
std::size_t head_index(const Disc& disc, std::uint64_t lsn) {
  const Region* r = read::head_region_at(disc.master, lsn * kSector);
  return r ? static_cast<std::size_t>(r - disc.master.data()) : disc.master.size();
}

// Goes by index to get a region that can be written from a lookup that gives a const one. The
// pointer lasts until disc.master is resized.
Region* head_at(Disc& disc, std::uint64_t lsn) {
  const std::size_t i = head_index(disc, lsn);
  return i < disc.master.size() ? &disc.master[i] : nullptr;
}

// All or nothing: one failed open, seek or read gives no sectors at all, so callers never compare
// a partial set. The file is opened directly, without an overlay, and shows the image as it is.
std::optional<std::vector<Bytes>> read_sectors(const std::filesystem::path& iso_path,
                                               std::span<const std::uint64_t> lsns) {
  auto file = file::ReadFile::open(iso_path);
  if (!file) return std::nullopt;
  std::vector<Bytes> out;
  for (std::uint64_t lsn : lsns) {
    Bytes sector(kSector);
    if (!file->seek(lsn * kSector) || !file->read_exact(sector)) return std::nullopt;
    out.push_back(std::move(sector));
  }
  return out;
}

std::shared_ptr<file::SectorOverlay> overlay_of(std::span<const std::pair<std::uint64_t, const Bytes*>> laid) {
  auto overlay = std::make_shared<file::SectorOverlay>();
  for (const auto& [lsn, bytes] : laid) overlay->lay(lsn, *bytes);
  return overlay;
}

// The copies' agreement, then the copy kept: the sound copy most others agree
// with, the lowest on a tie; and the copies that differ from it.
// A pair has no majority: its copies are never counted as agreeing.
void decide(CopySet& set, bool pair = false) {
  auto& c = set.copies;
  // In an area pair the records can be equal while other parts of the two blocks differ, so equal
  // bytes prove nothing there and `agreeing` stays 0.
  const bool records_equal_means_agree = !pair;
  for (std::size_t i = 0; i < c.size(); ++i)
    for (std::size_t j = 0; j < c.size(); ++j)
      if (i != j && records_equal_means_agree && c[i].bytes == c[j].bytes) ++c[i].agreeing;
  // Strictly greater keeps the lowest index on a tie. Bytes X, Y, Y give agreeing 0, 1, 1, so copy
  // 1 is kept if it is sound; if neither Y is sound but X is, copy 0 is kept with no agreement.
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i].sound() && (!set.kept || c[i].agreeing > c[*set.kept].agreeing)) set.kept = i;
  // Without a sound copy `rewritten` stays empty too, so nothing gets overwritten on a guess.
  if (!set.kept) return;
  // For a pair the other side is listed without comparing bytes.
  for (std::size_t i = 0; i < c.size(); ++i)
    if (i != *set.kept && (!records_equal_means_agree || c[i].bytes != c[*set.kept].bytes)) set.rewritten.push_back(i);
}

bool all_alike(const std::vector<Bytes>& copies) {
  return std::ranges::all_of(copies, [&](const Bytes& b) { return b == copies.front(); });
}

// The first entry of the Master TOC's channel table, or 0 when the Master TOC or the table is
// missing. Master Text is parsed by this number, so it has to come from the Master TOC that is
// being kept.
std::uint8_t declared_channels(const Disc& disc) {
  const auto* m = master_toc_of(disc);
  return m && !m->text_channels.empty() ? m->text_channels[0] : 0;
}

// A Master Text record read back exactly as its bytes, or nothing.
std::optional<master_text::MasterText> master_text_record(const Bytes& bytes, std::uint8_t declared, std::uint8_t c) {
  // Parsing alone is not enough: the record must emit the same bytes again, or keeping it would
  // change the sector's content.
  auto t = master_text::MasterText::parse(bytes, declared, c);
  if (!t) return std::nullopt;
  auto again = t->emit();
  if (!again || *again != bytes) return std::nullopt;
  return std::move(*t);
}

CopySet judge_master_toc(const Disc& disc, const std::filesystem::path& iso_path, const std::vector<Bytes>& copies) {
  CopySet set{SetKind::MasterToc, 0, std::nullopt, {}, std::nullopt, {}, {}};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // The copies lie ten sectors apart: 510, 520 and 530.
    CopyState s{510 + 10 * i, false, {}, 0, copies[i]};
    if (auto m = master_toc::MasterToc::parse(copies[i])) {
      s.parses = true;
      // A fresh disc per copy, so one trial leaves nothing behind for the next.
      Disc candidate = disc;
      if (Region* r = head_at(candidate, 510)) r->value = std::move(*m);
      // Laid at 510 whichever copy this is, to match the parsed record placed there on the line
      // before.
      const std::array<std::pair<std::uint64_t, const Bytes*>, 1> laid{{{510, &copies[i]}}};
      s.failed_check = first_failed(candidate, iso_path, overlay_of(laid), kMasterTocFamilies);
    }
    set.copies.push_back(std::move(s));
  }
  decide(set);
  return set;
}

// Channel `c`'s copies, judged on a disc whose other channels carry a record
// that passes every check, so that one channel's damage never speaks for
// another's.
CopySet judge_master_text(const Disc& disc, const std::filesystem::path& iso_path, std::uint8_t c,
                          const std::vector<Bytes>& copies) {
  CopySet set{SetKind::MasterText, c, std::nullopt, {}, std::nullopt, {}, {}};
  const std::uint8_t declared = declared_channels(disc);
  // A sector with just the signature and zeros, used for the seven channels that are not on trial.
  Bytes neutral(kSector, 0);
  std::ranges::copy(std::string_view("SACDText"), neutral.begin());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // Copy 2 of channel 3 lies at 511 + 20 + 3 = 534.
    CopyState s{511 + 10 * i + c, false, {}, 0, copies[i]};
    if (auto record = master_text_record(copies[i], declared, c)) {
      s.parses = true;
      Disc candidate = disc;
      std::vector<std::pair<std::uint64_t, const Bytes*>> laid;
      for (std::uint8_t k = 0; k < 8; ++k) {
        Region* r = head_at(candidate, 511 + k);
        // `record` is copied here, so moving out of `held` below leaves it intact.
        auto held = k == c ? record : master_text_record(neutral, declared, k);
        // A channel without a region or a readable record is left alone in both places; the
        // overlay gets a sector just where the disc got the matching record.
        if (!r || !held) continue;
        r->value = MasterTextRegion{MasterTextCopy::Primary, std::move(*held)};
        laid.emplace_back(511 + k, k == c ? &copies[i] : &neutral);
      }
      s.failed_check = first_failed(candidate, iso_path, overlay_of(laid), kMasterTextFamilies);
    }
    set.copies.push_back(std::move(s));
  }
  decide(set);
  return set;
}

CopySet judge_manufacturer(const Disc& disc, const std::filesystem::path& iso_path, const std::vector<Bytes>& copies) {
  CopySet set{SetKind::Manufacturer, 0, std::nullopt, {}, std::nullopt, {}, {}};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // This record has no parse step, so `parses` is true from the start and the signature check
    // alone decides.
    CopyState s{519 + 10 * i, true, {}, 0, copies[i]};
    // The same bytes are laid at all three places, so the check sees the copy on trial whichever
    // of them it reads.
    const std::array<std::pair<std::uint64_t, const Bytes*>, 3> laid{
        {{519, &copies[i]}, {529, &copies[i]}, {539, &copies[i]}}};
    s.failed_check = first_failed(disc, iso_path, overlay_of(laid), kManufacturerChecks);
    set.copies.push_back(std::move(s));
  }
  decide(set);
  return set;
}

// The first record of kind T in a block (const or not); nothing without one.
template <class T, class Block>
auto* first_of(Block& block) {
  // decltype does not evaluate front(), so an empty block is fine here and yields null.
  decltype(std::get_if<T>(&block.front().value)) found = nullptr;
  for (auto& r : block)
    if ((found = std::get_if<T>(&r.value))) break;
  return found;
}

// The TOC-1 and TOC-2 start sectors of an area of `kind`, from the Master TOC.
std::pair<std::uint64_t, std::uint64_t> area_toc_lsns(const Disc& disc, area_toc::AreaKind kind) {
  // Both addresses are 0 without a Master TOC.
  const auto* m = master_toc_of(disc);
  if (!m) return {0, 0};
  if (kind == area_toc::AreaKind::Stereo) return {m->area_1_toc_1_start, m->area_1_toc_2_start};
  return {m->area_2_toc_1_start, m->area_2_toc_2_start};
}

// An area's pair. The two copies have no majority: the one whose Area TOC
// record passes the checks is kept, TOC-1 when both do.
std::optional<CopySet> judge_area(const Disc& disc, const std::filesystem::path& iso_path, std::size_t a) {
  const read::DiscArea& area = disc.areas[a];
  const auto* one = first_of<area_toc::AreaToc>(area.toc_1);
  // Without an Area TOC record in TOC-1 there is no kind to look up the addresses by, so the area
  // gets no set.
  if (!one) return std::nullopt;
  const bool opaque_differs = toc_a_opaque_verdict(area, iso_path).kind == OpaqueVerdict::Kind::Differ;
  // A set is made when any of three things holds: opaque content differs, parsed records differ,
  // or one side lacks something.
  if (!opaque_differs && !authoring::toc_a_pair_differs(area) && !authoring::toc_a_pair_incomplete(area))
    return std::nullopt;
  CopySet set{SetKind::AreaToc, a, one->kind, {}, std::nullopt, authoring::toc_a_pair_differences(area), {}};
  if (opaque_differs)
    for (auto& m : toc_a_opaque_differences(area, iso_path))
      if (std::ranges::find(set.members, m) == set.members.end()) set.members.push_back(std::move(m));
  // The addresses come from the disc passed in; judge_copies passes one that already holds the
  // kept Master TOC.
  const auto [lsn1, lsn2] = area_toc_lsns(disc, one->kind);
  std::size_t side = 0;
  // TOC-1 becomes copy 0 and TOC-2 copy 1; decide and keep_judged_copies count on that order.
  for (const auto* block : {&area.toc_1, &area.toc_2}) {
    CopyState s{side == 0 ? lsn1 : lsn2, false, {}, 0, {}};
    ++side;
    const auto* record = first_of<area_toc::AreaToc>(*block);
    // Without a record this is a default value that may itself look like a success, which is why
    // the next line tests `record` as well.
    auto bytes = record ? record->emit() : decltype(record->emit()){};
    if (record && bytes) {
      s.parses = true;
      s.bytes = std::move(*bytes);
      Disc candidate = disc;
      // The candidate holds this area alone, so a failure in another area cannot count against
      // this copy.
      candidate.areas = {area};
      *first_of<area_toc::AreaToc>(candidate.areas[0].toc_1) = *record;
      // The TOC-2 record is also tried at the TOC-1 address, as it was put into the toc_1 block.
      const std::array<std::pair<std::uint64_t, const Bytes*>, 1> laid{{{lsn1, &s.bytes}}};
      s.failed_check = first_failed(candidate, iso_path, overlay_of(laid), kAreaTocFamilies);
    }
    set.copies.push_back(std::move(s));
  }
  decide(set, true);
  return set;
}

// Replaces the first T of TOC-1 with that of TOC-2. If either block lacks one, TOC-1 stays as it
// is.
template <class T>
void take_from_toc_2(read::DiscArea& area) {
  T* one = first_of<T>(area.toc_1);
  const T* two = first_of<T>(area.toc_2);
  if (one && two) *one = *two;
}

}  // namespace

bool Judgement::all_kept() const { return first_unkept() == nullptr; }

// The pointer refers into `sets` and is valid as long as that vector is not changed. Null means
// that each set has a kept copy, which is also the answer for an empty judgement.
const CopySet* Judgement::first_unkept() const {
  for (const auto& s : sets)
    if (!s.kept) return &s;
  return nullptr;
}

Judgement judge_copies(const Disc& disc, const std::filesystem::path& iso_path) {
  Judgement out;
  if (disc.is_not_an_image()) return out;
  std::array<std::uint64_t, 30> lsns{};
  // Orders the sectors by record, three copies together: 510, 520, 530, then 511, 521, 531, up to
  // 519, 529, 539. Group g therefore starts at index 3 * g.
  for (std::size_t i = 0; i < lsns.size(); ++i) lsns[i] = 510 + 10 * (i % 3) + i / 3;
  const auto sectors = read_sectors(iso_path, lsns);
  Disc base = disc;
  // If even one of the 30 sectors cannot be read, these records get no sets, but the areas below
  // are still judged.
  if (sectors) {
    const auto copies_of = [&](std::size_t group) {
      return std::vector<Bytes>{(*sectors)[3 * group], (*sectors)[3 * group + 1], (*sectors)[3 * group + 2]};
    };
    // The Master TOC first: the Master Text records are read by the channel
    // table of the copy kept.
    if (const auto toc = copies_of(0); !all_alike(toc)) {
      // The set is stored first and then applied to `base`. The MasterToc case below has no error
      // path, so its result can be dropped.
      out.sets.push_back(judge_master_toc(base, iso_path, toc));
      (void)keep_judged_copies(base, Judgement{{out.sets.back()}});
    }
    // Groups 1..8 are the text channels 0..7, and group 9 is the manufacturer sector.
    for (std::uint8_t c = 0; c < 8; ++c)
      if (const auto text = copies_of(1 + c); !all_alike(text)) out.sets.push_back(judge_master_text(base, iso_path, c, text));
    if (const auto man = copies_of(9); !all_alike(man)) out.sets.push_back(judge_manufacturer(base, iso_path, man));
  }
  for (std::size_t a = 0; a < disc.areas.size(); ++a)
    if (auto set = judge_area(base, iso_path, a)) out.sets.push_back(std::move(*set));
  return out;
}

// Writes the kept copies into `disc` in the order of the sets. The Master TOC set must come before
// the text sets, which read the channel table from `disc`. On an error the sets already handled
// stay applied, so pass a disc that can be thrown away.
std::expected<void, edit_types::EditError> keep_judged_copies(Disc& disc, const Judgement& judgement) {
  for (const auto& set : judgement.sets) {
    if (!set.kept) continue;
    const CopyState& kept = set.copies[*set.kept];
    switch (set.kind) {
      case SetKind::MasterToc: {
        // Copy 0 is the one at LSN 510 itself, so there is nothing to move.
        if (*set.kept == 0) break;
        auto m = master_toc::MasterToc::parse(kept.bytes);
        Region* r = head_at(disc, 510);
        if (m && r) r->value = std::move(*m);
        break;
      }
      case SetKind::MasterText: {
        if (*set.kept == 0) break;
        const auto c = static_cast<std::uint8_t>(set.index);
        auto t = master_text_record(kept.bytes, declared_channels(disc), c);
        Region* r = head_at(disc, 511 + c);
        // The region must be exactly one sector long, since it is replaced whole by one record.
        if (!t || !r || r->byte_len() != kSector)
          return std::unexpected(edit_types::EditError::RequiredRegionMissing{
              fmt::format("MasterText primary for channel {} (LSN {})", c, 511 + c)});
        r->value = MasterTextRegion{MasterTextCopy::Primary, std::move(*t)};
        break;
      }
      case SetKind::Manufacturer:
        // Each copy has its own region here, so the others are overwritten even when copy 0 is
        // kept. A region that is absent or not one sector long is skipped.
        for (const std::size_t i : set.rewritten)
          if (Region* r = head_at(disc, set.copies[i].lsn); r && r->byte_len() == kSector)
            *r = read::BytesRegion{OpaqueKind::SacdMan, kept.bytes};
        break;
      case SetKind::AreaToc: {
        // Kept copy 1 means TOC-2 wins, and its records replace their TOC-1 counterparts kind by
        // kind.
        if (*set.kept == 0 || set.index >= disc.areas.size()) break;
        auto& area = disc.areas[set.index];
        take_from_toc_2<area_toc::AreaToc>(area);
        take_from_toc_2<track_text::TrackText>(area);
        take_from_toc_2<igl::IsrcGenreList>(area);
        take_from_toc_2<trl1::Trl1>(area);
        take_from_toc_2<trl2::Trl2>(area);
        break;
      }
    }
  }
  return {};
}

// Tells whether an edit left all copies of a set as they were. An area index outside either disc,
// or a region absent from either, counts as touched.
bool set_untouched(const Disc& source, const Disc& edited, const CopySet& set) {
  if (set.kind == SetKind::AreaToc) {
    if (set.index >= source.areas.size() || set.index >= edited.areas.size()) return false;
    const auto& a = source.areas[set.index];
    const auto& b = edited.areas[set.index];
    return a.toc_1 == b.toc_1 && a.toc_2 == b.toc_2;
  }
  for (const auto& c : set.copies) {
    const Region* a = read::head_region_at(source.master, c.lsn * kSector);
    const Region* b = read::head_region_at(edited.master, c.lsn * kSector);
    if (!a || !b || !(*a == *b)) return false;
  }
  return true;
}

std::expected<read::Disc, std::variant<Outvoted, edit_types::EditError>> apply_judged_plan(
    const Disc& source, const Judgement& judgement, const edit::EditPlan& plan) {
  using Failure = std::variant<Outvoted, edit_types::EditError>;
  // The plan works on a copy that already holds the kept records, so `source` stays as the
  // reference for the comparison below.
  Disc kept = source;
  if (auto done = keep_judged_copies(kept, judgement); !done) return std::unexpected(Failure{done.error()});
  auto edited = edit::apply_plan_with_grow(kept, plan);
  if (!edited) return std::unexpected(Failure{edited.error()});
  // Checked after the plan has run, because its effects on the sectors are known just then. Sets
  // without a kept copy were skipped by keep_judged_copies, so a difference from `source` comes
  // from the plan.
  for (const auto& set : judgement.sets)
    if (!set.kept && !set_untouched(source, *edited, set)) return std::unexpected(Failure{Outvoted{set}});
  return std::move(*edited);
}

std::expected<KeptPlan, std::variant<Outvoted, edit_types::EditError>> apply_plan_keeping_copies(
    const Disc& source, const std::filesystem::path& iso_path, const edit::EditPlan& plan) {
  // The judgement travels with the result, so a caller can hand it to collateral_keeping_copies
  // without reading the image again.
  Judgement judgement = judge_copies(source, iso_path);
  auto edited = apply_judged_plan(source, judgement, plan);
  if (!edited) return std::unexpected(std::move(edited.error()));
  return KeptPlan{std::move(judgement), std::move(*edited)};
}

std::vector<edit::Collateral> collateral_keeping_copies(const Disc& source, const Disc& edited,
                                                        const Judgement& judgement) {
  using edit::Collateral;
  std::vector<Collateral> out;
  std::vector<std::size_t> judged_areas;
  for (const auto& set : judgement.sets) {
    // Noted before the test for a kept copy, so areas without one are also left out of the mirror
    // reports below.
    if (set.kind == SetKind::AreaToc) judged_areas.push_back(set.index);
    if (!set.kept) continue;
    // The cast goes by number, so SetKind and CopyKept::Set must list their values in the same
    // order.
    Collateral::CopyKept kept{static_cast<Collateral::CopyKept::Set>(set.kind), set.index, set.area_kind,
                              set.copies[*set.kept].lsn, set.copies[*set.kept].agreeing, {}, set.members};
    // `rewritten` lists the copies that differ from the kept one; a copy is reported just when the
    // edited disc really differs from the source at its place.
    for (const std::size_t i : set.rewritten) {
      const CopyState& c = set.copies[i];
      bool changed = false;
      if (set.kind == SetKind::AreaToc) {
        if (set.index < source.areas.size() && set.index < edited.areas.size()) {
          const auto& a = source.areas[set.index];
          const auto& b = edited.areas[set.index];
          // Index 0 is the TOC-1 block and index 1 the TOC-2 block, as judge_area stored them.
          changed = i == 0 ? a.toc_1 != b.toc_1 : a.toc_2 != b.toc_2;
        }
      } else {
        const Region* a = read::head_region_at(source.master, c.lsn * kSector);
        const Region* b = read::head_region_at(edited.master, c.lsn * kSector);
        // A region missing on either side counts as a change.
        changed = !a || !b || !(*a == *b);
      }
      if (changed) kept.rewritten.push_back({c.lsn, c.parses, c.failed_check});
    }
    if (!kept.rewritten.empty()) out.push_back({std::move(kept)});
  }
  for (auto& c : edit::collateral_of_edit(source, edited)) {
    const auto* m = c.get_if<Collateral::AreaMirrorResynced>();
    // A judged area is already covered by its own set, so its mirror resync is dropped to avoid
    // reporting it twice.
    if (m && std::ranges::find(judged_areas, m->area) != judged_areas.end()) continue;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace sacd_core::conformance::copies
