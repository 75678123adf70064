#pragma once
// The disc model's error: what the importer, the record parsers and emitters,
// and the backup, restore and marker operations give instead of a value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "sacd_core/base/diag.hpp"

namespace sacd_core::error {

class SacdError {
 public:
  // An input/output failure of the platform: its kind, the platform's error
  // number when there is one (errno) and the platform's own text.
  struct Io {
    enum class Kind : std::uint8_t { NotFound, PermissionDenied, Other };
    Kind kind = Kind::Other;
    std::optional<int> code;
    std::string message;
    bool operator==(const Io&) const = default;
  };
  struct NotSacd {
    bool operator==(const NotSacd&) const = default;
  };
  struct Truncated {
    bool operator==(const Truncated&) const = default;
  };
  struct Malformed {
    std::string text;
    bool operator==(const Malformed&) const = default;
  };
  struct IsoMissing {
    std::string path;
    bool operator==(const IsoMissing&) const = default;
  };
  struct Localized {
    diag::Diag diag;
    bool operator==(const Localized&) const = default;
  };

  enum class Kind : std::uint8_t { Io, NotSacd, Truncated, Malformed, IsoMissing, Localized };
  using Value = std::variant<Io, NotSacd, Truncated, Malformed, IsoMissing, Localized>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  SacdError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: variants convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  SacdError(const SacdError&);
  SacdError(SacdError&&) noexcept;
  SacdError& operator=(const SacdError&);
  SacdError& operator=(SacdError&&) noexcept;
  ~SacdError();

  // An Io error from a platform error number (errno), with the platform's text.
  static SacdError from_errno(int err);
  // An Io error from a std::error_code; its value is kept as the platform code
  // when it belongs to the system (or generic) category.
  static SacdError from_error_code(const std::error_code& ec);
  static SacdError malformed(std::string text) { return Malformed{std::move(text)}; }
  static SacdError localized(diag::Diag d) { return Localized{std::move(d)}; }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The English text the library itself shows.
  std::string display() const;
  // The variant's name with its payload, for technical detail lines.
  std::string debug() const;
  // The message-catalog key of the error's sentence; nothing for Malformed,
  // whose text is shown unchanged.
  std::optional<std::string_view> catalog_key() const;

  bool operator==(const SacdError&) const;

 private:
  Value value_;
};

std::string_view name(SacdError::Io::Kind k);

}  // namespace sacd_core::error
