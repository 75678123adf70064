#pragma once
// The JSON of backup manifests and unfinished-write markers, by hand: a
// strict pull reader that never recurses on input it skips, and the pretty
// writer (two-space indent, LF, no final newline).
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sacd_core::safety_json {

// Reads tokens from a whole text. Every method returns false on anything the
// strict grammar refuses; the reader is then of no further use.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  // Skips space, tab, LF and CR; true when the next byte is `c` (not taken).
  bool peek(char c);
  // Takes `c` after white space; false (nothing taken) when another byte stands there.
  bool eat(char c);
  bool string(std::string& out);
  // A plain non-negative integer (no sign, fraction or exponent) up to `max`.
  bool unsigned_int(std::uint64_t& out, std::uint64_t max = UINT64_MAX);
  bool null();
  // Any well-formed value, however deeply nested, without recursion.
  bool skip_value();
  // Only white space is left.
  bool at_end();

 private:
  bool number_token(std::string_view& token);
  bool literal(std::string_view word);
  std::string_view text_;
  std::size_t pos_ = 0;
};

// One field of a record read in object or array form.
struct Field {
  std::string_view key;
  std::function<bool(Reader&)> read;
  bool required = false;
  bool seen = false;
};

// A record as an object (own keys in any order, each at most once, other
// keys skipped) or as an array of the fields' values in order (all required
// fields present, at most every field). Required fields missing from the
// object form are damage too.
bool read_record(Reader& r, std::span<Field> fields);

// A word of an enumeration: the string itself, or an object with that one
// key whose value is null.
bool read_word(Reader& r, std::string& word);

// A value tree for the writer.
struct Value {
  enum class Kind { Null, UInt, String, Array, Object } kind = Kind::Null;
  std::uint64_t number = 0;
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  static Value null() { return {}; }
  static Value uint(std::uint64_t v) { return {Kind::UInt, v, {}, {}, {}}; }
  static Value string(std::string s) { return {Kind::String, 0, std::move(s), {}, {}}; }
  static Value array(std::vector<Value> items = {}) { return {Kind::Array, 0, {}, std::move(items), {}}; }
  static Value object(std::vector<std::pair<std::string, Value>> members = {}) {
    return {Kind::Object, 0, {}, {}, std::move(members)};
  }
};

// The pretty text; the error names a text that is not UTF-8.
std::expected<std::string, std::string> dump_pretty(const Value& v);

}  // namespace sacd_core::safety_json
