#pragma once
// Building blocks of the debugging forms of the library's error values: a
// text between double quotes and a character between single quotes, with the
// awkward characters written as backslash escapes.
#include <concepts>
#include <string>
#include <string_view>

namespace sacd_core::debug_text {

// `s` (UTF-8) between double quotes; a double quote, a backslash and control
// characters become \" \\ \n \t \r \0 or \u{hex}. Bytes that are not valid
// UTF-8 become \x{hex}.
std::string quoted(std::string_view s);

// `c` between single quotes; a single quote, a backslash and control
// characters become \' \\ \n \t \r \0 or \u{hex}.
std::string quoted_char(char32_t c);

// `c` as UTF-8.
std::string utf8(char32_t c);

// The structural form of a record-like value: its name alone when it has no
// fields, else `Name { a: 1, b: true, c: "x" }` with the fields in the order
// given. Numbers print in decimal, booleans as true/false, texts quoted.
class Fields {
 public:
  explicit Fields(std::string_view name) : out_(name) {}

  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Fields& num(std::string_view field, T v) {
    return raw(field, std::to_string(v));
  }
  Fields& flag(std::string_view field, bool v) { return raw(field, v ? "true" : "false"); }
  Fields& text(std::string_view field, std::string_view v) { return raw(field, quoted(v)); }
  // A value already in its structural form (a nested error, a list).
  Fields& raw(std::string_view field, std::string_view v);

  std::string str() const { return any_ ? out_ + " }" : out_; }

 private:
  std::string out_;
  bool any_ = false;
};

// `Name(value)`: a kind that carries one unnamed value, already formatted.
std::string wrapped(std::string_view name, std::string_view value);

}  // namespace sacd_core::debug_text
