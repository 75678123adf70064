/*
 * Moves integers, byte arrays and 8-character signatures in and out of byte spans one byte at a
 * time, so neither the host's byte order nor the alignment of a field matters. Integers can be
 * read in either order, while put16 and put32 store the high byte first. Apart from has_signature,
 * which tests the size itself, the whole field from its offset to its last byte must already lie
 * inside the span.
 */
#pragma once
// Big- and little-endian field access inside fixed record layouts. Callers
// check bounds; these helpers only assemble and split the bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sacd_core::detail {

inline std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
// The result stays below 2^24: bytes 01 02 03 give 0x010203, which is 66051.
inline std::uint32_t be24(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at + 2];
}
// The shifted bytes are widened first; a plain byte would promote to signed int, and a first byte
// of 0x80 or more would reach the sign bit.
inline std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The low half comes first, and the high half must be 64 bits wide before a shift by 32 is
// defined.
inline std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}
inline void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// Copy of bytes [from, to) of `b`.
inline std::vector<std::uint8_t> slice(std::span<const std::uint8_t> b, std::size_t from,
                                       std::size_t to) {
  // Needs from <= to <= b.size(); equal bounds give an empty vector.
  return {b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to)};
}

// N cannot be deduced from the arguments, so the caller names it, as in take<4>(b, at).
template <std::size_t N>
inline std::array<std::uint8_t, N> take(std::span<const std::uint8_t> b, std::size_t at) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = b[at + i];
  return out;
}
template <std::size_t N>
inline void put(std::span<std::uint8_t> b, std::size_t at, const std::array<std::uint8_t, N>& a) {
  for (std::size_t i = 0; i < N; ++i) b[at + i] = a[i];
}
inline void put_bytes(std::span<std::uint8_t> b, std::size_t at, std::span<const std::uint8_t> src) {
  for (std::size_t i = 0; i < src.size(); ++i) b[at + i] = src[i];
}

// The array of 9 is eight characters plus the literal's terminating zero, which is not compared.
inline bool has_signature(std::span<const std::uint8_t> b, const char (&sig)[9]) {
  if (b.size() < 8) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (b[i] != static_cast<std::uint8_t>(sig[i])) return false;
  return true;
}
inline void put_signature(std::span<std::uint8_t> b, const char (&sig)[9]) {
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(sig[i]);
}

}  // namespace sacd_core::detail
