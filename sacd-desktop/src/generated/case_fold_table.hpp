#pragma once
// The simple case folding table generated from the Unicode Character
// Database, sorted by code point.
#include <cstddef>

namespace sacd_desktop::unicode::tables {

struct CaseFold {
  char32_t from;
  char32_t to;
};

extern const CaseFold CASE_FOLD[];
extern const std::size_t CASE_FOLD_COUNT;

}  // namespace sacd_desktop::unicode::tables
