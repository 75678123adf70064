#pragma once
// Code-point range tables generated from the Unicode Character Database.
#include <cstddef>

namespace sacd_desktop::unicode::tables {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

extern const CodeRange ALPHABETIC[];
extern const std::size_t ALPHABETIC_COUNT;
extern const CodeRange NUMERIC[];
extern const std::size_t NUMERIC_COUNT;

}  // namespace sacd_desktop::unicode::tables
