/*
 * Reads JSON text into a tree of values that carry their line and column, and converts such values
 * for callers. The library's event parser pulls characters through a counting iterator, whose
 * shared counter tells the tree builder where each event happened. The builder keeps a stack of
 * open containers and attaches a finished value to the innermost one, or makes it the root.
 * Parsing hands back the first error as a result, while the conversion functions at the end throw
 * BindError on a value of the wrong type.
 */
#include "orvisk/online/strict_json.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace orvisk::strict_json {
namespace {

// Walks the text for the JSON parser and remembers how far it has read, so
// that every event and every error has a place.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  const char* base = nullptr;
  // Shared by all copies of the reading iterator, since the parser takes it by value. Null in the
  // end iterator, which only marks a position.
  std::size_t* consumed = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    // The maximum keeps the count from falling back when an older copy is advanced.
    if (consumed != nullptr) *consumed = std::max(*consumed, static_cast<std::size_t>(at - base));
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Compares positions only, so it does not matter that the first and last iterators hold
  // different counters.
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// Words the found value for a type error. Strings and floats go through the JSON library, so
// quotes and control characters in a string come out escaped.
std::string kind_name(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.flag ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Integer: return "integer `" + std::to_string(v.integer) + "`";
    case Value::Kind::Unsigned: return "integer `" + std::to_string(v.unsigned_integer) + "`";
    case Value::Kind::Float: return "floating point `" + nlohmann::json(v.floating).dump() + "`";
    case Value::Kind::String: return "string " + nlohmann::json(v.text).dump();
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

// Receives the parser's events; returning false from one of them stops the parse. The text and the
// counter are only referred to, so both must outlive the builder.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(std::string_view text, const std::size_t& consumed, std::size_t max_values, std::string_view read_as)
      : text_(text), consumed_(consumed), values_left_(max_values), read_as_(read_as) {}

  std::optional<Value> root;
  // Can be set while root is set too, as after trailing characters, so the outcome of the parse
  // has to be looked at before root is used.
  std::optional<ReadError> error;

  bool null() override { return put(Value{}); }
  bool boolean(bool v) override {
    Value x;
    x.kind = Value::Kind::Bool;
    x.flag = v;
    return put(std::move(x));
  }
  bool number_integer(number_integer_t v) override {
    Value x;
    x.kind = Value::Kind::Integer;
    x.integer = v;
    return put(std::move(x), /*number=*/true);
  }
  bool number_unsigned(number_unsigned_t v) override {
    Value x;
    x.kind = Value::Kind::Unsigned;
    x.unsigned_integer = v;
    return put(std::move(x), /*number=*/true);
  }
  bool number_float(number_float_t v, const string_t&) override {
    Value x;
    x.kind = Value::Kind::Float;
    x.floating = v;
    return put(std::move(x), /*number=*/true);
  }
  bool string(string_t& v) override {
    Value x;
    x.kind = Value::Kind::String;
    // The parser allows its string to be moved from, which spares a copy.
    x.text = std::move(v);
    return put(std::move(x));
  }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Frame& top = stack_.back();
    // The parser itself lets a repeated name through, so `{"a":1,"a":2}` is refused here. The set
    // takes its copy before the key is moved away below.
    if (!top.keys.insert(k).second) return fail("duplicate field `" + k + "`");
    top.pending_key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error) return false;
    // The root is set only when the outermost value is complete, so an error after that means
    // extra text, as in `{} x`.
    if (root) return fail("trailing characters");
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: <detail>"
    const std::size_t colon = what.find(": ", what.find("column"));
    // Keeps only the detail after the place, because fail() adds a place of its own. If the
    // message names no column, the search finds nothing and the whole message is kept.
    fail(colon == std::string::npos ? what : what.substr(colon + 2));
    return false;
  }

  ReadError at_current(std::string what) const {
    ReadError e{std::move(what)};
    place(consumed_, e.line, e.column);
    return e;
  }

 private:
  struct Frame {
    Value value;
    // Set by key() and taken by attach() for the value that follows; unused while the frame is an
    // array.
    std::string pending_key;
    std::set<std::string, std::less<>> keys;
  };
  std::string_view text_;
  const std::size_t& consumed_;
  // One allowance for the whole text. A container uses one when it opens and its contents use
  // their own; keys are not counted.
  std::size_t values_left_;
  std::string_view read_as_;  // what the text is, for the refusal of too many values
  std::vector<Frame> stack_;

  // Counts one more value; false once there are more than the text allows.
  bool count() {
    if (values_left_ == 0) return fail("too many values for " + std::string(read_as_) + " of this length");
    --values_left_;
    return true;
  }

  // A value's place; a text past 4 GiB lines or columns is no reply to read.
  void place_value(std::size_t offset, Value& v) const {
    std::size_t line = 0;
    std::size_t column = 0;
    place(offset, line, column);
    v.line = static_cast<std::uint32_t>(std::min<std::size_t>(line, UINT32_MAX));
    v.column = static_cast<std::uint32_t>(std::min<std::size_t>(column, UINT32_MAX));
  }

  // Places are asked for in reading order, give or take the few characters
  // a number is looked past, so the line count is carried along with the
  // reading instead of being recounted from the start of the text.
  struct Cursor {
    std::size_t offset = 0;
    std::size_t line = 1;
    // Offset of the first character of the current line, just past the last line break.
    std::size_t line_start = 0;
  };
  // Mutable because it is only a cache: it changes how fast a place is found, not which place.
  mutable Cursor cursor_;

  void place(std::size_t offset, std::size_t& line, std::size_t& column) const {
    offset = std::min(offset, text_.size());
    Cursor& c = cursor_;
    if (offset < c.offset) {
      // Stepping back over a number's look-ahead: at most a line break or two.
      for (std::size_t i = offset; i < c.offset; ++i) {
        if (text_[i] == '\n') --c.line;
      }
      if (c.line_start > offset) {
        const std::size_t nl = text_.substr(0, offset).rfind('\n');
        c.line_start = nl == std::string_view::npos ? 0 : nl + 1;
      }
    } else {
      for (std::size_t i = c.offset; i < offset; ++i) {
        if (text_[i] == '\n') {
          ++c.line;
          c.line_start = i + 1;
        }
      }
    }
    c.offset = offset;
    line = c.line;
    column = offset - c.line_start;
    if (column == 0 && offset < text_.size()) column = 1;
  }

  // Keeps the first error, since later ones only follow from it, and returns false so that an
  // event can pass the refusal straight on.
  bool fail(std::string what) {
    if (!error) error = at_current(std::move(what));
    return false;
  }

  bool put(Value v, bool number = false) {
    if (!count()) return false;
    // In `[12]` four characters have been read when the number is known to have ended; one step
    // back gives column 3, the digit 2.
    std::size_t end = consumed_;
    // The reader looks one character past a number before it knows the
    // number has ended; the number's place is its last character.
    if (number) {
      while (end > 0 && std::string_view("0123456789+-.eE").find(text_[end - 1]) == std::string_view::npos) --end;
    }
    place_value(end, v);
    return attach(std::move(v));
  }

  // A finished value goes into the open container, or is the root.
  bool attach(Value v) {
    // Reached with an empty stack by a text that is a single plain value, and by the closing of
    // the outermost container.
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.value.kind == Value::Kind::Object) {
      top.value.members.emplace_back(std::move(top.pending_key), std::move(v));
    } else {
      top.value.items.push_back(std::move(v));
    }
    return true;
  }

  bool open(Value::Kind kind) {
    // Tested before the push, so no more than MAX_DEPTH containers are open at once.
    if (stack_.size() >= MAX_DEPTH) return fail("recursion limit exceeded");
    if (!count()) return false;
    Frame f;
    f.value.kind = kind;
    place_value(consumed_, f.value);
    stack_.push_back(std::move(f));
    return true;
  }

  // The place of a container is where it opened.
  bool close() {
    // The value is moved out first, because the pop destroys its frame, and the parent must be on
    // top again when attach() runs.
    Value done = std::move(stack_.back().value);
    stack_.pop_back();
    return attach(std::move(done));
  }
};

}  // namespace

std::string ReadError::describe() const {
  if (line == 0) return what;
  return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Searches in order of appearance. A value that is not an object has no members and gives null; a
// found pointer lasts only as long as the members stay unchanged.
const Value* Value::find(std::string_view key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

namespace {

// Runs the parser over the whole text and returns either the tree or the first error. Passing the
// limit by one value is enough to refuse the text.
std::expected<Value, ReadError> parse_bounded(std::string_view text, std::size_t max_values,
                                              std::string_view read_as = "a text") {
  // The JSON parser would skip a byte-order mark, which is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(ReadError{"expected value", 1, 1});
  // Declared before the builder, which holds a reference to it.
  std::size_t consumed = 0;
  TreeBuilder builder(text, consumed, max_values, read_as);
  const CountingIterator first{text.data(), text.data(), &consumed};
  const CountingIterator last{text.data() + text.size(), text.data(), nullptr};
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& ex) {
    // Turns an exception thrown during the parse into an ordinary error, unless an event has
    // already given a reason.
    if (!builder.error) builder.error = builder.at_current(ex.what());
    ok = false;
  }
  if (!ok || !builder.root) {
    if (!builder.error) builder.error = builder.at_current("EOF while parsing a value");
    return std::unexpected(std::move(*builder.error));
  }
  return std::move(*builder.root);
}

}  // namespace

std::expected<Value, ReadError> parse(std::string_view text) {
  return parse_bounded(text, std::numeric_limits<std::size_t>::max());
}

// The allowance grows with the length of the text. The division rounds down, so a text shorter
// than REPLY_BYTES_PER_VALUE gets exactly REPLY_SPARE_VALUES.
std::expected<Value, ReadError> parse_reply(std::string_view text) {
  return parse_bounded(text, text.size() / REPLY_BYTES_PER_VALUE + REPLY_SPARE_VALUES, "a reply");
}

// Has the same allowance as a reply; only the wording of the refusal differs.
std::expected<Value, ReadError> parse_arguments(std::string_view text) {
  return parse_bounded(text, text.size() / REPLY_BYTES_PER_VALUE + REPLY_SPARE_VALUES, "arguments");
}

// Always throws, which is why u32() can end with this call and no return.
void wrong_type(const Value& value, std::string_view expected) {
  throw BindError{ReadError{"invalid type: " + kind_name(value) + ", expected " + std::string(expected), value.line,
                            value.column}};
}

// Returns the value it was given, so the check can stand inside a longer expression.
const Value& record(const Value& value, std::string_view record_name) {
  if (value.kind != Value::Kind::Object) wrong_type(value, "struct " + std::string(record_name));
  return value;
}

// A missing field and an explicit null both give an empty string; any other kind throws.
std::string string_or_null(const Value* value) {
  if (value == nullptr || value->kind == Value::Kind::Null) return {};
  if (value->kind != Value::Kind::String) wrong_type(*value, "a string");
  return value->text;
}

// Stricter than string_or_null: a missing field gives an empty string, but an explicit null
// throws.
std::string string_only(const Value* value) {
  if (value == nullptr) return {};
  if (value->kind != Value::Kind::String) wrong_type(*value, "a string");
  return value->text;
}

// A missing field gives 0. The parser reports non-negative integers as Unsigned and negative ones
// as Integer. Both -1 and 4294967296 throw, as do null and 1.0.
std::uint32_t u32(const Value* value) {
  if (value == nullptr) return 0;
  if (value->kind == Value::Kind::Unsigned && value->unsigned_integer <= 0xFFFFFFFFu) {
    return static_cast<std::uint32_t>(value->unsigned_integer);
  }
  if (value->kind == Value::Kind::Integer && value->integer >= 0 && value->integer <= 0xFFFFFFFFll) {
    return static_cast<std::uint32_t>(value->integer);
  }
  wrong_type(*value, "u32");
}

// False means missing or null; a value of another kind throws instead of counting as missing.
bool present(const Value* value, std::string_view record_name) {
  if (value == nullptr || value->kind == Value::Kind::Null) return false;
  record(*value, record_name);
  return true;
}

}  // namespace orvisk::strict_json
