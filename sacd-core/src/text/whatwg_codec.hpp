#pragma once
// Encoders and decoders of the WHATWG Encoding Standard for the four
// double-byte encodings the SACD sets use, and the ISO 8859-2..5 decoders.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sacd_core::whatwg {

enum class DoubleByte : std::uint8_t { ShiftJis, EucKr, Gbk, Big5 };

struct Encoded {
  std::vector<std::uint8_t> bytes;
  bool unmappable = false;  // some code point had no mapping (and was left out)
};

// The standard's encoder over the whole text in one pass.
Encoded encode(DoubleByte codec, std::u32string_view text);

// The standard's decoder without byte-order-mark handling; each error gives U+FFFD.
std::u32string decode(DoubleByte codec, std::span<const std::uint8_t> bytes);

// ISO 8859-`part` (2..5) decoding of one byte; U+FFFD where the part has no character.
char32_t decode_iso8859(int part, std::uint8_t byte);

}  // namespace sacd_core::whatwg
