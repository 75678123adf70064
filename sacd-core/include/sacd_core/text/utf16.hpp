#pragma once
// Code points <-> UTF-16 bytes in either byte order, strictly: a decoder
// refuses an odd byte count and any surrogate without its partner instead of
// guessing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sacd_core::utf16 {

enum class Order : std::uint8_t { Little, Big };

// Appends the UTF-16 form of `chars` (characters above U+FFFF as surrogate
// pairs; a lone surrogate or a value above U+10FFFF as U+FFFD).
void append(std::vector<std::uint8_t>& out, std::u32string_view chars, Order order);

// The code points of `bytes`; nothing when the byte count is odd or a
// surrogate is not paired.
std::optional<std::u32string> decode(std::span<const std::uint8_t> bytes, Order order);

}  // namespace sacd_core::utf16
