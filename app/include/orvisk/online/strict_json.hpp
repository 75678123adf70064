#pragma once
// The strict JSON reader of the online services' replies. The text is read
// once into a tree of values that remember where they stood; a repeated key,
// nesting past 128 levels, or anything but space, tab, line feed and carriage
// return after the value is refused. Typed binders then read records from the
// tree, each service choosing its null policy, and describe a value of the
// wrong kind by the record or kind expected ("struct MbTrack") and its place.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvisk::strict_json {

inline constexpr std::size_t MAX_DEPTH = 128;

// A reply of the online services may hold at most one value for every this
// many bytes of its text, and a few more (for the smallest replies). Real
// release and search replies spend 13 bytes or more on a value; the bound
// keeps the tree a reply is read into within a small multiple of the reply,
// whatever its text is made of (a list of zeros spends 2 bytes a value).
inline constexpr std::size_t REPLY_BYTES_PER_VALUE = 8;
inline constexpr std::size_t REPLY_SPARE_VALUES = 1024;

struct ReadError {
  std::string what;
  std::size_t line = 0;  // 0: no position
  std::size_t column = 0;
  // `what`, then " at line L column C" when there is a position.
  std::string describe() const;
};

struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool flag = false;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // The number, read as the member `kind` names. One place for the three
  // keeps every value of a large reply small.
  union {
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer;
    double floating;
  };
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;  // in the order written

  // Declared here and defaulted below, once Value is complete: an implicit
  // constructor makes some compilers ask whether a member pair holding a
  // Value can be built while Value itself is still being defined.
  Value();

  // The member `key`, or nullptr when the object has none.
  const Value* find(std::string_view key) const;
};
inline Value::Value() = default;

// One JSON value, read strictly (see the file comment).
std::expected<Value, ReadError> parse(std::string_view text);
// The same for a reply of an online service, which is also refused when it
// holds more values than its length allows (REPLY_BYTES_PER_VALUE).
std::expected<Value, ReadError> parse_reply(std::string_view text);
// The same budget for the arguments of a command the page sends: text it
// made up cannot make the program hold many times its length.
std::expected<Value, ReadError> parse_arguments(std::string_view text);

// Thrown by the binders below and caught by `bind`.
struct BindError {
  ReadError error;
};

// `value` must be an object; otherwise "invalid type: <kind>, expected struct <record>".
const Value& record(const Value& value, std::string_view record_name);
// An absent member reads as "", null as "", a string unchanged; anything else is refused.
std::string string_or_null(const Value* value);
// An absent member reads as "", a string unchanged; null and anything else are refused.
std::string string_only(const Value* value);
// An absent member reads as 0; an integer from 0 to 4294967295, nothing else.
std::uint32_t u32(const Value* value);
// An absent member reads as an empty list; an array's items through `each`;
// null and anything else are refused.
template <class T, class F>
std::vector<T> list(const Value* value, F each);
// Present-or-none: absent and null read as false, an object as true.
bool present(const Value* value, std::string_view record_name);

[[noreturn]] void wrong_type(const Value& value, std::string_view expected);

// Reads `text` as a reply and binds the whole value with `bind_root`, turning a
// refusal into a ReadError.
template <class F>
auto bind(std::string_view text, F bind_root) -> std::expected<decltype(bind_root(std::declval<const Value&>())), ReadError> {
  auto root = parse_reply(text);
  if (!root) return std::unexpected(std::move(root.error()));
  try {
    return bind_root(*root);
  } catch (BindError& e) {
    return std::unexpected(std::move(e.error));
  }
}

template <class T, class F>
std::vector<T> list(const Value* value, F each) {
  std::vector<T> out;
  if (value == nullptr) return out;
  if (value->kind != Value::Kind::Array) wrong_type(*value, "a sequence");
  out.reserve(value->items.size());
  for (const Value& item : value->items) out.push_back(each(item));
  return out;
}

}  // namespace orvisk::strict_json
