// The save's news beyond the write itself: field labels, the lines about
// problems the disc already had, and the report's JSON form.
#include <nlohmann/json.hpp>

#include <utility>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"

namespace orvisk::model {

nlohmann::json to_json(const SaveReport& report) {
  nlohmann::json method;
  if (const auto* p = std::get_if<SectorPatch>(&report.write_method)) {
    method = {{"kind", "sectorPatch"}, {"sectors", p->sectors}};
  } else {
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

std::vector<std::string> localized_pre_existing(std::span<const GateWarning> warnings) {
  std::vector<std::string> out;
  for (const auto& w : warnings)
    if (const auto* f = std::get_if<sacd_core::writegate::StillFailing>(&w))
      out.push_back(diag_render::conformance_line(f->id, f->message));
  for (const auto& w : warnings)
    if (const auto* u = std::get_if<sacd_core::writegate::StillUndecided>(&w))
      out.push_back(i18n::t_args("verify.check_undecidable", {{"id", u->id}, {"why", u->message}}));
  return out;
}

}  // namespace orvisk::sacd::trevane::writeback
