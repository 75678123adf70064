/*
 * Builds a JSON document in one string while a stack of open brackets tracks the nesting. Values
 * go through before_value, which places commas and line breaks, and members of an object need key
 * first. Misuse neither throws nor stops the output; it sets broken_, and finish then withholds
 * the document, so callers can write everything and test once at the end.
 */
#include "sacd/trevane/pretty_json.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "sacd_core/text/utf8.hpp"

namespace orvisk::sacd::trevane::pretty_json {

namespace {

// The code point of a C1 control (U+0080-U+009F) or a bidirectional override
// (U+202A-U+202E, U+2066-U+2069) whose UTF-8 form starts at text[i], with its
// length in bytes; nothing for anything else. A terminal acts on these, so
// they leave the writer only as escapes.
std::optional<std::pair<char32_t, std::size_t>> terminal_control_at(std::string_view text, std::size_t i) {
  // Reads past the end give 0, which fits none of the patterns below, so a sequence cut short at
  // the end of the text is not matched.
  const auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  // After the lead byte C2 the code point equals the second byte: C2 85 is U+0085.
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return std::pair{char32_t(byte(1)), std::size_t{2}};
  if (byte(0) != 0xE2 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) return std::nullopt;
  // The lead byte E2 contributes 0x2000 and each following byte six bits: E2 80 AE gives 0x2000 +
  // 0 + 0x2E = U+202E.
  const char32_t cp = 0x2000 + ((byte(1) & 0x3Fu) << 6) + (byte(2) & 0x3Fu);
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return std::pair{cp, std::size_t{3}};
  return std::nullopt;
}

}  // namespace

void append_string_literal(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else if (const auto control = terminal_control_at(text, i)) {
          out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(control->first));
          // The loop's own increment steps over the last byte, so a three-byte control advances by
          // 2 here and by 1 there.
          i += control->second - 1;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(2 * depth, ' ');
}

void Writer::before_value() {
  // key has already written the comma, the line break and the indent, so the value follows
  // directly and the flag is spent.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) {
    if (!out_.empty()) broken_ = true;  // a second top-level value
    return;
  }
  Level& level = stack_.back();
  if (level.object) {
    broken_ = true;  // an object member without a key
    return;
  }
  // The comma goes before the second and later elements, so none is left hanging before the
  // closing bracket.
  if (level.members > 0) out_.push_back(',');
  ++level.members;
  newline_indent(stack_.size());
}

void Writer::key(std::string_view name) {
  // A key is valid directly inside an object, and not while an earlier key still waits for its
  // value.
  if (stack_.empty() || !stack_.back().object || after_key_) {
    broken_ = true;
    return;
  }
  Level& level = stack_.back();
  if (level.members > 0) out_.push_back(',');
  ++level.members;
  newline_indent(stack_.size());
  write_string(name);
  out_ += ": ";
  after_key_ = true;
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back(Level{true, 0});
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back(Level{false, 0});
}

// Refuses a bracket of the wrong kind, one with nothing open, and one that would leave a key
// without a value.
void Writer::close(char bracket) {
  const bool object = bracket == '}';
  if (stack_.empty() || stack_.back().object != object || after_key_) {
    broken_ = true;
    return;
  }
  const bool had_members = stack_.back().members > 0;
  // The level is popped before the indent is written, so the bracket lines up with the line that
  // opened it: members indented by four spaces close at two. Without members no line break is
  // written, which gives "[]" or "{}".
  stack_.pop_back();
  if (had_members) newline_indent(stack_.size());
  out_.push_back(bracket);
}

void Writer::end_object() { close('}'); }
void Writer::end_array() { close(']'); }

void Writer::write_string(std::string_view text) {
  // The bytes are still appended when the text is invalid; the flag alone keeps the document from
  // being handed out.
  if (!sacd_core::utf8::is_valid(text)) broken_ = true;
  append_string_literal(out_, text);
}

void Writer::string(std::string_view text) {
  before_value();
  write_string(text);
}

void Writer::number(std::uint64_t value) {
  before_value();
  out_ += fmt::format("{}", value);
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::optional_string(const std::optional<std::string>& text) {
  if (text) {
    string(*text);
  } else {
    null();
  }
}

std::optional<std::string> Writer::finish() && {
  // An empty document, an open bracket and a pending key are refused just like earlier misuse. On
  // success the text is moved out, so the writer is spent.
  if (broken_ || !stack_.empty() || after_key_ || out_.empty()) return std::nullopt;
  return std::move(out_);
}

}  // namespace orvisk::sacd::trevane::pretty_json
