// The save's news beyond the write itself: field labels, the lines about
// problems the disc already had, and the report's JSON form.
#include <nlohmann/json.hpp>

#include <utility>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/loc_msg.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::model {

// ordered_json keeps keys in insertion order, so the output follows the order written here. The
// "sectors" key exists only when kind is "sectorPatch", so a reader has to look at kind first.
nlohmann::ordered_json to_json(const SaveReport& report) {
  nlohmann::ordered_json method;
  if (const auto* p = std::get_if<SectorPatch>(&report.write_method)) {
    method = {{"kind", "sectorPatch"}, {"sectors", p->sectors}};
  } else {
    // Whatever is not a SectorPatch lands here, so a further alternative of write_method would
    // also be reported as a full rewrite until it gets its own branch.
    method = {{"kind", "fullRewrite"}};
  }
  return {{"ok", report.ok},
          {"backupPath", report.backup_path},
          {"writeMethod", method},
          {"isoSizeAfter", report.iso_size_after},
          {"warnings", report.warnings},
          {"preExistingWarningCount", report.pre_existing_warning_count},
          {"collateral", report.collateral}};
}

}  // namespace orvisk::model

namespace orvisk::sacd::trevane::writeback {

// Finds the label by a linear search of a table that holds translation keys, not texts. A name the
// table lacks comes back unchanged, so such a field still shows, though untranslated. Names must
// match exactly, case and underscores included.
std::string window_field_label(std::string_view field) {
  static constexpr std::pair<std::string_view, std::string_view> LABELS[] = {
      {"AlbumTitle", "editor.albumTitle"},
      {"AlbumArtist", "editor.albumArtist"},
      {"AlbumPublisher", "editor.albumPublisher"},
      {"AlbumCopyright", "editor.albumCopyright"},
      {"AlbumTitlePhonetic", "editor.albumTitlePh"},
      {"AlbumArtistPhonetic", "editor.albumArtistPh"},
      {"AlbumPublisherPhonetic", "editor.albumPublisherPh"},
      {"AlbumCopyrightPhonetic", "editor.albumCopyrightPh"},
      {"DiscTitle", "editor.discTitle"},
      {"DiscArtist", "editor.discArtist"},
      {"DiscPublisher", "editor.discPublisher"},
      {"DiscCopyright", "editor.discCopyright"},
      {"DiscTitlePhonetic", "editor.discTitlePh"},
      {"DiscArtistPhonetic", "editor.discArtistPh"},
      {"DiscPublisherPhonetic", "editor.discPublisherPh"},
      {"DiscCopyrightPhonetic", "editor.discCopyrightPh"},
      {"Area_Description", "area.description"},
      {"Area_Copyright", "area.copyright"},
      {"Area_Description_Phonetic", "area.descriptionPh"},
      {"Area_Copyright_Phonetic", "area.copyrightPh"},
  };
  for (const auto& [name, key] : LABELS)
    if (name == field) return i18n::t(key);
  return std::string(field);
}

namespace {

using loc_msg::LocMsg;
using sacd_core::edit::Collateral;

// The two language bytes as text; bytes that are no text become U+FFFD.
std::string language_text(const sacd_core::edit_types::Language& code) {
  // Bytes that form valid UTF-8 as a whole pass untouched, even when they are not ASCII. Otherwise
  // they are judged singly: 0x65 0xE9 becomes "e" followed by one U+FFFD. The result is valid
  // UTF-8 either way, which matters because nlohmann's dump throws on invalid UTF-8 by default.
  const std::string raw(code.begin(), code.end());
  if (sacd_core::utf8::is_valid(raw)) return raw;
  std::string out;
  for (const char c : raw) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string area_by_kind(sacd_core::area_toc::AreaKind kind) {
  return i18n::t(kind == sacd_core::area_toc::AreaKind::Stereo ? "conf.area_name.stereo"
                                                                : "conf.area_name.multichannel");
}

// Picks the plain key for a change already made and the "_planned" one for a change still ahead,
// so a key passed through here needs both forms in the translations.
std::string key_for(std::string base, bool done) { return done ? base : base + "_planned"; }

std::string shown(const LocMsg& m) { return loc_msg::render(m, i18n::active_code()); }

// Folds the list from the left into nested pairs: a, b, c become join(join(a, b), c). A single
// item comes back without the join wording, and an empty list gives empty text.
LocMsg joined(std::vector<LocMsg> items) {
  if (items.empty()) return LocMsg::raw("");
  LocMsg out = std::move(items.front());
  for (std::size_t i = 1; i < items.size(); ++i)
    out = LocMsg::keyed("conf.member.join", {{"first", std::move(out)}, {"next", std::move(items[i])}});
  return out;
}

LocMsg sector_msg(std::uint64_t lsn) { return LocMsg::raw(std::to_string(lsn)); }

// One copy that lost: its sector and why.
LocMsg copy_sector_msg(const Collateral::CopyKept::Rewritten& r) {
  // The order of the tests matters: a copy that did not parse is reported as such even if
  // failed_check is filled. What reaches the last return parsed and names no failed check, so it
  // is said to have differed.
  if (!r.parses) return LocMsg::keyed("writeback.copy_sector.unparsed", {{"sector", sector_msg(r.lsn)}});
  if (!r.failed_check.empty())
    return LocMsg::keyed("writeback.copy_sector.failed",
                         {{"sector", sector_msg(r.lsn)}, {"check", LocMsg::raw(r.failed_check)}});
  return LocMsg::keyed("writeback.copy_sector.differed", {{"sector", sector_msg(r.lsn)}});
}

// The index counts from zero and is shown from one. It gives the channel for MasterText, and the
// area's number only when `kind` is empty; MasterToc and Manufacturer ignore it.
LocMsg copy_set_msg(Collateral::CopyKept::Set set, std::size_t index, std::optional<sacd_core::area_toc::AreaKind> kind) {
  using Set = Collateral::CopyKept::Set;
  switch (set) {
    case Set::MasterToc: return LocMsg::keyed("writeback.copy_set.master_toc");
    case Set::MasterText:
      return LocMsg::keyed("writeback.copy_set.master_text", {{"channel", LocMsg::raw(std::to_string(index + 1))}});
    case Set::Manufacturer: return LocMsg::keyed("writeback.copy_set.manufacturer");
    // Leaves the switch for the area wording below. An enumerator without a case of its own would
    // end up there too.
    case Set::AreaToc: break;
  }
  const LocMsg area = kind ? LocMsg::keyed(kind == sacd_core::area_toc::AreaKind::Stereo ? "conf.area_name.stereo"
                                                                                        : "conf.area_name.multichannel")
                           : LocMsg::keyed("writeback.collateral_area_number",
                                           {{"area", LocMsg::raw(std::to_string(index + 1))}});
  return LocMsg::keyed("writeback.copy_set.area", {{"area", area}});
}

}  // namespace

std::string render_collateral(const Collateral& c, bool done) {
  const auto n = [](std::size_t index) { return std::to_string(index + 1); };
  if (const auto* d = c.get_if<Collateral::DamagedFieldDropped>())
    return i18n::t_args(key_for("writeback.collateral_damaged_field_dropped", done),
                        {{"field", window_field_label(sacd_core::master_text::name(d->field))},
                         {"language", language_text(d->language)}});
  if (const auto* m = c.get_if<Collateral::AreaMirrorResynced>()) {
    // Without a known kind the area goes by its number, so index 0 reads as area 1.
    const std::string area = m->area_kind ? area_by_kind(*m->area_kind)
                                          : i18n::t_args("writeback.collateral_area_number", {{"area", n(m->area)}});
    if (m->members.empty())
      return i18n::t_args(key_for("writeback.collateral_area_mirror_resynced", done), {{"area", area}});
    return i18n::t_args(key_for("writeback.collateral_area_mirror_members", done),
                        {{"area", area}, {"members", shown(diag_render::member_names_msg(m->members))}});
  }
  if (const auto* k = c.get_if<Collateral::CopyKept>()) {
    std::vector<LocMsg> rewritten;
    for (const auto& r : k->rewritten) rewritten.push_back(copy_sector_msg(r));
    // With no agreeing copies there is no count to give, so the reason switches to a sentence that
    // takes none.
    const LocMsg why = k->agreeing == 0
                           ? LocMsg::keyed("writeback.copy_why.sound")
                           : LocMsg::keyed("writeback.copy_why.agreed", {{"n", LocMsg::raw(std::to_string(k->agreeing))}});
    std::vector<std::pair<std::string, LocMsg>> args{{"set", copy_set_msg(k->set, k->index, k->area_kind)},
                                                     {"kept", sector_msg(k->kept_lsn)},
                                                     {"why", why},
                                                     {"rewritten", joined(std::move(rewritten))}};
    // Suffixes are added in a fixed order, "_members" here and "_planned" last in key_for, so a
    // planned change with members looks up "writeback.collateral_copy_kept_members_planned".
    std::string key = "writeback.collateral_copy_kept";
    if (!k->members.empty()) {
      key += "_members";
      args.emplace_back("members", diag_render::member_names_msg(k->members));
    }
    return shown(LocMsg::keyed(key_for(key, done), std::move(args)));
  }
  if (const auto* e = c.get_if<Collateral::EmptyFieldDropped>())
    return i18n::t_args(key_for("writeback.collateral_empty_field_dropped", done),
                        {{"field", window_field_label(sacd_core::master_text::name(e->field))},
                         {"language", language_text(e->language)}});
  if (const auto* e = c.get_if<Collateral::EmptyAreaFieldDropped>())
    return i18n::t_args(key_for("writeback.collateral_empty_area_field_dropped", done),
                        {{"field", window_field_label(sacd_core::area_toc::name(e->field))},
                         {"area", n(e->area)},
                         {"channel", n(e->area_locale)},
                         {"language", language_text(e->language)}});
  // The last alternative is fetched without a test: std::get throws std::bad_variant_access for
  // any other, so a new kind of collateral needs its own branch above this line.
  const auto& s = std::get<Collateral::StaleListPointerCleared>(c.value);
  const std::string area = area_by_kind(s.area_kind);
  if (s.list == Collateral::ListKind::WebLinkList)
    return i18n::t_args(key_for("writeback.collateral_stale_weblink_pointer_cleared", done), {{"area", area}});
  // Zero cleared flags get a sentence of their own, without a track count. The web-link case has
  // returned before this, so the count matters for the index list alone.
  if (s.cleared_flags == 0)
    return i18n::t_args(key_for("writeback.collateral_stale_index_pointer_cleared_noflags", done), {{"area", area}});
  const std::string tracks =
      loc_msg::render(diag_render::tracks_count_msg(s.cleared_flags), i18n::active_code());
  return i18n::t_args(key_for("writeback.collateral_stale_index_pointer_cleared", done),
                      {{"area", area}, {"tracks", tracks}});
}

// Lists only the copies that are not sound, each with its sector and reason. If every copy is
// sound, the list is empty and the sentence gets empty text in its place.
std::string render_outvoted(const sacd_core::conformance::copies::CopySet& set) {
  std::vector<LocMsg> copies;
  for (const auto& c : set.copies)
    if (!c.sound()) copies.push_back(copy_sector_msg({c.lsn, c.parses, c.failed_check}));
  // The cast carries over the bare number, so the enum behind set.kind and CopyKept::Set must give
  // their enumerators the same values; otherwise the sentence names the wrong set.
  const auto kind = static_cast<Collateral::CopyKept::Set>(set.kind);
  return shown(LocMsg::keyed("writeback.copies_outvote_none",
                             {{"set", copy_set_msg(kind, set.index, set.area_kind)}, {"copies", joined(std::move(copies))}}));
}

// Goes over the warnings twice, so failing checks come first whatever their order in the span. The
// result can be shorter than the input: two failing and three undecided checks give three entries.
// Other kinds of warning add nothing.
std::vector<std::string> localized_pre_existing(std::span<const GateWarning> warnings) {
  std::vector<std::string> out;
  for (const auto& w : warnings)
    if (const auto* f = std::get_if<sacd_core::writegate::StillFailing>(&w))
      out.push_back(diag_render::conformance_line(f->id, f->message));
  // The checks left undecided share one sentence, with each one's detail under it.
  std::string details;
  std::size_t undecided = 0;
  for (const auto& w : warnings) {
    if (const auto* u = std::get_if<sacd_core::writegate::StillUndecided>(&w)) {
      // Each detail brings its own line break and indent, so the block can follow the shared
      // sentence directly and the entry becomes one string of several lines.
      details += "\n        " + u->id + ": " + u->message;
      ++undecided;
    }
  }
  if (undecided > 0) out.push_back(i18n::t_args("verify.checks_undecidable", {{"n", std::to_string(undecided)}}) + details);
  return out;
}

}  // namespace orvisk::sacd::trevane::writeback
