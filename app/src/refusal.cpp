/*
 * Turns an edit error into a JSON object with a kind and its arguments. Wrapping errors are peeled
 * off first, so that the innermost cause is reported; a template then finds out at compile time
 * which members that cause has and copies them under their wire names. Two text classifiers add a
 * region name and a catalogue flag for the kinds that need them.
 */
#include "orvisk/refusal.hpp"

#include <cctype>
#include <optional>
#include <string>
#include <type_traits>

#include "sacd_core/text/utf8.hpp"

namespace orvisk::refusal {
namespace {

using sacd_core::edit_types::EditError;
using Json = nlohmann::ordered_json;

// Two printable bytes become a string, such as "en"; otherwise both are given as numbers, so 0 and
// 0 become [0,0]. A space counts as not printable.
Json language(const sacd_core::edit_types::Language& code) {
  const auto printable = [](std::uint8_t c) { return c > 0x20 && c < 0x7f; };
  if (printable(code[0]) && printable(code[1])) return std::string{static_cast<char>(code[0]), static_cast<char>(code[1])};
  return Json::array({code[0], code[1]});
}

// The kind's values under their wire names; every kind names its values
// alike, so one list covers them all.
template <class T>
Json args_of(const T& v) {
  // Starts as an object, so that a kind without values gives {} and not null.
  Json a = Json::object();
  // A member the type lacks drops its line at compile time. Renaming a member therefore removes
  // its key from the output without a compile error.
  if constexpr (requires { v.area; }) a["area"] = v.area;
  if constexpr (requires { v.track; }) a["track"] = v.track;
  if constexpr (requires { v.locale; }) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v.locale)>, std::optional<std::uint8_t>>) {
      // An empty optional is written as null, which keeps the key in place.
      a["locale"] = v.locale ? Json(*v.locale) : Json(nullptr);
    } else {
      a["locale"] = v.locale;
    }
  }
  if constexpr (requires { v.language; }) a["language"] = language(v.language);
  if constexpr (requires { v.field; }) {
    // Only a field held as a string is copied; one of another type is left out.
    if constexpr (std::is_same_v<std::decay_t<decltype(v.field)>, std::string>) a["field"] = v.field;
  }
  if constexpr (std::is_same_v<T, EditError::CharacterNotInCharset>) a["catalogNumber"] = catalog_number_field(v.field);
  if constexpr (requires { v.character; }) {
    std::string ch;
    // The character is written as UTF-8 text, not as its number.
    sacd_core::utf8::append(ch, v.character);
    a["character"] = ch;
  }
  if constexpr (requires { v.charset_code; }) a["charsetCode"] = v.charset_code;
  // The two member spellings share one wire name.
  if constexpr (requires { v.char_set_code; }) a["charsetCode"] = v.char_set_code;
  if constexpr (requires { v.from_code; }) a["fromCode"] = v.from_code;
  if constexpr (requires { v.to_code; }) a["toCode"] = v.to_code;
  if constexpr (requires { v.candidates; }) {
    Json list = Json::array();
    for (const auto& [channel, code] : v.candidates) list.push_back(Json{{"channel", channel}, {"charsetCode", code}});
    a["candidates"] = std::move(list);
  }
  if constexpr (requires { v.tabs; }) a["tabs"] = v.tabs;
  if constexpr (requires { v.what; }) {
    a["what"] = v.what;
    if constexpr (std::is_same_v<T, EditError::RequiredRegionMissing>) a["region"] = missing_region(v.what);
  }
  if constexpr (requires { v.bytes; }) a["bytes"] = v.bytes;
  if constexpr (requires { v.used; }) a["used"] = v.used;
  if constexpr (requires { v.budget; }) a["budget"] = v.budget;
  if constexpr (requires { v.current; }) a["current"] = v.current;
  if constexpr (requires { v.n_items; }) a["items"] = v.n_items;
  if constexpr (requires { v.actual_bytes; }) a["actualBytes"] = v.actual_bytes;
  if constexpr (requires { v.limit_bytes; }) a["limitBytes"] = v.limit_bytes;
  if constexpr (requires { v.value; }) a["value"] = v.value;
  if constexpr (requires { v.size; }) a["size"] = v.size;
  if constexpr (requires { v.sequence; }) a["sequence"] = v.sequence;
  if constexpr (requires { v.year; }) a["year"] = v.year;
  if constexpr (requires { v.month; }) a["month"] = v.month;
  if constexpr (requires { v.day; }) a["day"] = v.day;
  if constexpr (requires { v.reason; }) a["reason"] = v.reason;
  if constexpr (requires { v.n_text_channels; }) a["channels"] = v.n_text_channels;
  if constexpr (requires { v.n_tracks; }) a["tracks"] = v.n_tracks;
  if constexpr (requires { v.n_areas; }) a["areas"] = v.n_areas;
  if constexpr (requires { v.stereo; }) a["stereo"] = v.stereo;
  if constexpr (requires { v.path; }) a["path"] = v.path;
  return a;
}

}  // namespace

// The names are compared exactly, with case and brackets; anything else gives "other".
std::string_view missing_region(std::string_view what) {
  if (what == "TrackText (TOC-1)") return "noTrackTextBlock";
  if (what == "AreaToc (TOC-2 mirror)" || what == "TrackText (TOC-2 mirror)" || what == "IsrcGenreList (TOC-2 mirror)")
    return "brokenMirror";
  return "other";
}

bool catalog_number_field(std::string_view field) {
  std::string lower(field);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which bytes above 0x7F can be.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("catalog") != std::string::npos;
}

Json of_edit_error(const EditError& error) {
  // Points into the given error and copies nothing. The kind and the arguments below are both read
  // through it, so they describe the same cause.
  const EditError* innermost = &error;
  while (const auto* wrapped = innermost->get_if<EditError::PlanEditFailed>()) innermost = &*wrapped->source;
  Json args = std::visit([](const auto& v) { return args_of(v); }, innermost->value());
  return Json{{"kind", innermost->name()}, {"args", std::move(args)}};
}

// Has the same shape as an edit error, with empty arguments, so both can be read alike.
Json other() { return Json{{"kind", "Other"}, {"args", Json::object()}}; }

}  // namespace orvisk::refusal
