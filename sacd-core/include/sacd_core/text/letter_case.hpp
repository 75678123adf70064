#pragma once
// Letter case of a code point by the Unicode properties Lowercase and
// Uppercase (tables generated from the Unicode Character Database).
namespace sacd_core::text {

bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);

}  // namespace sacd_core::text
