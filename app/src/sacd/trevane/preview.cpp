// What a save would do, found without writing: the plan applied in memory,
// the layouts compared, the gate's catalogue comparison run dry, and how full
// the text areas would be.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/refusal.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/collateral.hpp"
#include "sacd_core/layout/compile.hpp"
#include "writeback_support.hpp"

namespace orvisk::sacd::trevane::grow {
namespace {

namespace writegate = sacd_core::writegate;
using sacd_core::edit_types::EditError;
using sacd_core::read::Region;
using Kind = EditError::Kind;

DiffSummary refused(std::string sentence) {
  DiffSummary s;
  // The sentence is copied here before the next line moves it away; the other order would leave an
  // empty error.
  s.errors = {sentence};
  s.refused = std::move(sentence);
  return s;
}

}  // namespace

// Chooses the sentence for a refused edit and, for some errors, a separate diagnostic. An error
// wrapped from the lower layer is rendered as it is, without a diagnostic.
EditRefusal edit_refusal(const EditError& raw, const std::vector<sacd_core::edit::MetadataEdit>& plan,
                         const sacd_core::read::Disc& disc) {
  const EditError error = diag_render::name_the_overflowing_field(raw, plan);
  if (const auto* inner = error.get_if<EditError::FromSacd>()) return {diag_render::render_error(inner->error), {}};
  // Plan errors can be nested. The innermost one decides how the refusal is treated, but the
  // localized sentence is made from the outer error, so the context that the wrappers add is kept.
  // The pointer runs into error, which must therefore outlive it.
  const EditError* innermost = &error;
  while (const auto* wrapped = innermost->get_if<EditError::PlanEditFailed>()) innermost = &*wrapped->source;
  const auto localized = [&] { return diag_render::render_edit_error_localized_in(error, diag_render::area_kinds(disc.areas)); };
  std::optional<std::string> diagnostic;
  // Reflow is the one kind that gets a diagnostic, and its text is the same localized sentence.
  if (innermost->kind() == Kind::Reflow) diagnostic = localized();
  switch (innermost->kind()) {
    // These kinds are shown with the engine's own text inside a general sentence instead of a
    // localized one.
    case Kind::LocaleNotYetTyped:
    case Kind::WireOpFieldMismatch:
    case Kind::WireOpTrackFieldMismatch:
    case Kind::TrackTextAbsentCreatable:
      return {i18n::t_args("edit.err.engine_detail", {{"detail", innermost->display()}}), diagnostic};
    default:
      return {localized(), diagnostic};
  }
}

namespace {

const sacd_core::master_toc::MasterToc* master_toc_of(const sacd_core::read::Disc& disc) {
  // Looked up by byte position: sector 510 of 2048 bytes each starts at byte 1044480. The result
  // is null when no region is found there or when it holds something other than a Master TOC, and
  // otherwise points into disc.
  const auto* head = sacd_core::read::head_region_at(disc.master, 510ULL * 2048);
  return head ? head->get_if<sacd_core::master_toc::MasterToc>() : nullptr;
}

// The character-set code channel `channel` declares in the Master TOC.
std::optional<std::uint8_t> master_charset_code(const sacd_core::read::Disc& disc, std::uint8_t channel) {
  const auto* toc = master_toc_of(disc);
  if (!toc) return std::nullopt;
  // Each channel takes four bytes after the first eight, with the code two bytes in: channel 0
  // reads byte 10, channel 1 byte 14.
  const std::size_t at = 8 + 4 * std::size_t{channel} + 2;
  // The first byte is the number of channels. It is tested for presence before it is read, and the
  // offset is tested as well because the count may promise more than the block holds.
  if (toc->text_channels.empty() || channel >= toc->text_channels[0] || at >= toc->text_channels.size())
    return std::nullopt;
  return toc->text_channels[at];
}

// Bytes the album text of `channel` takes, each present field with its
// terminator.
std::uint64_t master_text_used(const sacd_core::read::Disc& disc, std::uint8_t channel) {
  const auto code = master_charset_code(disc, channel);
  const auto* text = disc.master_text(channel);
  // A channel without a declared code or without text counts as using nothing.
  if (!code || !text) return 0;
  const auto charset = sacd_core::text::CharSet::from_disc_code(*code);
  std::uint64_t used = 0;
  for (std::size_t f = 0; f < sacd_core::master_text::kMasterFieldCount; ++f) {
    const auto bytes =
        text->raw_field_bytes_with_charset(static_cast<sacd_core::master_text::MasterField>(f), charset);
    // A three-byte field with a one-byte terminator takes 4 bytes. An empty field takes none, not
    // even its terminator.
    if (bytes && !bytes->empty()) used += bytes->size() + charset.terminator_width();
  }
  return used;
}

void measure_areas(const sacd_core::read::Disc& disc, DiffSummary& s) {
  for (const auto& area : disc.areas) {
    const sacd_core::area_toc::AreaToc* toc = nullptr;
    const sacd_core::track_text::TrackText* text = nullptr;
    for (const auto& r : area.toc_1) {
      // The first region of each type in the area is used; later ones are ignored.
      if (const auto* t = r.get_if<sacd_core::area_toc::AreaToc>(); t && !toc) toc = t;
      if (const auto* t = r.get_if<sacd_core::track_text::TrackText>(); t && !text) text = t;
    }
    // An area without both regions, or whose table declares no text channel, is passed over and
    // leaves its figures in the summary unset.
    if (!toc || !text || toc->text_channels.size() < 11 || toc->text_channels[0] == 0) continue;
    // Every channel's entries against the room they have without growing
    // the block: the same figures the editor's meter shows.
    const std::uint64_t used = text->entry_bytes();
    const std::optional<std::uint64_t> cap = text->entry_room();
    // Areas of a kind other than Stereo are written to the multichannel figures.
    const bool stereo = toc->kind == sacd_core::area_toc::AreaKind::Stereo;
    (stereo ? s.stereo_block_used : s.mch_block_used) = used;
    (stereo ? s.stereo_block_cap : s.mch_block_cap) = cap;
  }
}

std::uint64_t layout_sectors(std::span<const Region> regions) {
  std::uint64_t bytes = 0;
  for (const auto& r : regions) bytes += r.byte_len();
  // The sum is rounded up once, not region by region: 2048 bytes make one sector and 2049 make
  // two.
  return (bytes + 2047) / 2048;
}

// Whether every region keeps its length and first sector.
bool same_positions(std::span<const Region> a, std::span<const Region> b) {
  if (a.size() != b.size()) return false;
  // Equal lengths are compared pair by pair first; the start sectors are then computed for both
  // lists and have to agree as well.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].byte_len() != b[i].byte_len()) return false;
  return sacd_core::layout::region_lsns(a) == sacd_core::layout::region_lsns(b);
}

}  // namespace

// Reads the image and passes it to the overload below. Both failures here come before the plan is
// looked at, so the sentence also serves as the diagnostic.
DiffSummary preview_edits(const fs::path& image_path, const std::vector<sacd_core::edit::MetadataEdit>& plan) {
  auto disc = sacd_core::read::import_iso(image_path);
  if (!disc) {
    auto s = refused(diag_render::render_error(disc.error()));
    s.refusal_diagnostic = s.refused;
    return s;
  }
  if (disc->is_not_an_image()) {
    auto s = refused(i18n::t("grow.not_sacd_image"));
    s.refusal_diagnostic = s.refused;
    return s;
  }
  return preview_edits(*disc, image_path, plan);
}

DiffSummary preview_edits(const sacd_core::read::Disc& disc, const fs::path& image_path,
                          const std::vector<sacd_core::edit::MetadataEdit>& plan) {
  // As the save: the copies the disc keeps first, then the plan.
  const auto judgement = sacd_core::conformance::copies::judge_copies(disc, image_path);
  // Yields an edited disc in memory and leaves the given one as it was, so both can be laid out
  // and compared below.
  auto edited = sacd_core::conformance::copies::apply_judged_plan(disc, judgement, sacd_core::edit::EditPlan{plan});
  if (!edited) {
    // The error is one of two things: copies on the disc that outvote each other, or an edit the
    // engine refused. The second also keeps the raw error in refused_edit, from which to_json
    // derives the refusal's kind.
    if (const auto* o = std::get_if<sacd_core::conformance::copies::Outvoted>(&edited.error())) {
      auto s = refused(writeback::render_outvoted(o->set));
      s.refusal_diagnostic = s.refused;
      return s;
    }
    const auto& error = std::get<sacd_core::edit_types::EditError>(edited.error());
    auto why = edit_refusal(error, plan, disc);
    auto s = refused(std::move(why.sentence));
    s.refusal_diagnostic = std::move(why.diagnostic);
    s.refused_edit = error;
    return s;
  }

  const auto source_layout = sacd_core::layout::compile_layout(disc);
  const auto edited_layout = sacd_core::layout::compile_layout(*edited);
  // Decides between the two ways of saving: an unchanged structure is written in place, anything
  // else is rebuilt, and the summary then reports will_grow.
  const bool unchanged = writeback::layout_structurally_unchanged(source_layout.regions, edited_layout.regions);

  const auto locales = sacd_core::edit::plan_text_locales(plan);
  // The text figures describe one channel, the first that the plan touches, or channel 0 for a
  // plan without text edits.
  const std::uint8_t channel = locales.empty() ? 0 : locales.front();
  std::string charset;
  // Read from the edited disc, so a plan that changes the character set shows the new one.
  if (const auto code = master_charset_code(*edited, channel)) charset = diag_render::charset_code_name_in(*code, "charset");

  // A layout that cannot be written is refused before the catalogue is run. If the issues all
  // count as repairable drift, the summary says so and leaves out the diagnostic.
  if (auto refusal = writeback::detail::layout_refusal(edited_layout.regions)) {
    auto s = refused(std::move(*refusal));
    s.will_grow = !unchanged;
    s.charset = charset;
    s.repairable_refusal =
        sacd_core::conformance::edited_issues_all_repairable_drift(edited_layout.regions, disc, image_path);
    if (!s.repairable_refusal) s.refusal_diagnostic = s.refused;
    return s;
  }

  // The gate, dry: the after-run reads the file only where the edited disc
  // keeps every region in place, and then through the sectors the in-place
  // write would put back, laid over the file in memory: a check reading the
  // image judges the disc as the save would leave it, not its old sectors
  // beside the new model.
  {
    // An unchanged structure alone is not enough: the regions must also keep their lengths and
    // first sectors, or checks reading the file would look in the wrong places.
    const bool in_place_positions = unchanged && same_positions(source_layout.regions, edited_layout.regions);
    const writegate::WritePath path = unchanged ? writegate::in_place_for(source_layout.regions, edited_layout.regions)
                                                : writegate::WritePath{writegate::Rebuild{}};
    std::shared_ptr<const sacd_core::file::SectorOverlay> written;
    if (in_place_positions) {
      auto overlay = writeback::detail::in_place_overlay(source_layout.regions, edited_layout.regions);
      // An overlay that cannot be built ends the preview with its own refusal, since the after-run
      // would otherwise judge the old sectors.
      if (!overlay) return refused(std::move(overlay.error()));
      written = std::move(*overlay);
    }
    const auto baseline = writeback::detail::run_catalogue(disc, image_path);
    // With moved regions the path is empty, so the checks are given no image whose sectors no
    // longer fit the model.
    const auto after =
        writeback::detail::run_catalogue(*edited, in_place_positions ? image_path : fs::path(), std::move(written));
    const auto verdict = writegate::delta(baseline, after, path);
    // A refusal is the one verdict that stops the preview. Checks that could not be read do not,
    // unlike in the gate after a real write.
    if (const auto* r = std::get_if<writegate::Refused>(&verdict)) {
      std::vector<writegate::DeltaReason> reasons;
      for (const auto& reason : r->reasons)
        if (in_place_positions || std::holds_alternative<writegate::Violation>(reason)) reasons.push_back(reason);
      if (!reasons.empty())
        return refused(i18n::t_args("grow.preview_gate_refused", {{"detail", diag_render::delta_refusal_detail(reasons)}}));
    }
  }

  DiffSummary s;
  s.ok = true;
  s.track_text_fits = true;
  s.will_grow = !unchanged;
  s.charset = charset;
  const std::uint64_t before = layout_sectors(source_layout.regions), grown = layout_sectors(edited_layout.regions);
  // The comparison guards the unsigned subtraction: a smaller layout gives 0 instead of wrapping
  // round. Growth beyond 32 bits is capped at UINT32_MAX. From 100 to 103 sectors the result is 3.
  s.iso_will_grow_sectors = grown > before ? static_cast<std::uint32_t>(std::min<std::uint64_t>(grown - before, UINT32_MAX)) : 0;
  // Both measurements take the edited disc, so they show how full the text areas would be after
  // the save.
  s.master_text_used = master_text_used(*edited, channel);
  measure_areas(*edited, s);
  // Lists side effects by comparing the source with the edited disc, under the same judgement of
  // the copies that was used to apply the plan.
  for (const auto& c : sacd_core::conformance::copies::collateral_keeping_copies(disc, *edited, judgement))
    s.collateral.push_back(writeback::render_collateral(c, false));
  return s;
}

namespace {

// The kind of the refusal for the page: the edit error's, or "Other" for a
// refusal the edit engine did not make; null when nothing was refused.
nlohmann::ordered_json refusal_record(const DiffSummary& s) {
  if (!s.refused) return nullptr;
  return s.refused_edit ? refusal::of_edit_error(*s.refused_edit) : refusal::other();
}

}  // namespace

// Absent values are written as null and not left out, so the page finds the same keys whether the
// plan was accepted or refused.
nlohmann::ordered_json to_json(const DiffSummary& s) {
  const auto optional = [](const auto& v) -> nlohmann::ordered_json {
    if (!v) return nullptr;
    return *v;
  };
  return {{"ok", s.ok},
          {"collateral", s.collateral},
          {"trackTextFits", s.track_text_fits},
          {"errors", s.errors},
          {"warnings", s.warnings},
          {"charset", s.charset},
          {"masterTextUsed", s.master_text_used},
          {"stereoBlockUsed", optional(s.stereo_block_used)},
          {"mchBlockUsed", optional(s.mch_block_used)},
          {"stereoBlockCap", optional(s.stereo_block_cap)},
          {"mchBlockCap", optional(s.mch_block_cap)},
          {"isoWillGrowSectors", s.iso_will_grow_sectors},
          {"willGrow", s.will_grow},
          {"refused", optional(s.refused)},
          {"refusal", refusal_record(s)},
          {"refusalDiagnostic", optional(s.refusal_diagnostic)},
          {"repairableRefusal", s.repairable_refusal}};
}

}  // namespace orvisk::sacd::trevane::grow
