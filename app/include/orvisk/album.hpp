#pragma once
// The album view: the read-only picture of one image that the window shows
// the moment a disc is opened. It starts from the quick summary and the
// reader's warnings, adds the issue scan's findings and the failing checks of
// the catalogue, and carries every sentence twice: rendered in the language of
// the moment and as the deferred message it was rendered from, so the window
// can render it again after a language switch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/loc_msg.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/describe/disc_model.hpp"
#include "sacd_core/match/area_match.hpp"

namespace orvisk::model {

// One issue-scan finding as the window shows it.
struct ConformanceFinding {
  sacd_core::conformance::Category category = sacd_core::conformance::Category::Broken;
  sacd_core::conformance::FindingCode code = sacd_core::conformance::FindingCode::SourceUnreadable;
  std::string title;
  std::string detail;
  loc_msg::LocMsg title_spec;
  loc_msg::LocMsg detail_spec;
  bool repairable = false;
  // The text channel the repair names (an empty declared channel to remove).
  std::optional<std::uint8_t> repair_locale;
  // Damage to the disc rather than a matter of layout.
  bool damage = false;
  bool operator==(const ConformanceFinding&) const = default;
};

struct Album {
  std::string iso_path;  // exactly as the caller gave it
  std::uint64_t iso_size = 0;
  bool is_mch = false;
  std::string artist;
  std::string album;
  std::string publisher;
  std::string copyright;
  std::string catalog;
  bool has_genre = false;
  std::uint16_t year = 0;
  std::uint16_t disc_number = 0;
  std::uint16_t disc_total = 0;
  std::optional<sacd_core::disc_model::AreaInfo> stereo;
  std::optional<sacd_core::disc_model::AreaInfo> mch;
  std::vector<std::string> tracks;
  sacd_core::area_match::AreaRelationship area_relationship = sacd_core::area_match::AreaRelationship::Single;
  std::vector<std::string> warnings;
  std::vector<loc_msg::LocMsg> warning_specs;
  std::vector<sacd_core::disc_model::DiscWarning> disc_warnings;
  std::vector<ConformanceFinding> conformance;
  std::vector<std::string> failed_checks;
  std::vector<loc_msg::LocMsg> failed_check_specs;
  bool audio_damaged = false;
  // The verdict on the structure by the same rule as the check of the image:
  // true only when every check ran and none failed; absent when some could
  // not run (or the image did not import).
  std::optional<bool> conformant;
  bool operator==(const Album&) const = default;
};

}  // namespace orvisk::model

namespace orvisk::disc_map {

// The album view of the image at `path`, from its summary and the reader's
// warnings. Never fails: it scans the image for findings, imports it for the
// catalogue (an image that does not import lists no failing checks) and
// renders every sentence in the active language.
model::Album album_for_path(sacd_core::disc_model::ParsedDisc summary, std::string path,
                            std::vector<sacd_core::disc_model::ReaderIssue> warnings);

// A reader warning as a deferred message.
loc_msg::LocMsg reader_issue_msg(const sacd_core::disc_model::ReaderIssue& issue);

// A finding's title and detail as deferred messages.
loc_msg::LocMsg finding_title_msg(const sacd_core::conformance::Finding& finding);
loc_msg::LocMsg finding_detail_msg(const sacd_core::conformance::Finding& finding);

// The finding as the window shows it, its sentences rendered in `lang`.
model::ConformanceFinding conformance_finding(const sacd_core::conformance::Finding& finding, std::string_view lang);

}  // namespace orvisk::disc_map
