#pragma once
// Decoding of stored text in a channel's character set, reporting whether a
// double-byte decoder met invalid sequences.
#include <cstdint>
#include <span>
#include <string>

#include "sacd_core/text/text.hpp"

namespace sacd_core::detail {

struct StoredText {
  std::string text;
  bool replaced = false;  // invalid sequences became U+FFFD
};

// Double-byte sets through their WHATWG decoders; every other set maps each
// byte to the character of the same code point.
StoredText decode_stored(std::span<const std::uint8_t> bytes, text::CharSet cs);

}  // namespace sacd_core::detail
