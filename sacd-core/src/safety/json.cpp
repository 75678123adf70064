/*
 * Reads and writes JSON text. Reading is driven by the caller: the Reader methods skip white space
 * and move one shared position forward, and read_record hands that same Reader to the callback of
 * the field whose key or place it has met. A failed read can leave the position part-way through a
 * token, so callers stop at the first false. Writing goes the other way: dump_pretty walks a Value
 * tree depth first, appends to one string and stops at the first text that is not UTF-8.
 */
#include "safety/json.hpp"

#include <fmt/format.h>

#include "sacd_core/text/utf8.hpp"

namespace sacd_core::safety_json {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is no hex digit, since 0 is a valid digit value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool Reader::peek(char c) {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  return pos_ < text_.size() && text_[pos_] == c;
}

bool Reader::eat(char c) {
  if (!peek(c)) return false;
  ++pos_;
  return true;
}

bool Reader::at_end() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  return pos_ == text_.size();
}

// Matches a prefix and does not look at what follows: in "nullx" it takes four bytes and leaves
// the x, which no later token accepts.
bool Reader::literal(std::string_view word) {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool Reader::null() { return literal("null"); }

// Unescapes into `out`, which holds partial text when the result is false.
bool Reader::string(std::string& out) {
  if (!eat('"')) return false;
  out.clear();
  auto read_hex4 = [this](unsigned& v) {
    // The length is checked before the four bytes are indexed, and the position moves only once
    // they have proved to be hex digits.
    if (pos_ + 4 > text_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
      if (h < 0) return false;
      v = v * 16 + static_cast<unsigned>(h);
    }
    pos_ += 4;
    return true;
  };
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    // Raw bytes are copied unchecked below, so the UTF-8 check waits for the closing quote, when
    // multi-byte sequences are complete.
    if (c == '"') return utf8::is_valid(out);
    // Without the cast, a signed char would make the bytes from 0x80 up negative, and non-ASCII
    // text would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos_ >= text_.size()) return false;
    const char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned low = 0;
          if (text_.substr(pos_, 2) != "\\u") return false;
          pos_ += 2;
          if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(out, static_cast<char32_t>(cp));
        break;
      }
      default: return false;
    }
  }
  return false;
}

// Checks the JSON number grammar and returns the matching slice of the text without converting it.
// The slice points into the reader's text, so it lives no longer than that.
bool Reader::number_token(std::string_view& token) {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  const std::size_t start = pos_;
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
  // A leading zero stands alone: of "012" only the 0 is taken, and the 1 is left for the caller's
  // next token to refuse.
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  token = text_.substr(start, pos_ - start);
  return true;
}

bool Reader::unsigned_int(std::uint64_t& out, std::uint64_t max) {
  std::string_view token;
  if (!number_token(token)) return false;
  std::uint64_t v = 0;
  for (char c : token) {
    if (!is_digit(c)) return false;  // a sign, a fraction or an exponent
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d <= max without computing a sum that could wrap. With max 4294967295 and v
    // 429496729, the digit 5 passes (4294967290 / 10 = 429496729) and 6 is refused (4294967289 /
    // 10 = 429496728).
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool Reader::skip_value() {
  // Open brackets and braces, innermost last; `expect_key` is whether the
  // next token inside an object is a key.
  std::string open;
  std::string scratch;
  // True while a value must start here, false once one has just ended. In [1,2] it turns false
  // after the 1, true again at the comma, and false after the 2.
  bool need_value = true;
  for (;;) {
    if (need_value) {
      if (peek('{')) {
        ++pos_;
        // An empty container is complete at once and is never pushed, so an entry in `open` has at
        // least one element begun.
        if (eat('}')) {
          need_value = false;
        } else {
          open += '{';
          // The first key and its colon are taken here, so the top of the loop stands directly
          // before a value.
          if (!string(scratch) || !eat(':')) return false;
          continue;
        }
      } else if (peek('[')) {
        ++pos_;
        if (eat(']')) {
          need_value = false;
        } else {
          open += '[';
          continue;
        }
      } else if (peek('"')) {
        if (!string(scratch)) return false;
      } else if (peek('t')) {
        if (!literal("true")) return false;
      } else if (peek('f')) {
        if (!literal("false")) return false;
      } else if (peek('n')) {
        if (!literal("null")) return false;
      } else {
        std::string_view token;
        if (!number_token(token)) return false;
      }
      need_value = false;
    }
    // A value is complete: close containers or move to the next element.
    if (open.empty()) return true;
    const char inner = open.back();
    // A comma obliges another element to follow, so a trailing comma as in [1,] fails on the next
    // round.
    if (eat(',')) {
      if (inner == '{' && (!string(scratch) || !eat(':'))) return false;
      need_value = true;
      continue;
    }
    if (!eat(inner == '{' ? '}' : ']')) return false;
    // The closed container is itself a finished value of the one around it. need_value stays
    // false, so the next round looks for a comma or the outer bracket.
    open.pop_back();
  }
}

bool read_record(Reader& r, std::span<Field> fields) {
  // The marks are cleared first, so a field table used before does not report its old fields as
  // duplicates.
  for (auto& f : fields) f.seen = false;
  if (r.eat('[')) {
    std::size_t n = 0;
    if (!r.eat(']')) {
      do {
        // Values are matched by place, so reordering a field table changes what the array form
        // means.
        if (n >= fields.size()) return false;
        if (!fields[n].read(r)) return false;
        fields[n].seen = true;
        ++n;
      } while (r.eat(','));
      if (!r.eat(']')) return false;
    }
  } else if (r.eat('{')) {
    if (!r.eat('}')) {
      std::string key;
      do {
        if (!r.string(key) || !r.eat(':')) return false;
        Field* own = nullptr;
        for (auto& f : fields) {
          if (f.key == key) own = &f;
        }
        if (own == nullptr) {
          if (!r.skip_value()) return false;
          // In a do-while, continue jumps to the condition, so the comma after a skipped value is
          // still taken.
          continue;
        }
        // A repeated own key is refused instead of letting the last one win; repeated unknown keys
        // are merely skipped.
        if (own->seen) return false;
        if (!own->read(r)) return false;
        own->seen = true;
      } while (r.eat(','));
      if (!r.eat('}')) return false;
    }
  } else {
    return false;
  }
  for (const auto& f : fields) {
    // This also covers a short array: it passes only if the fields it leaves out at the end are
    // optional.
    if (f.required && !f.seen) return false;
  }
  return true;
}

bool read_word(Reader& r, std::string& word) {
  if (r.peek('"')) return r.string(word);
  if (!r.eat('{') || !r.string(word) || !r.eat(':') || !r.null()) return false;
  return r.eat('}');
}

namespace {

// Checks the whole text before appending, so a refused text adds nothing to `out`. Bytes from 0x20
// up, multi-byte UTF-8 included, are copied as they are apart from the quote and the backslash.
bool escape_into(std::string& out, const std::string& text, std::string& error) {
  if (!utf8::is_valid(text)) {
    error = "a text to be written is not valid UTF-8";
    return false;
  }
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return true;
}

// The caller has already written the indent or key before this value, so only the lines after an
// opening bracket are indented here. On failure `out` keeps the text written so far, which
// dump_pretty drops.
bool dump_into(std::string& out, const Value& v, int depth, std::string& error) {
  // At depth 1 the elements get four spaces and the closing bracket two.
  const std::string inner(static_cast<std::size_t>(2 * (depth + 1)), ' ');
  const std::string outer(static_cast<std::size_t>(2 * depth), ' ');
  switch (v.kind) {
    case Value::Kind::Null: out += "null"; return true;
    case Value::Kind::UInt: out += fmt::format("{}", v.number); return true;
    case Value::Kind::String: return escape_into(out, v.text, error);
    case Value::Kind::Array:
      if (v.items.empty()) {
        out += "[]";
        return true;
      }
      out += "[\n";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        out += inner;
        if (!dump_into(out, v.items[i], depth + 1, error)) return false;
        out += i + 1 < v.items.size() ? ",\n" : "\n";
      }
      out += outer + "]";
      return true;
    case Value::Kind::Object:
      if (v.members.empty()) {
        out += "{}";
        return true;
      }
      out += "{\n";
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        out += inner;
        if (!escape_into(out, v.members[i].first, error)) return false;
        out += ": ";
        if (!dump_into(out, v.members[i].second, depth + 1, error)) return false;
        out += i + 1 < v.members.size() ? ",\n" : "\n";
      }
      out += outer + "}";
      return true;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> dump_pretty(const Value& v) {
  std::string out;
  std::string error;
  if (!dump_into(out, v, 0, error)) return std::unexpected(error);
  return out;
}

}  // namespace sacd_core::safety_json
