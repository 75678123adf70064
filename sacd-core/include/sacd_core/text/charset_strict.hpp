#pragma once
// The strict double-byte code tables: which two-byte codes each double-byte
// set may write (JIS X 0208, KS C 5601, GB 2312, the common part of Big5).
// Membership is decided by code alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sacd_core/text/text.hpp"

namespace sacd_core::charset_strict {

// 65536 bits: code v (lead byte * 256 + trail byte) is bit v % 64 of word v / 64.
using CodeTable = std::array<std::uint64_t, 1024>;

// Builds a table from a code list: UTF-8 text, lines separated by LF (a CR
// right before the LF is dropped); lines starting with "#" are comments; every
// other line is exactly four upper-case hexadecimal digits, lead byte 81..FE,
// trail byte 40..FE, strictly ascending. Nothing when the list breaks a rule
// (an empty line included) or holds no code.
std::optional<CodeTable> build_table(std::string_view code_list);

// The code list the program carries for a double-byte set; empty for any other set.
std::string_view code_list(text::CharSet set);

// Whether `code` is in the strict table of the double-byte `set`. The set's
// table (SET_3 .. SET_6, by disc code) is built from its code list on the first
// call for that set, once per process; false for every code when the table is
// absent and for every set that is not double-byte.
bool two_byte_code_allowed(text::CharSet set, std::uint16_t code);

// How many times the table of `set` has been built in this process (0 or 1);
// lets callers and tests see that the once-only building holds.
std::size_t times_built(text::CharSet set);

}  // namespace sacd_core::charset_strict
