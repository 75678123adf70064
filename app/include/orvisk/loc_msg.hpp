#pragma once
// Deferred messages: built where something happens, carried as plain data and
// turned into text only when shown, in the language the reader has chosen.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orvisk::loc_msg {

struct LocMsg {
  // A finished sentence or value, shown verbatim in every language.
  struct Raw {
    std::string text;
    friend bool operator==(const Raw&, const Raw&) = default;
  };
  // A catalog key and the named values of its placeholders; each value is
  // itself a message (a nested sentence, or a raw number or path).
  struct Keyed {
    std::string key;
    std::vector<std::pair<std::string, LocMsg>> args;

    // Declared here and defaulted below, once LocMsg is complete: implicit
    // ones make some compilers destroy a pair holding a LocMsg while LocMsg
    // is still being defined. The same holds for a defaulted comparison,
    // hence the written-out one, whose body is read after.
    Keyed() = default;
    Keyed(std::string key, std::vector<std::pair<std::string, LocMsg>> args);
    Keyed(const Keyed&);
    Keyed(Keyed&&) noexcept;
    Keyed& operator=(const Keyed&);
    Keyed& operator=(Keyed&&) noexcept;
    ~Keyed();
    friend bool operator==(const Keyed& a, const Keyed& b) { return a.key == b.key && a.args == b.args; }
  };

  std::variant<Raw, Keyed> value;

  static LocMsg raw(std::string text);
  static LocMsg keyed(std::string key, std::vector<std::pair<std::string, LocMsg>> args = {});

  friend bool operator==(const LocMsg&, const LocMsg&) = default;
};

inline LocMsg::Keyed::Keyed(std::string key, std::vector<std::pair<std::string, LocMsg>> args)
    : key(std::move(key)), args(std::move(args)) {}
inline LocMsg::Keyed::Keyed(const Keyed&) = default;
inline LocMsg::Keyed::Keyed(Keyed&&) noexcept = default;
inline LocMsg::Keyed& LocMsg::Keyed::operator=(const Keyed&) = default;
inline LocMsg::Keyed& LocMsg::Keyed::operator=(Keyed&&) noexcept = default;
inline LocMsg::Keyed::~Keyed() = default;

// Deepest nesting of keyed messages that the JSON reader accepts; a deeper
// message is refused as damaged.
inline constexpr int MAX_DEPTH = 32;

// The message's text in the language `lang` ("en" or "ru"; anything else
// renders English). Argument values are rendered first, in the same language,
// whether the template uses them or not. Never fails.
std::string render(const LocMsg& msg, std::string_view lang);

// The JSON form, keys in this order: {"t":"raw","c":text} or
// {"t":"keyed","c":{"key":key,"args":[[name,message],...]}}.
nlohmann::ordered_json to_json(const LocMsg& msg);

// Reads the JSON form. A wrong shape (unknown tag, wrong content type, a
// missing "key" or "args", an argument that is not a pair of a name and a
// message) or nesting deeper than MAX_DEPTH is refused with a description.
std::expected<LocMsg, std::string> from_json(const nlohmann::json& j);

// Parses JSON text and reads it as above; also refuses malformed JSON and a
// repeated "t", "c", "key" or "args" in one object.
std::expected<LocMsg, std::string> parse_json(std::string_view text);

}  // namespace orvisk::loc_msg
