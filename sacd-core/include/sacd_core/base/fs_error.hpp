#pragma once
// The error vocabulary of every bridge file-system operation.
#include <cstdint>
#include <expected>
#include <string>

namespace sacd_core::fs::error {

struct FsError {
  enum class Kind { Truncated, BadDescriptorTag, Unrecognised, Io, ExtentTooLong, WalkOverBudget };

  Kind kind = Kind::Unrecognised;
  // Truncated: the read's offset, the bytes asked for and the bytes available.
  std::uint64_t at = 0;
  std::uint64_t need = 0;
  std::uint64_t got = 0;
  // ExtentTooLong: the offending extent length.
  std::uint64_t len_bytes = 0;
  // WalkOverBudget: the directory bytes and the entries one walk may read.
  std::uint64_t budget_bytes = 0;
  std::uint64_t budget_entries = 0;
  // BadDescriptorTag: the reason; Unrecognised and Io: the one text.
  std::string text;

  static FsError truncated(std::uint64_t at, std::uint64_t need, std::uint64_t got);
  static FsError bad_descriptor_tag(std::string reason);
  static FsError unrecognised(std::string text);
  static FsError io(std::string text);
  static FsError extent_too_long(std::uint64_t len_bytes);
  static FsError walk_over_budget(std::uint64_t budget_bytes, std::uint64_t budget_entries);

  // The English text shown wherever the error is not translated.
  std::string display() const;
  // Variant name and fields, for logs and assertions.
  std::string debug() const;

  bool operator==(const FsError&) const = default;
};

}  // namespace sacd_core::fs::error

namespace sacd_core::fs {
using error::FsError;
template <class T>
using FsResult = std::expected<T, FsError>;
}  // namespace sacd_core::fs
