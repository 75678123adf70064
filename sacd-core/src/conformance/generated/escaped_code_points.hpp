#pragma once
// Code-point ranges generated from the Unicode Character Database.
#include <cstddef>

namespace sacd_core::conformance::generated {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

extern const char UNICODE_VERSION[];
extern const CodeRange ESCAPED[];
extern const std::size_t ESCAPED_COUNT;

}  // namespace sacd_core::conformance::generated
