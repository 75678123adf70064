/*
 * Maps the alternative held by a warning or a reader issue to a fixed string, using the variant's
 * index as the subscript of a table, and defines the copy, move and comparison members of both
 * types. The tables hold string literals, so the returned views stay valid after the object is
 * gone.
 */
#include "sacd_core/describe/disc_model.hpp"

#include <iterator>

namespace sacd_core::disc_model {

std::string_view DiscWarning::name() const {
  static constexpr std::string_view kNames[] = {
      "master_toc_cross_copy_mismatch",
      "master_text_cross_copy_mismatch",
      "manuf_info_cross_copy_mismatch",
  };
  // Checks only the number of names. The order must follow the alternatives of Value by hand:
  // swapping two entries still compiles but mislabels both warnings.
  static_assert(std::size(kNames) == std::variant_size_v<Value>);
  return kNames[value.index()];
}

std::string_view ReaderIssue::key() const {
  static constexpr std::string_view kKeys[] = {
      "diag.master_text_missing",
      "diag.extra_area_ignored",
      "diag.area_parse_error",
      "diag.stereo_mch_titles_differ",
      "diag.mirror_toc_pointer_out_of_range",
      "diag.toc_mirror_mismatch",
      "diag.track_titles_unreadable",
      "diag.track_title_block_incomplete",
      "diag.cross_copy_backup_unreadable",
  };
  // A new alternative without a key stops the build here rather than reading past the table.
  static_assert(std::size(kKeys) == std::variant_size_v<Value>);
  return kKeys[value.index()];
}

std::string_view area_kind_key(AreaKind kind) {
  return kind == AreaKind::Stereo ? "diag.area_kind.stereo" : "diag.area_kind.multichannel";
}

// The move members below are noexcept, so a throwing move of the value would terminate the
// program; this turns that into a build error.
static_assert(std::is_nothrow_move_constructible_v<DiscWarning::Value>);
DiscWarning::DiscWarning(const DiscWarning&) = default;
DiscWarning::DiscWarning(DiscWarning&&) noexcept = default;
DiscWarning& DiscWarning::operator=(const DiscWarning&) = default;
DiscWarning& DiscWarning::operator=(DiscWarning&&) noexcept = default;
DiscWarning::~DiscWarning() = default;
bool DiscWarning::operator==(const DiscWarning&) const = default;

static_assert(std::is_nothrow_move_constructible_v<ReaderIssue::Value>);
ReaderIssue::ReaderIssue(const ReaderIssue&) = default;
ReaderIssue::ReaderIssue(ReaderIssue&&) noexcept = default;
ReaderIssue& ReaderIssue::operator=(const ReaderIssue&) = default;
ReaderIssue& ReaderIssue::operator=(ReaderIssue&&) noexcept = default;
ReaderIssue::~ReaderIssue() = default;
bool ReaderIssue::operator==(const ReaderIssue&) const = default;

}  // namespace sacd_core::disc_model
