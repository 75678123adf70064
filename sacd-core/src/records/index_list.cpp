/*
 * Turns one index record into a list of time codes per track. After the signature comes a table of
 * n 16-bit pointers; a pointer leads to a count byte and that many three-byte time codes. The
 * pointers are read and checked first, then followed in track order.
 */
#include "sacd_core/records/index_list.hpp"

#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"
#include "records/record_errors.hpp"

namespace sacd_core::index_list {

std::expected<IndexList, error::SacdError> IndexList::parse(std::span<const std::uint8_t> bytes,
                                                            std::size_t n) {
  constexpr char kSig[9] = "SACD_Ind";
  if (!detail::has_signature(bytes, kSig)) return std::unexpected(detail::malformed("missing SACD_Ind magic"));
  if (n > 255)
    return std::unexpected(detail::malformed(fmt::format("Index_List track_count {} exceeds maximum {}", n, 255)));
  // With n = 3 the table ends at 8 + 6 = 14, so 14 bytes must be present before it is read.
  if (8 + 2 * n > bytes.size()) return std::unexpected(detail::malformed("Index_List: short pointer table"));
  std::vector<std::size_t> ptrs;
  for (std::size_t t = 0; t < n; ++t) ptrs.push_back(detail::be16(bytes, 8 + 2 * t));
  for (auto p : ptrs) {
    if (p == 0) continue;
    if (p != kFirstEntryOffset)
      return std::unexpected(detail::malformed(
          fmt::format("Index_List: first non-zero Index_Ptr is {}, must be {}", p, kFirstEntryOffset)));
    break;
  }
  IndexList r;
  for (auto p : ptrs) {
    // A zero pointer leaves an empty list, so tracks[t] still belongs to track t.
    auto& marks = r.tracks.emplace_back();
    if (p == 0) continue;
    if (p >= bytes.size()) return std::unexpected(detail::malformed("Index_List: N_Stored_Indexes past end"));
    const std::size_t count = bytes[p];
    if (count == 0 || count == 255)
      return std::unexpected(
          detail::malformed(fmt::format("Index_List: N_Stored_Indexes {} outside 1..=254", count)));
    for (std::size_t j = 0; j < count; ++j) {
      // For p = 600 and count 2 the codes start at 601 and 604, which needs 607 bytes.
      const std::size_t at = p + 1 + 3 * j;
      if (at + 3 > bytes.size()) return std::unexpected(detail::malformed("Index_List: Index_Start_TC past end"));
      marks.push_back(timecode::TimeCode::read(bytes, at));
    }
  }
  return r;
}

}  // namespace sacd_core::index_list
