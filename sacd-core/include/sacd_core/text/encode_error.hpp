#pragma once
// Why a text cannot be stored in a character set. The record setters and the
// edit layer carry these on unchanged as the edit error's kinds of the same
// names, so the character-set layer needs to know nothing about edits.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace sacd_core::text {

// `character` is not in the set whose disc code is `charset_code`.
struct CharacterNotInCharset {
  std::string field;
  char32_t character{};
  std::uint8_t charset_code{};
  std::optional<std::uint8_t> locale;
  bool operator==(const CharacterNotInCharset&) const = default;
};

// The text would start a new escape switch in ISO 8859-1 with escapes.
struct EscapeSwitchNotWritten {
  std::string field;
  bool operator==(const EscapeSwitchNotWritten&) const = default;
};

// An internal inconsistency of a coder, named by `text`.
struct EncodeInternal {
  std::string text;
  bool operator==(const EncodeInternal&) const = default;
};

class EncodeError {
 public:
  using Value = std::variant<CharacterNotInCharset, EscapeSwitchNotWritten, EncodeInternal>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  EncodeError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  bool operator==(const EncodeError&) const = default;

 private:
  Value value_;
};

}  // namespace sacd_core::text
