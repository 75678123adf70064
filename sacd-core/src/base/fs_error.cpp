/*
 * Builds and prints the one error value that file-system reading reports. Each factory sets a kind
 * and fills just the members that kind uses; display() and debug() switch on the kind and read the
 * same members back. A new kind therefore needs a factory and a case in both switches.
 */
#include "sacd_core/base/fs_error.hpp"

#include <fmt/format.h>

namespace sacd_core::fs::error {

FsError FsError::truncated(std::uint64_t at, std::uint64_t need, std::uint64_t got) {
  FsError e;
  e.kind = Kind::Truncated;
  e.at = at;
  e.need = need;
  e.got = got;
  return e;
}

FsError FsError::bad_descriptor_tag(std::string reason) {
  FsError e;
  e.kind = Kind::BadDescriptorTag;
  // The reason lands in the text member that Unrecognised and Io use too, so only the kind tells
  // the three apart.
  e.text = std::move(reason);
  return e;
}

FsError FsError::unrecognised(std::string text) {
  FsError e;
  e.kind = Kind::Unrecognised;
  e.text = std::move(text);
  return e;
}

FsError FsError::io(std::string text) {
  FsError e;
  e.kind = Kind::Io;
  e.text = std::move(text);
  return e;
}

FsError FsError::extent_too_long(std::uint64_t len_bytes) {
  FsError e;
  e.kind = Kind::ExtentTooLong;
  e.len_bytes = len_bytes;
  return e;
}

FsError FsError::walk_over_budget(std::uint64_t budget_bytes, std::uint64_t budget_entries) {
  FsError e;
  e.kind = Kind::WalkOverBudget;
  e.budget_bytes = budget_bytes;
  e.budget_entries = budget_entries;
  return e;
}

std::string FsError::display() const {
  switch (kind) {
    case Kind::Truncated:
      return fmt::format("file system read past end of image at byte {}: need {} bytes, have {}", at,
                         need, got);
    case Kind::BadDescriptorTag:
      return fmt::format("malformed UDF descriptor tag: {}", text);
    case Kind::Unrecognised:
      return fmt::format("unrecognised file-system layout (refusing to guess): {}", text);
    case Kind::Io:
      return fmt::format("error reading the image file system: {}", text);
    case Kind::ExtentTooLong:
      return fmt::format(
          "UDF allocation-descriptor extent length {} exceeds the 30-bit maximum (1073741823 bytes)",
          len_bytes);
    case Kind::WalkOverBudget:
      return fmt::format(
          "file-system directory walk passed its budget of {} directory bytes or {} entries - the directories "
          "repeat one another (malformed or looping tree)",
          budget_bytes, budget_entries);
  }
  // Reached only when kind matches no case, since each case returns; the text is then empty.
  return {};
}

std::string FsError::debug() const {
  switch (kind) {
    case Kind::Truncated:
      // Doubled braces print as single ones, so at 2048, need 16, got 4 gives: Truncated { at:
      // 2048, need: 16, got: 4 }.
      return fmt::format("Truncated {{ at: {}, need: {}, got: {} }}", at, need, got);
    case Kind::BadDescriptorTag:
      // {:?} quotes the text and escapes its special characters, while display() inserts it as it
      // stands.
      return fmt::format("BadDescriptorTag {{ reason: {:?} }}", text);
    case Kind::Unrecognised:
      return fmt::format("Unrecognised({:?})", text);
    case Kind::Io:
      return fmt::format("Io({:?})", text);
    case Kind::ExtentTooLong:
      return fmt::format("ExtentTooLong {{ len_bytes: {} }}", len_bytes);
    case Kind::WalkOverBudget:
      return fmt::format("WalkOverBudget {{ budget_bytes: {}, budget_entries: {} }}", budget_bytes, budget_entries);
  }
  return {};
}

}  // namespace sacd_core::fs::error
