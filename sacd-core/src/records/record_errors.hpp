/*
 * Declares the builders for two families of error: malformed gives the SacdError that parsing and
 * emitting return, and the others give the EditError of the editing calls.
 */
#pragma once
// The one place where the records build their error values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/base/error.hpp"

namespace sacd_core::detail {

using sacd_core::edit_types::EditError;
using sacd_core::error::SacdError;

inline SacdError malformed(std::string text) { return SacdError::malformed(std::move(text)); }

EditError field_too_long(std::string_view field, std::size_t actual, std::size_t limit);
EditError locale_out_of_range(std::uint8_t locale, std::uint8_t n_text_channels);
EditError sacd_text(std::string text);
EditError invalid_date(std::uint16_t year, std::uint8_t month, std::uint8_t day);
EditError invalid_genre4(std::string_view reason);
EditError aliased_positions(std::vector<std::uint16_t> offsets);
EditError repair_exceeds_heap(std::size_t used, std::size_t budget);

}  // namespace sacd_core::detail
