#pragma once
// The work one bridge directory walk may do, counted over every directory it
// enters, so that directories naming one another's bytes cannot multiply it.
#include <cstdint>

#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::fs::walk_budget {

// A walk reads at most the image's length in directory bytes, and never more
// than MAX_WALK_BYTES; it lists at most MAX_WALK_ENTRIES entries. A volume
// whose directories each lie in their own place reads every directory byte
// once, so it stays below the image's length.
inline constexpr std::uint64_t MAX_WALK_BYTES = 67'108'864;
inline constexpr std::uint64_t MAX_WALK_ENTRIES = 262'144;

struct WalkBudget {
  std::uint64_t bytes = 0;    // directory bytes counted so far
  std::uint64_t entries = 0;  // entries counted so far

  // Counts the directory bytes at [offset, offset + len) of `src` before they
  // are read; refused with FsError::WalkOverBudget once the walk would pass
  // its budget. Bytes beyond the image are not counted: reading them fails
  // on its own.
  FsResult<void> spend_bytes(const ByteSource& src, std::uint64_t offset, std::uint64_t len);
  // Counts one more entry; refused the same way.
  FsResult<void> spend_entry(const ByteSource& src);

  // The directory bytes a walk over `src` may read.
  static std::uint64_t byte_limit(const ByteSource& src);
  bool operator==(const WalkBudget&) const = default;
};

}  // namespace sacd_core::fs::walk_budget

namespace sacd_core::fs {
using walk_budget::WalkBudget;
}
