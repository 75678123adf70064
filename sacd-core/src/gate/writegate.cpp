/*
 * Decides whether a write may stand by comparing the outcomes of the same checks before and after
 * it. `in_place_for` derives from the two region lists which declared changes the write makes, and
 * `delta` uses that to excuse checks that stop applying because of them. `baseline_is_usable` is
 * the matching test for the first run alone, and `compare_to_baseline` holds a stored record
 * against a new run. Results are matched by check id throughout, so a check missing on either side
 * is itself a finding.
 */
#include "sacd_core/gate/writegate.hpp"

#include <map>
#include <set>

#include "sacd_core/layout/compile.hpp"

namespace sacd_core::writegate {
namespace {

using Tag = CheckOutcome::Tag;
using backup::RecordedOutcome;

constexpr std::uint64_t MASTER_TOC_LSN = 510;

// Pass and NotApplicable are stored without text; the other kinds keep theirs, which
// `compare_to_baseline` needs for Fail and Undecidable.
RecordedOutcome recorded(const CheckOutcome& o) {
  switch (o.tag) {
    case Tag::Pass: return {RecordedOutcome::Kind::Pass, {}};
    case Tag::Fail: return {RecordedOutcome::Kind::Fail, o.text};
    case Tag::NotApplicable: return {RecordedOutcome::Kind::NotApplicable, {}};
    case Tag::Undecidable: return {RecordedOutcome::Kind::Undecidable, o.text};
    case Tag::IoUnavailable: return {RecordedOutcome::Kind::IoUnavailable, o.text};
  }
  return {};
}

// The emitted Master TOC sector at LSN 510, when the layout has it typed there.
std::optional<std::vector<std::uint8_t>> master_toc_sector(std::span<const read::Region> regions) {
  const auto lsns = layout::region_lsns(regions);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (lsns[i] != MASTER_TOC_LSN) continue;
    const auto* toc = regions[i].get_if<master_toc::MasterToc>();
    // Another kind of region at this sector means there is no typed Master TOC to read, so the
    // search ends without a result.
    if (toc == nullptr) return std::nullopt;
    auto bytes = toc->emit();
    // `declared_sets` reads up to byte 128 + 39 = 167, so at least 168 bytes are needed. An emit
    // error counts as no sector, and callers then report no change.
    if (!bytes || bytes->size() < 168) return std::nullopt;
    return *std::move(bytes);
  }
  return std::nullopt;
}

// The padding may be present as an opaque stretch or as plain bytes, and both count, so turning
// one into the other is no change. Less than one full sector does not count.
bool has_pad_stretch(std::span<const read::Region> regions) {
  for (const auto& r : regions) {
    if (const auto* o = r.opaque(read::OpaqueKind::AreaTocPad); o && o->len >= 2048) return true;
    if (const auto* b = r.get_if<read::BytesRegion>(); b && b->kind == read::OpaqueKind::AreaTocPad && b->bytes.size() >= 2048)
      return true;
  }
  return false;
}

// The ids each declared change may turn inapplicable.
bool excused(const InPlaceDeclared& d, std::string_view id) {
  static const std::set<std::string_view> charsets = {"text_channels.text_fits_declared_charset",
                                                      "text_channels.two_byte_text_in_declared_table"};
  static const std::set<std::string_view> sequence = {"area_data.track_offset_first_disc_zero"};
  static const std::set<std::string_view> weblinks = {"weblink.signature",        "weblink.max_4_sectors",
                                                      "weblink.reserved_zero",    "weblink.present_has_link",
                                                      "weblink.ptr_zero_iff_absent", "weblink.first_nonzero_ptr_524"};
  static const std::set<std::string_view> pad = {"volume_space.area_toc_gap_zero"};
  // Each flag opens only its own set of ids, so a change of character sets cannot excuse a weblink
  // check that stopped applying.
  return (d.charsets_changed && charsets.contains(id)) || (d.album_sequence_changed && sequence.contains(id)) ||
         (d.weblink_lists_changed && weblinks.contains(id)) || (d.area_toc_pad_changed && pad.contains(id));
}

}  // namespace

backup::BaselineRecord Baseline::to_record() const {
  backup::BaselineRecord out;
  for (const auto& [id, o] : outcomes) out.outcomes.emplace_back(std::string(id.text()), recorded(o));
  return out;
}

// An empty optional means the baseline can be used; otherwise every check that could not read is
// returned. The `false` marks a decline from the baseline run, where `delta` sets `true` for the
// run after the write.
std::optional<std::vector<IoDecline>> baseline_is_usable(const Outcomes& outcomes) {
  std::vector<IoDecline> declines;
  for (const auto& [id, o] : outcomes) {
    if (o.tag == Tag::IoUnavailable) declines.push_back({o.text, std::string(id.text()), false});
  }
  if (declines.empty()) return std::nullopt;
  return declines;
}

std::optional<DeclaredSets> declared_sets(std::span<const read::Region> regions) {
  const auto sector = master_toc_sector(regions);
  if (!sector) return std::nullopt;
  DeclaredSets out;
  out.count = (*sector)[128];
  for (std::size_t j = 0; j < out.count; ++j) {
    // Entry 0 is at offset 10, byte 138 of the sector, and entry 7 at offset 38, byte 166. Entry 8
    // would be at 42, outside the field, so it is recorded as not present with value 0 and no byte
    // beyond the field is read.
    const std::size_t at = 10 + 4 * j;  // within the 40-byte field
    const bool present = at < 40;
    out.channels.emplace_back(present, present ? (*sector)[128 + at] : 0);
  }
  return out;
}

std::vector<std::pair<std::uint64_t, bool>> declared_weblink_lists(std::span<const read::Region> regions) {
  const auto lsns = layout::region_lsns(regions);
  std::vector<std::pair<std::uint64_t, bool>> out;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto* toc = regions[i].get_if<area_toc::AreaToc>();
    if (toc == nullptr) continue;
    const auto& p = toc->list_pointers;
    // A list counts only if its pointer is set and lies after the track text pointer, when there
    // is one. Text at 5 and weblinks at 9 count as declared; text at 9 and weblinks at 5 do not.
    const bool declared =
        p.track_weblink_list_ptr != 0 && (p.track_text_ptr == 0 || p.track_text_ptr < p.track_weblink_list_ptr);
    out.emplace_back(lsns[i], declared);
  }
  return out;
}

// Compares the regions before and after to find which declarations changed. Where a Master TOC is
// not available on both sides, its two flags stay false, so nothing is excused on the strength of
// a guess.
WritePath in_place_for(std::span<const read::Region> before, std::span<const read::Region> after) {
  InPlaceDeclared d;
  const auto sets_before = declared_sets(before);
  const auto sets_after = declared_sets(after);
  d.charsets_changed = sets_before && sets_after && *sets_before != *sets_after;
  const auto toc_before = master_toc_sector(before);
  const auto toc_after = master_toc_sector(after);
  d.album_sequence_changed = toc_before && toc_after && ((*toc_before)[18] != (*toc_after)[18] ||
                                                         (*toc_before)[19] != (*toc_after)[19]);
  // Keeps only the sectors of Area TOCs that declare a list. An Area TOC without one can thus come
  // or go unnoticed, while a declared list at another LSN counts as a change.
  const auto set_of = [](const std::vector<std::pair<std::uint64_t, bool>>& v) {
    std::set<std::uint64_t> s;
    for (const auto& [lsn, declared] : v) {
      if (declared) s.insert(lsn);
    }
    return s;
  };
  d.weblink_lists_changed = set_of(declared_weblink_lists(before)) != set_of(declared_weblink_lists(after));
  d.area_toc_pad_changed = has_pad_stretch(before) != has_pad_stretch(after);
  // With no change the plain `InPlace` is returned, for which `delta` excuses no check that
  // stopped applying.
  if (!d.charsets_changed && !d.album_sequence_changed && !d.weblink_lists_changed && !d.area_toc_pad_changed)
    return InPlace{};
  return d;
}

// Sorts each check into reasons, declines or warnings by its outcome before and after the write. A
// fault that was there before only warns; one that is new refuses.
GateVerdict delta(const Outcomes& baseline, const Outcomes& after, const WritePath& path) {
  std::map<std::string_view, const CheckOutcome*> before;
  for (const auto& [id, o] : baseline) before[id.text()] = &o;
  std::vector<DeltaReason> reasons;
  std::vector<IoDecline> declines;
  std::vector<GateWarning> warnings;
  for (const auto& [cid, now] : after) {
    const std::string id(cid.text());
    const auto it = before.find(cid.text());
    if (it == before.end()) {
      reasons.push_back(MissingId{id});
      continue;
    }
    const CheckOutcome& was = *it->second;
    // Without a readable baseline nothing can be said about a change, so this comes before the new
    // outcome is looked at, even if that is a Pass or a Fail.
    if (was.tag == Tag::IoUnavailable) {
      declines.push_back({was.text, id, false});
      continue;
    }
    switch (now.tag) {
      case Tag::Pass: break;
      case Tag::Fail:
        if (was.tag == Tag::Fail) warnings.push_back(StillFailing{id, now.text});
        else reasons.push_back(Violation{id, now.text});
        break;
      case Tag::NotApplicable: {
        // A check that did not apply before has lost nothing. Any other outcome turning into
        // NotApplicable means the write took away what the check looked at, which needs a rebuild
        // or a matching declared change as its excuse.
        if (was.tag == Tag::NotApplicable) break;
        const auto* declared = std::get_if<InPlaceDeclared>(&path);
        if (std::holds_alternative<Rebuild>(path) || (declared && excused(*declared, id)))
          warnings.push_back(ExcusedNotApplicable{id});
        else
          reasons.push_back(Blinded{id});
        break;
      }
      case Tag::Undecidable:
        // Undecidable after a Pass or a Fail is a refusal, since the write left something that
        // could be judged before and now cannot.
        if (was.tag == Tag::Undecidable) warnings.push_back(StillUndecided{id, now.text});
        else reasons.push_back(Unparseable{id, now.text});
        break;
      case Tag::IoUnavailable: declines.push_back({now.text, id, true}); break;
    }
  }
  // The loop above sees only ids of the new run, so this one finds checks that vanished from it.
  for (const auto& [cid, o] : baseline) {
    const bool present = std::any_of(after.begin(), after.end(), [&](const auto& p) { return p.first == cid; });
    if (!present) reasons.push_back(MissingId{std::string(cid.text())});
  }
  // The order sets the priority: one reason refuses even if other checks could not be read, and
  // declines keep the verdict from being a pass.
  if (!reasons.empty()) return Refused{std::move(reasons)};
  if (!declines.empty()) return Unreadable{std::move(declines)};
  return Passed{std::move(warnings)};
}

// Returns either the ids found on one side only or the list of differing outcomes. An empty list
// of differences means that record and run agree.
BaselineComparison compare_to_baseline(const backup::BaselineRecord& record, const Outcomes& outcomes) {
  std::map<std::string, RecordedOutcome> stored, current;
  for (const auto& [id, o] : record.outcomes) stored[id] = o;
  for (const auto& [id, o] : outcomes) current[std::string(id.text())] = recorded(o);
  ChangedCheckSet changed;
  for (const auto& [id, o] : stored) {
    if (!current.contains(id)) changed.only_in_record.push_back(id);
  }
  for (const auto& [id, o] : current) {
    if (!stored.contains(id)) changed.only_in_run.push_back(id);
  }
  // Returned before any outcome is compared, and it also guarantees that `current.at(id)` below
  // finds every stored id.
  if (!changed.only_in_record.empty() || !changed.only_in_run.empty()) return changed;
  std::vector<Differing> differing;
  for (const auto& [id, s] : stored) {
    const auto& c = current.at(id);
    using K = RecordedOutcome::Kind;
    // An outcome that could not be read, on either side, is no evidence of a difference and is
    // passed over.
    if (s.kind == K::IoUnavailable || c.kind == K::IoUnavailable) continue;
    // Two failures with different texts are different findings: a stored Fail "a" against a new
    // Fail "b" is reported, while two passes are equal whatever their text.
    const bool texts_matter = s.kind == K::Fail || s.kind == K::Undecidable;
    if (s.kind != c.kind || (texts_matter && s.message != c.message)) differing.push_back({id, s, c});
  }
  return differing;
}

}  // namespace sacd_core::writegate
