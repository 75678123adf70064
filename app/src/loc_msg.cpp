/*
 * Reads, writes and renders messages that are either literal text or a catalog key with named
 * arguments, each argument being a message again. Reading, writing and rendering all recurse
 * through those arguments. For JSON text, parse_json first bounds the nesting, then looks for
 * repeated fields while parsing, and last hands the tree to the same reader that from_json uses,
 * which checks its shape and exact depth.
 */
#include "orvisk/loc_msg.hpp"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "orvisk/i18n.hpp"
#include "sacd_desktop/templates.hpp"

namespace orvisk::loc_msg {
namespace {

using nlohmann::json;

// Each level of message nesting takes four levels of JSON nesting: the
// message object, its content object, the argument list and the pair.
constexpr int JSON_LEVELS_PER_MESSAGE = 4;

std::string unexpected_type(const json& j, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", j.type_name(), expected);
}

// Declared ahead because read and read_keyed call each other for nested arguments.
std::expected<LocMsg, std::string> read(const json& j, int depth);

// Both fields are required, so a message without arguments still carries an empty list. Other
// fields are ignored. The first bad argument fails the whole message.
std::expected<LocMsg, std::string> read_keyed(const json& content, int depth) {
  if (!content.is_object()) return std::unexpected(unexpected_type(content, "struct variant LocMsg::Keyed"));
  const auto key = content.find("key");
  if (key == content.end()) return std::unexpected("missing field `key`");
  if (!key->is_string()) return std::unexpected(unexpected_type(*key, "a string"));
  const auto args = content.find("args");
  if (args == content.end()) return std::unexpected("missing field `args`");
  if (!args->is_array()) return std::unexpected(unexpected_type(*args, "a sequence"));

  LocMsg::Keyed keyed{key->get<std::string>(), {}};
  keyed.args.reserve(args->size());
  for (const json& pair : *args) {
    if (!pair.is_array()) return std::unexpected(unexpected_type(pair, "a tuple of size 2"));
    if (pair.size() != 2) return std::unexpected(fmt::format("invalid length {}, expected a tuple of size 2", pair.size()));
    if (!pair[0].is_string()) return std::unexpected(unexpected_type(pair[0], "a string"));
    // Depth grows only here, where an argument is one level below the message that holds it.
    auto value = read(pair[1], depth + 1);
    if (!value) return std::unexpected(std::move(value.error()));
    keyed.args.emplace_back(pair[0].get<std::string>(), std::move(*value));
  }
  return LocMsg{std::move(keyed)};
}

std::expected<LocMsg, std::string> read(const json& j, int depth) {
  // The outermost message is level 1, so a message exactly MAX_DEPTH levels deep is still
  // accepted.
  if (depth > MAX_DEPTH) {
    return std::unexpected(fmt::format("message nested deeper than {} levels: refused as damaged", MAX_DEPTH));
  }
  if (!j.is_object()) return std::unexpected(unexpected_type(j, "adjacently tagged enum LocMsg"));
  const auto tag = j.find("t");
  if (tag == j.end()) return std::unexpected("missing field `t`");
  const auto content = j.find("c");
  if (tag->is_string() && *tag == "raw") {
    if (content == j.end()) return std::unexpected("missing field `c`");
    if (!content->is_string()) return std::unexpected(unexpected_type(*content, "a string"));
    return LocMsg::raw(content->get<std::string>());
  }
  if (tag->is_string() && *tag == "keyed") {
    if (content == j.end()) return std::unexpected("missing field `c`");
    return read_keyed(*content, depth);
  }
  // Must come before the last return, which reads the tag as a string and would throw on another
  // type.
  if (!tag->is_string()) return std::unexpected(unexpected_type(*tag, "variant identifier"));
  return std::unexpected(fmt::format("unknown variant `{}`, expected `raw` or `keyed`", tag->get<std::string>()));
}

// Deepest nesting of arrays and objects in JSON text, strings skipped; stops
// counting once past `limit`.
int nesting_depth(std::string_view text, int limit) {
  // Brackets inside strings do not count, and an escaped quote does not end a string. The text
  // {"a":["[["]} therefore gives 2: one for the object and one for the array.
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      // Brackets are counted without matching their kinds; malformed text is left for the parser
      // to refuse.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

LocMsg LocMsg::raw(std::string text) { return LocMsg{Raw{std::move(text)}}; }

LocMsg LocMsg::keyed(std::string key, std::vector<std::pair<std::string, LocMsg>> args) {
  return LocMsg{Keyed{std::move(key), std::move(args)}};
}

std::string render(const LocMsg& msg, std::string_view lang) {
  // Literal text is returned as it stands, with no catalog lookup and no filling in, so anything
  // in it that looks like a placeholder survives.
  if (const auto* raw = std::get_if<LocMsg::Raw>(&msg.value)) return raw->text;
  const auto& keyed = std::get<LocMsg::Keyed>(msg.value);
  sacd_desktop::templates::Args args;
  args.reserve(keyed.args.size());
  // Arguments are rendered first, in the same language, and their finished text is then put into
  // the text of the key.
  for (const auto& [name, value] : keyed.args) args.emplace_back(name, render(value, lang));
  return sacd_desktop::templates::interpolate(i18n::t_in(lang, keyed.key), args);
}

// The ordered JSON type keeps fields as inserted, so the tag comes before the content. The literal
// text Hi becomes {"t":"raw","c":"Hi"}.
nlohmann::ordered_json to_json(const LocMsg& msg) {
  using ordered = nlohmann::ordered_json;
  if (const auto* raw = std::get_if<LocMsg::Raw>(&msg.value)) return ordered{{"t", "raw"}, {"c", raw->text}};
  const auto& keyed = std::get<LocMsg::Keyed>(msg.value);
  ordered args = ordered::array();
  for (const auto& [name, value] : keyed.args) args.push_back(ordered::array({name, to_json(value)}));
  return ordered{{"t", "keyed"}, {"c", ordered{{"key", keyed.key}, {"args", std::move(args)}}}};
}

std::expected<LocMsg, std::string> from_json(const json& j) { return read(j, 1); }

std::expected<LocMsg, std::string> parse_json(std::string_view text) {
  // Refuse absurd nesting before building anything from it.
  constexpr int json_limit = (MAX_DEPTH + 1) * JSON_LEVELS_PER_MESSAGE;
  // The limit has room for one message level more than allowed, so this stops only gross nesting
  // before the parser runs, and read applies the exact limit.
  if (nesting_depth(text, json_limit) > json_limit) {
    return std::unexpected(fmt::format("message nested deeper than {} levels: refused as damaged", MAX_DEPTH));
  }
  // The JSON reader keeps the last of repeated keys; a repeated field of the
  // message is refused instead, as it makes the message ambiguous.
  static constexpr std::array<std::string_view, 4> fields{"t", "c", "key", "args"};
  // One list of names for each open object, so that an argument may use the same field names as
  // the message around it.
  std::vector<std::vector<std::string>> seen;
  std::string repeated;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      seen.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!seen.empty()) seen.pop_back();
    } else if (event == json::parse_event_t::key && !seen.empty() && parsed.is_string()) {
      const auto& name = parsed.get_ref<const std::string&>();
      // Only the fields of a message are watched; other repeated names pass, since the reader
      // ignores them.
      if (std::find(fields.begin(), fields.end(), name) != fields.end()) {
        auto& names = seen.back();
        // The first repeat is remembered and parsing goes on, so a syntax error later in the text
        // is reported ahead of the repeated field.
        if (std::find(names.begin(), names.end(), name) != names.end() && repeated.empty()) repeated = name;
        names.push_back(name);
      }
    }
    // Returning true keeps the parsed element; the callback watches and drops nothing.
    return true;
  };
  json j;
  try {
    j = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!repeated.empty()) return std::unexpected(fmt::format("duplicate field `{}`", repeated));
  return from_json(j);
}

}  // namespace orvisk::loc_msg
