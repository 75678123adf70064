/*
 * Reads the JSON arguments of one call and hands them out by key and type, or gives the sentence
 * that refuses them. The text is parsed once into a tree that the call keeps; the readers look up
 * a key, check the kind of its value without turning text into numbers or the reverse, and build
 * on one another, from plain text up to an absolute folder. Paths are judged by their text alone,
 * never by looking at the disk.
 */
#include "orvisk_bridge/call.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace orvisk::bridge {
namespace {

using strict_json::Value;
using Kind = Value::Kind;

// The reader's own sentence for a value of the wrong type:
// "invalid type: string \"12\", expected u64".
std::string wrong_type_text(const Value& value, std::string_view expected) {
  // The reader only gives its sentence by throwing, so the error is caught at once and its text
  // taken; the line after the catch is a fallback.
  try {
    strict_json::wrong_type(value, expected);
  } catch (const strict_json::BindError& e) {
    return e.error.what;
  }
  return fmt::format("invalid type, expected {}", expected);
}

// The byte offset of a (line, column) place of the reader in `text`.
std::size_t offset_of(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t start = 0;
  for (std::size_t l = 1; l < line; ++l) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return text.size();
    start = nl + 1;
  }
  return std::min(text.size(), start + column);
}

// The key of the top-level member whose key or value holds byte `offset`;
// empty when the offset lies outside every member. The text before the
// offset has been read as JSON already, so a plain scan suffices.
std::string member_at(std::string_view text, std::size_t offset) {
  int depth = 0;
  bool expect_key = false;
  std::string current;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t j = i + 1;
      std::string raw;
      while (j < text.size() && text[j] != '"') {
        // A backslash and the character after it are taken together, so an escaped quote doesn't
        // end the string.
        if (text[j] == '\\' && j + 1 < text.size()) raw += text[j++];
        raw += text[j++];
      }
      // Only a string directly inside the outer object, where a key is due, counts as a key. In
      // {"a":{"b":x the fault at x is therefore reported for "a", not "b".
      if (depth == 1 && expect_key) {
        // The key as written; an escaped key reads back through the parser.
        current = raw;
        if (raw.find('\\') != std::string::npos) {
          if (auto parsed = strict_json::parse("\"" + raw + "\""); parsed && parsed->kind == Kind::String)
            current = parsed->text;
        }
        expect_key = false;
      }
      // Jumps to the closing quote, so braces and commas inside a string are never counted.
      i = j;
    } else if (c == '{' || c == '[') {
      ++depth;
      if (depth == 1) expect_key = c == '{';
    } else if (c == '}' || c == ']') {
      --depth;
      // Text after the outer object's end belongs to no member.
      if (depth == 0) current.clear();
    } else if (c == ',' && depth == 1) {
      expect_key = true;
    }
  }
  return current;
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  if (key.empty()) return fmt::format("invalid args for command `{}`: {}", command, detail);
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

Call::Arg<Call> Call::read(std::string_view command, std::string_view args_json) {
  // A call without arguments may arrive as empty or blank text, which is read as an empty object.
  const bool blank = args_json.find_first_not_of(" \t\r\n") == std::string_view::npos;
  auto root = strict_json::parse_arguments(blank ? std::string_view("{}") : args_json);
  if (!root) {
    const std::string key = member_at(args_json, offset_of(args_json, root.error().line, root.error().column));
    return std::unexpected(invalid_args(key, command, root.error().what));
  }
  if (root->kind != Kind::Object) {
    return std::unexpected(invalid_args("", command, wrong_type_text(*root, "a map of arguments")));
  }
  return Call(std::string(command), std::move(*root));
}

std::string Call::refuse(std::string_view key, const Value& value, std::string_view expected) const {
  return invalid_args(key, command_, wrong_type_text(value, expected));
}

// Only a missing key is refused here. An explicit null is found and passed on, and the typed
// readers then refuse it as a wrong type.
Call::Arg<const Value*> Call::required(std::string_view key) const {
  const Value* v = root_.find(key);
  if (v == nullptr)
    return std::unexpected(invalid_args(key, command_, fmt::format("command {} missing required key {}", command_, key)));
  return v;
}

Call::Arg<std::string> Call::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  if ((*v)->kind != Kind::String) return std::unexpected(refuse(key, **v, "a string"));
  return (*v)->text;
}

Call::Arg<std::optional<std::string>> Call::optional_text(std::string_view key) const {
  const Value* v = root_.find(key);
  // Missing and null mean the same, but an empty string is a present value and is returned as
  // such.
  if (v == nullptr || v->kind == Kind::Null) return std::optional<std::string>();
  if (v->kind != Kind::String) return std::unexpected(refuse(key, *v, "a string"));
  return std::optional<std::string>(v->text);
}

Call::Arg<bool> Call::boolean(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  if ((*v)->kind != Kind::Bool) return std::unexpected(refuse(key, **v, "a boolean"));
  return (*v)->flag;
}

Call::Arg<std::optional<bool>> Call::optional_boolean(std::string_view key) const {
  const Value* v = root_.find(key);
  // Null has to be handled first, because boolean() would refuse it.
  if (v == nullptr || v->kind == Kind::Null) return std::optional<bool>();
  auto b = boolean(key);
  if (!b) return std::unexpected(std::move(b.error()));
  return std::optional<bool>(*b);
}

Call::Arg<std::optional<std::uint64_t>> Call::optional_u64(std::string_view key) const {
  const Value* v = root_.find(key);
  if (v == nullptr || v->kind == Kind::Null) return std::optional<std::uint64_t>();
  auto n = u64(key);
  if (!n) return std::unexpected(std::move(n.error()));
  return std::optional<std::uint64_t>(*n);
}

Call::Arg<std::uint64_t> Call::u64(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  const Value& n = **v;
  if (n.kind == Kind::Unsigned) return n.unsigned_integer;
  // The parser may deliver a whole number as signed or unsigned, so both are accepted. 5 passes
  // either way, while -1 gets its own sentence below, since its type is right and only its value
  // is wrong.
  if (n.kind == Kind::Integer && n.integer >= 0) return static_cast<std::uint64_t>(n.integer);
  if (n.kind == Kind::Integer) {
    return std::unexpected(invalid_args(key, command_, fmt::format("invalid value: integer `{}`, expected u64", n.integer)));
  }
  // A number past 64 bits reads as floating point and is refused as one.
  return std::unexpected(refuse(key, n, "u64"));
}

Call::Arg<double> Call::number(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  const Value& n = **v;
  if (n.kind == Kind::Float) return n.floating;
  // Whole numbers are accepted too; past 2^53 the conversion to double may round them.
  if (n.kind == Kind::Integer) return static_cast<double>(n.integer);
  if (n.kind == Kind::Unsigned) return static_cast<double>(n.unsigned_integer);
  return std::unexpected(refuse(key, n, "f64"));
}

Call::Arg<std::vector<std::string>> Call::text_list(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  if ((*v)->kind != Kind::Array) return std::unexpected(refuse(key, **v, "a sequence"));
  std::vector<std::string> out;
  out.reserve((*v)->items.size());
  for (const Value& item : (*v)->items) {
    // The first item that isn't a string refuses the whole list, under the list's key. An empty
    // list is fine.
    if (item.kind != Kind::String) return std::unexpected(refuse(key, item, "a string"));
    out.push_back(item.text);
  }
  return out;
}

Call::Arg<std::string> Call::checked_path(std::string_view key, std::string text) const {
  // System calls end a path at the first NUL, so "/a", NUL, "b" would silently name "/a".
  if (text.find('\0') == std::string::npos) return text;
  // Invalid UTF-8 is replaced in the message, because dump would throw on it by default.
  const std::string shown = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return std::unexpected(invalid_args(key, command_, fmt::format("invalid value: string {}, expected a path without NUL", shown)));
}

Call::Arg<std::string> Call::path(std::string_view key) const {
  auto t = text(key);
  if (!t) return t;
  return checked_path(key, std::move(*t));
}

Call::Arg<std::string> Call::absolute(std::string_view key, std::string path) const {
  // An empty path, "music" and "~/music" are all refused; only a leading slash counts.
  if (!path.empty() && path.front() == '/') return path;
  const std::string shown = nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return std::unexpected(invalid_args(key, command_, fmt::format("invalid value: string {}, expected an absolute path", shown)));
}

Call::Arg<std::string> Call::folder(std::string_view key) const {
  auto p = path(key);
  if (!p) return p;
  return absolute(key, std::move(*p));
}

Call::Arg<std::optional<std::string>> Call::optional_target(std::string_view key) const {
  auto p = optional_path(key);
  // An error and an absent value both go back unchanged; only a path that was given must be
  // absolute.
  if (!p || !*p) return p;
  auto a = absolute(key, std::move(**p));
  if (!a) return std::unexpected(std::move(a.error()));
  return std::optional<std::string>(std::move(*a));
}

Call::Arg<std::optional<std::string>> Call::optional_path(std::string_view key) const {
  auto t = optional_text(key);
  if (!t || !*t) return t;
  auto p = checked_path(key, std::move(**t));
  if (!p) return std::unexpected(std::move(p.error()));
  return std::optional<std::string>(std::move(*p));
}

Call::Arg<std::vector<std::string>> Call::path_list(std::string_view key) const {
  auto list = text_list(key);
  if (!list) return list;
  for (std::string& item : *list) {
    // The item is moved out for the check and put back below; after a refusal the list is dropped.
    auto p = checked_path(key, std::move(item));
    if (!p) return std::unexpected(std::move(p.error()));
    item = std::move(*p);
  }
  return list;
}

}  // namespace orvisk::bridge
