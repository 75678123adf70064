#pragma once
// Small shared helpers for turning stored bytes into text.
#include <cstdint>
#include <span>
#include <string>

namespace sacd_core::format {

// Bytes to text: the bytes themselves when they are valid UTF-8, otherwise each
// byte as the character of the same code point (ISO 8859-1), re-encoded as UTF-8.
std::string decode_text(std::span<const std::uint8_t> bytes);

}  // namespace sacd_core::format
