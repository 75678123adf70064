#pragma once
// A small streaming JSON writer with one fixed layout: two spaces of indent per
// level, each member on its own line, "[]" for an empty array, members in the
// order written, and only the quotation mark, the backslash, the C0 and C1
// control characters and the bidirectional overrides (U+202A-U+202E,
// U+2066-U+2069) escaped, so the document is safe to show on a terminal as it
// is. The document ends at its last bracket, without newline.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvisk::sacd::trevane::pretty_json {

class Writer {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the current object.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(std::uint64_t value);
  void boolean(bool value);
  void null();
  void optional_string(const std::optional<std::string>& text);

  // The document, or nothing when a string was not valid UTF-8 or the brackets
  // are unbalanced.
  std::optional<std::string> finish() &&;

 private:
  struct Level {
    bool object = false;
    std::size_t members = 0;
  };
  void before_value();
  void write_string(std::string_view text);
  void close(char bracket);
  void newline_indent(std::size_t depth);

  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
  bool broken_ = false;
};

// `text` as a JSON string literal with the writer's escapes.
void append_string_literal(std::string& out, std::string_view text);

}  // namespace orvisk::sacd::trevane::pretty_json
