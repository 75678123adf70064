/*
 * Wraps the details of a refused edit in the matching EditError alternative. Text passed as a view
 * is copied into a string, so the error stays valid after the caller's buffer is gone.
 */
#include "records/record_errors.hpp"

namespace sacd_core::detail {

EditError field_too_long(std::string_view field, std::size_t actual, std::size_t limit) {
  // Both numbers are bytes, the needed size first; callers include terminators where the field
  // stores them.
  return EditError::FieldTooLong{std::string(field), actual, limit};
}
EditError locale_out_of_range(std::uint8_t locale, std::uint8_t n) { return EditError::LocaleOutOfRange{locale, n}; }
EditError sacd_text(std::string text) { return EditError::Sacd{std::move(text)}; }
EditError invalid_date(std::uint16_t y, std::uint8_t m, std::uint8_t d) { return EditError::InvalidDate{y, m, d}; }
EditError invalid_genre4(std::string_view reason) { return EditError::InvalidGenre4{std::string(reason)}; }
EditError aliased_positions(std::vector<std::uint16_t> offsets) {
  // The list of positions is moved into the error, not copied.
  return EditError::AliasedPositionsRequireRepairFirst{std::move(offsets)};
}
EditError repair_exceeds_heap(std::size_t used, std::size_t budget) {
  return EditError::RepairExceedsHeapBudget{used, budget};
}

}  // namespace sacd_core::detail
