#pragma once
// Code-point range tables of the Lowercase and Uppercase properties,
// generated from the Unicode Character Database, ascending and disjoint.
#include <cstddef>

namespace sacd_core::text::generated {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

extern const CodeRange LOWERCASE[];
extern const std::size_t LOWERCASE_COUNT;
extern const CodeRange UPPERCASE[];
extern const std::size_t UPPERCASE_COUNT;

}  // namespace sacd_core::text::generated
