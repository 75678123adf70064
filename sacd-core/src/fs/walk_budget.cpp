/*
 * Caps a directory walk by bytes read and entries seen, so that a damaged or looping tree ends in
 * an error.
 */
#include "sacd_core/fs/walk_budget.hpp"

#include <algorithm>

namespace sacd_core::fs::walk_budget {

namespace {

std::unexpected<FsError> over(const ByteSource& src) {
  return std::unexpected(FsError::walk_over_budget(WalkBudget::byte_limit(src), MAX_WALK_ENTRIES));
}

}  // namespace

std::uint64_t WalkBudget::byte_limit(const ByteSource& src) { return std::min(src.len(), MAX_WALK_BYTES); }

FsResult<void> WalkBudget::spend_bytes(const ByteSource& src, std::uint64_t offset, std::uint64_t len) {
  // Only bytes inside the source count; a range starting past its end costs nothing.
  const std::uint64_t n = offset >= src.len() ? 0 : std::min(len, src.len() - offset);
  // Compares with what remains, so a huge `len` cannot overflow a sum; a refused charge leaves
  // `bytes` unchanged.
  if (n > byte_limit(src) - std::min(bytes, byte_limit(src))) return over(src);
  bytes += n;
  return {};
}

FsResult<void> WalkBudget::spend_entry(const ByteSource& src) {
  if (entries >= MAX_WALK_ENTRIES) return over(src);
  ++entries;
  return {};
}

}  // namespace sacd_core::fs::walk_budget
