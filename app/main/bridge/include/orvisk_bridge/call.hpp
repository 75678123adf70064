#pragma once
// The arguments of one call, read from the page's JSON and converted to the
// types each command declares. The page is outside input: the object is read
// strictly (a repeated key or nesting past the reader's bound refuses it) and
// every value must have exactly its declared type and width. Every refusal is
// the bridge's one argument error, which names the key, the command and what
// was wrong; these texts are technical and stay English.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/online/strict_json.hpp"

namespace orvisk::bridge {

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);

class Call {
 public:
  template <class T>
  using Arg = std::expected<T, std::string>;  // the error is the whole argument error

  // Reads the arguments object of `command`. Empty text is an empty object.
  // A text that does not read, or is not an object, is refused with the
  // argument error naming the argument the fault lies in (or, outside any
  // argument, none).
  static Arg<Call> read(std::string_view command, std::string_view args_json);

  std::string_view command() const { return command_; }

  // A required text; missing, null or another type is refused.
  Arg<std::string> text(std::string_view key) const;
  // A text that may be missing or null.
  Arg<std::optional<std::string>> optional_text(std::string_view key) const;
  Arg<bool> boolean(std::string_view key) const;
  // A boolean or a u64 that may be missing or null.
  Arg<std::optional<bool>> optional_boolean(std::string_view key) const;
  Arg<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  // A non-negative whole number that fits 64 bits.
  Arg<std::uint64_t> u64(std::string_view key) const;
  // Any JSON number.
  Arg<double> number(std::string_view key) const;
  // A list of texts.
  Arg<std::vector<std::string>> text_list(std::string_view key) const;
  // A path of a file or folder: the one way every command reads one. The
  // JSON reader lets only UTF-8 text through; a NUL, which the system would
  // take for the end of the name and so reach another file, is refused here.
  Arg<std::string> path(std::string_view key) const;
  Arg<std::optional<std::string>> optional_path(std::string_view key) const;
  // A folder the person chose to write into: a path as above that is
  // absolute. An empty or relative one names no choice; it would resolve
  // against whatever folder the program was started in.
  Arg<std::string> folder(std::string_view key) const;
  // A file the person chose to write onto, absolute as a folder is; or none.
  Arg<std::optional<std::string>> optional_target(std::string_view key) const;
  Arg<std::vector<std::string>> path_list(std::string_view key) const;
  // The member as read, for a command that reads a record itself; missing
  // is refused.
  Arg<const strict_json::Value*> required(std::string_view key) const;
  // The argument error for `value` of argument `key` not being `expected`
  // ("a string", "struct Settings"): "invalid type: integer `3`, expected …".
  std::string refuse(std::string_view key, const strict_json::Value& value, std::string_view expected) const;

 private:
  Call(std::string command, strict_json::Value root) : command_(std::move(command)), root_(std::move(root)) {}
  // `text` unchanged when it can name a file; otherwise the argument error.
  Arg<std::string> checked_path(std::string_view key, std::string text) const;
  // `path` unchanged when it is absolute; otherwise the argument error.
  Arg<std::string> absolute(std::string_view key, std::string path) const;

  std::string command_;
  strict_json::Value root_;
};

}  // namespace orvisk::bridge
