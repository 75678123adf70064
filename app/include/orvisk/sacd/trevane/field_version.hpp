#pragma once
// The version of the SACD format from which a few report fields exist: track
// web links and track copyright from 1.30, the extra areas from 2.0. Reports use
// it to leave out rows a disc's version does not define, or to mark a row whose
// text a disc carries although its version does not define it.
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvisk::sacd::trevane::field_version {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend constexpr auto operator<=>(const Version&, const Version&) = default;
};

// A version text: exactly one ".", each side trimmed of white space and read as
// an unsigned 32-bit decimal number with an optional leading "+". Nothing for
// anything else ("1", "1.30.0", "1.", ".5", "1.-2", an overflow).
std::optional<Version> parse(std::string_view text);

// The first version defining the field labelled by `key`; nothing for a field
// every version has.
std::optional<Version> since(std::string_view key);

// Whether a version text reads as 1.30 or later, leniently: the piece before
// the first "." is the major (0 when unreadable), the piece after it up to any
// second "." the minor (below 30 when unreadable or missing).
bool at_least_1_30_lenient(std::string_view text);

}  // namespace orvisk::sacd::trevane::field_version
