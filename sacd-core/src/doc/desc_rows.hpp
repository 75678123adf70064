#pragma once
// Small row builders shared by the SACD record describers.
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "sacd_core/base/error.hpp"
#include "sacd_core/doc/field.hpp"

namespace sacd_core::sector_desc::rows {

inline bool starts_with(Bytes b, std::string_view sig) {
  return b.size() >= sig.size() && std::memcmp(b.data(), sig.data(), sig.size()) == 0;
}

inline error::SacdError malformed(std::string text) { return error::SacdError::malformed(std::move(text)); }

inline std::uint8_t byte_or_zero(Bytes b, std::uint64_t at) { return at < b.size() ? b[at] : 0; }

// A Reserved run [from, to) of bytes the format sets to zero.
inline FieldInstance reserved(Bytes b, std::uint32_t from, std::uint32_t to, std::string_view spec) {
  return field("Reserved", "Uint8 = 0", spec, from, to - from, render(b, from, to - from));
}

// The signature row of a record.
inline FieldInstance signature(Bytes b, std::string_view name, std::string_view type, std::string_view spec) {
  return field(std::string(name), type, spec, 0, 8, render(b, 0, 8));
}

inline std::string indexed(std::string_view name, std::uint64_t n) { return fmt::format("{}[{}]", name, n); }
inline std::string indexed(std::string_view name, std::uint64_t a, std::uint64_t b) {
  return fmt::format("{}[{}][{}]", name, a, b);
}

// A big-endian u16 at `at` in decimal, empty when its bytes leave the block.
inline std::string be16_text(Bytes b, std::uint32_t at) { return render_by_type(b, at, 2, "Uint16"); }

}  // namespace sacd_core::sector_desc::rows
