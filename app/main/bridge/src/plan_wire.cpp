/*
 * Turns the JSON value of an edit plan into the typed EditPlan, or into one sentence about the
 * first fault. read_plan finds the list of edits, then edit_at matches each entry's op against the
 * names of the edit variant, and edit_of reads the fields that this index calls for. The small
 * readers check kind and range and throw Fault, which read_plan catches and returns as an error,
 * so a plan is read whole or not at all. The tables of names are tied to enums and variants by
 * position, so their order is part of their meaning.
 */
#include "orvisk_bridge/plan_wire.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orvisk::bridge {
namespace {

using strict_json::Value;
using Kind = Value::Kind;
namespace edits = sacd_core::edit::edits;
using sacd_core::edit::MetadataEdit;

// The first fault ends the reading; its sentence travels as the exception.
struct Fault {
  std::string text;
};

[[noreturn]] void fail(std::string text) { throw Fault{std::move(text)}; }

// Borrows the JSON reader's own word for the value: wrong_type is called for the message it
// throws, and the word is cut out of it, so both name a kind alike.
std::string found(const Value& v) {
  try {
    strict_json::wrong_type(v, "");
  } catch (const strict_json::BindError& e) {
    // "invalid type: <found>, expected " -> <found>
    constexpr std::string_view head = "invalid type: ";
    std::string what = e.error.what;
    what = what.substr(head.size());
    // Cuts at the last ", expected " and not the first, so a quoted text that itself has these
    // words stays whole.
    return what.substr(0, what.rfind(", expected "));
  }
  return "value";
}

[[noreturn]] void refuse_type(const Value& v, std::string_view expected) {
  fail(fmt::format("invalid type: {}, expected {}", found(v), expected));
}

// A list of names as the reader quotes it: `A`, `B`, `C`.
template <std::size_t N>
std::string quoted_list(const std::array<std::string_view, N>& names) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) out += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  return out;
}

// A whole number that fits `Int`, named `width` in the refusal.
template <class Int>
Int integer(const Value& v, std::string_view width) {
  // Whole numbers come in two kinds, and a signed one that is not negative counts like an unsigned
  // one. Both are widened to 64 bits before the range test, so for u8 255 passes and 256 is
  // refused instead of wrapping to 0.
  if (v.kind == Kind::Unsigned || (v.kind == Kind::Integer && v.integer >= 0)) {
    const std::uint64_t n = v.kind == Kind::Unsigned ? v.unsigned_integer : static_cast<std::uint64_t>(v.integer);
    if (n > std::numeric_limits<Int>::max()) fail(fmt::format("invalid value: integer `{}`, expected {}", n, width));
    return static_cast<Int>(n);
  }
  // A negative number has a fitting kind but not a fitting value, so -1 gets this sentence;
  // whatever is left after it is a wrong type.
  if (v.kind == Kind::Integer) fail(fmt::format("invalid value: integer `{}`, expected {}", v.integer, width));
  refuse_type(v, width);
}

std::uint8_t u8(const Value& v) { return integer<std::uint8_t>(v, "u8"); }
std::uint16_t u16(const Value& v) { return integer<std::uint16_t>(v, "u16"); }
std::uint32_t u32(const Value& v) { return integer<std::uint32_t>(v, "u32"); }

std::string text(const Value& v) {
  if (v.kind != Kind::String) refuse_type(v, "a string");
  return v.text;
}

// Absent and null both mean "no value".
std::optional<std::string> optional_text(const Value* v) {
  if (v == nullptr || v->kind == Kind::Null) return std::nullopt;
  return text(*v);
}

// The position of the name becomes the enum value, so names must follow the enum's order from 0,
// which the compiler does not check. The match is exact, case included.
template <class Enum, std::size_t N>
Enum variant_name(const Value& v, const std::array<std::string_view, N>& names) {
  if (v.kind != Kind::String) refuse_type(v, "a string");
  for (std::size_t i = 0; i < N; ++i)
    if (v.text == names[i]) return static_cast<Enum>(i);
  fail(fmt::format("unknown variant `{}`, expected one of {}", v.text, quoted_list(names)));
}

// Read by position into MasterField: DiscTitle is entry 8 and becomes the enum value 8. A name
// moved or put in between would make later names stand for other fields without any fault.
constexpr std::array<std::string_view, 16> MASTER_FIELDS{
    "AlbumTitle",         "AlbumArtist",         "AlbumPublisher",         "AlbumCopyright",
    "AlbumTitlePhonetic", "AlbumArtistPhonetic", "AlbumPublisherPhonetic", "AlbumCopyrightPhonetic",
    "DiscTitle",          "DiscArtist",          "DiscPublisher",          "DiscCopyright",
    "DiscTitlePhonetic",  "DiscArtistPhonetic",  "DiscPublisherPhonetic",  "DiscCopyrightPhonetic"};
// Tied to TrackField in the same way; each phonetic name stands eight places after its plain one.
constexpr std::array<std::string_view, 16> TRACK_FIELDS{
    "Title",         "Performer",         "Songwriter",         "Composer",
    "Arranger",      "Message",           "ExtraMessage",       "Copyright",
    "TitlePhonetic", "PerformerPhonetic", "SongwriterPhonetic", "ComposerPhonetic",
    "ArrangerPhonetic", "MessagePhonetic", "ExtraMessagePhonetic", "CopyrightPhonetic"};
constexpr std::array<std::string_view, 4> AREA_FIELDS{"Description", "Copyright", "DescriptionPhonetic",
                                                      "CopyrightPhonetic"};
// The seven sets a page may name; a reserved code is never written.
constexpr std::array<std::string_view, 7> CHAR_SETS{"Iso646",    "Iso8859_1", "RisShiftJis", "KscKorean",
                                                    "GbChinese", "Big5",      "Iso8859_1Esc"};
constexpr std::array<std::string_view, 3> SCOPES{"MasterTextAll", "TrackTextArea", "All"};

// Makes one default edit of each alternative and asks for its name, so the table follows the
// variant and entry i belongs to alternative i.
template <std::size_t... I>
std::array<std::string_view, sizeof...(I)> op_names(std::index_sequence<I...>) {
  return {sacd_core::edit::name(MetadataEdit(std::in_place_index<I>))...};
}

sacd_core::text::CharSet char_set(const Value& v) {
  const auto i = variant_name<std::size_t>(v, CHAR_SETS);
  // Disc codes start one above the table: Iso646 at 0 gives code 1 and Iso8859_1Esc at 6 gives 7,
  // so 0 never comes out of here.
  return sacd_core::text::CharSet::from_disc_code(static_cast<std::uint8_t>(i + 1));
}

sacd_core::edit::Language language(const Value& v) {
  if (v.kind == Kind::String) {
    // Counts bytes, not characters. The string "en" gives 0x65 and 0x6e, the same pair as the
    // array [101, 110].
    if (v.text.size() != 2) fail(fmt::format("language code string must be exactly 2 bytes, got {}", v.text.size()));
    return {static_cast<std::uint8_t>(v.text[0]), static_cast<std::uint8_t>(v.text[1])};
  }
  const auto is_byte = [](const Value& item) {
    return (item.kind == Kind::Unsigned && item.unsigned_integer <= 255) ||
           (item.kind == Kind::Integer && item.integer >= 0 && item.integer <= 255);
  };
  // all_of holds for an empty array, so [] gets the sentence about its length, while [300, 1] is
  // no list of bytes and falls to the general refusal at the end.
  if (v.kind == Kind::Array && std::ranges::all_of(v.items, is_byte)) {
    if (v.items.size() != 2)
      fail(fmt::format("language code array must have exactly 2 elements, got {}", v.items.size()));
    return {u8(v.items[0]), u8(v.items[1])};
  }
  fail("data did not match any variant of untagged enum Wire");
}

sacd_core::igl::GenreCode genre(const Value& v) {
  if (v.kind != Kind::Object) refuse_type(v, "struct GenreCode");
  const Value* table = v.find("table");
  if (table == nullptr) fail("missing field `table`");
  const Value* index = v.find("index");
  if (index == nullptr) fail("missing field `index`");
  return sacd_core::igl::GenreCode{u8(*table), 0, u16(*index)};
}

sacd_core::master_toc::Genre4 genres(const Value& v) {
  if (v.kind != Kind::Array) refuse_type(v, "an array of length 4");
  if (v.items.size() != 4) fail(fmt::format("invalid length {}, expected an array of length 4", v.items.size()));
  sacd_core::master_toc::Genre4 out;
  for (std::size_t i = 0; i < 4; ++i) out.codes[i] = genre(v.items[i]);
  return out;
}

// Two shapes are taken: a bare name for the scopes without fields, and an object with one key for
// TrackTextArea. {"TrackTextArea": {"area": 1}} gives that scope for area 1, while the bare name
// TrackTextArea is refused because it brings no area.
sacd_core::edit_types::RepairScope scope(const Value& v) {
  using Scope = sacd_core::edit_types::RepairScope;
  if (v.kind == Kind::String) {
    const auto i = variant_name<std::size_t>(v, SCOPES);
    if (i == 0) return Scope{Scope::MasterTextAll{}};
    if (i == 2) return Scope{Scope::All{}};
    fail("invalid type: unit variant, expected struct variant RepairScope::TrackTextArea");
  }
  if (v.kind != Kind::Object) refuse_type(v, "string or map");
  if (v.members.size() != 1) fail(fmt::format("invalid length {}, expected map with a single key", v.members.size()));
  const auto& [name, inner] = v.members.front();
  // The key is wrapped as a string value so that variant_name can check it and list the known
  // names in its refusal.
  Value name_value;
  name_value.kind = Kind::String;
  name_value.text = name;
  if (variant_name<std::size_t>(name_value, SCOPES) != 1)
    fail(fmt::format("invalid type: map, expected unit variant RepairScope::{}", name));
  if (inner.kind != Kind::Object) refuse_type(inner, "struct variant RepairScope::TrackTextArea with 1 element");
  const Value* area = inner.find("area");
  if (area == nullptr) fail("missing field `area`");
  return Scope{Scope::TrackTextArea{u8(*area)}};
}

// The keys of one edit object.
class Fields {
 public:
  // Keeps a reference, so the object must outlive this reader, as entry does in edit_at.
  explicit Fields(const Value& object) : object_(object) {}
  const Value& required(std::string_view key) const {
    const Value* v = object_.find(key);
    if (v == nullptr) fail(fmt::format("missing field `{}`", key));
    return *v;
  }
  // A missing key gives nullptr and a key set to null gives a null value; the callers take both as
  // no value.
  const Value* optional(std::string_view key) const { return object_.find(key); }

 private:
  const Value& object_;
};

template <class Edit>
Edit master_text(const Fields& f) {
  // Braces read their items from left to right, so with several faults the one in locale is told
  // before field, and field before value.
  return Edit{u8(f.required("locale")),
              variant_name<sacd_core::edit::MasterField>(f.required("field"), MASTER_FIELDS),
              text(f.required("value"))};
}

// channel_key names the key that holds the channel number: locale for some edits, area_locale for
// those made in an area channel.
template <class Edit>
Edit track_text(const Fields& f, std::string_view channel_key) {
  return Edit{u8(f.required("area")), u8(f.required("track")), u8(f.required(channel_key)),
              variant_name<sacd_core::edit::TrackField>(f.required("field"), TRACK_FIELDS), text(f.required("value"))};
}

template <class Edit>
Edit area_text(const Fields& f, std::string_view channel_key) {
  return Edit{u8(f.required("area")), u8(f.required(channel_key)),
              variant_name<sacd_core::edit::AreaTextField>(f.required("field"), AREA_FIELDS), text(f.required("value"))};
}

std::vector<std::optional<std::string>> links(const Value& v) {
  if (v.kind != Kind::Array) refuse_type(v, "a sequence");
  std::vector<std::optional<std::string>> out;
  // A null stays in the list as an empty entry, so ["a", null] gives two entries and later links
  // keep their places.
  for (const Value& item : v.items) out.push_back(optional_text(&item));
  return out;
}

std::vector<std::vector<std::uint32_t>> marks(const Value& v) {
  if (v.kind != Kind::Array) refuse_type(v, "a sequence");
  std::vector<std::vector<std::uint32_t>> out;
  for (const Value& track : v.items) {
    if (track.kind != Kind::Array) refuse_type(track, "a sequence");
    // Added before its marks are read, so a track without marks keeps an empty row and the tracks
    // after it keep their index.
    auto& row = out.emplace_back();
    for (const Value& mark : track.items) row.push_back(u32(mark));
  }
  return out;
}

// The edits that carry no fields, by their index.
template <std::size_t... I>
MetadataEdit fieldless_at(std::size_t op, std::index_sequence<I...>) {
  MetadataEdit out;
  ((op == I ? (out = MetadataEdit(std::in_place_index<I>), true) : false) || ...);
  return out;
}

MetadataEdit fieldless(std::size_t op) {
  return fieldless_at(op, std::make_index_sequence<sacd_core::edit::kMetadataEditKinds>());
}

MetadataEdit edit_of(std::size_t op, const Fields& f) {
  // The numbers are the positions of the alternatives in the variant, as OPS lists them. An
  // alternative put in between shifts those after it, so the cases must be renumbered with it; one
  // that has fields needs a case of its own, since the default reads none.
  switch (op) {
    case 0: return master_text<edits::SetMasterTextField>(f);
    case 1: return master_text<edits::SetMasterTextPhonetic>(f);
    case 2: return edits::SetAlbumSet{u16(f.required("size")), u16(f.required("sequence"))};
    case 3: return edits::SetAlbumCatalogNumber{text(f.required("value"))};
    case 4: return edits::SetDiscCatalogNumber{text(f.required("value"))};
    case 5: return edits::SetAlbumGenre{genres(f.required("value"))};
    case 6: return edits::SetDiscGenre{genres(f.required("value"))};
    case 7: return edits::SetDiscDate{u16(f.required("year")), u8(f.required("month")), u8(f.required("day"))};
    case 8: return edits::SetDiscWebLink{optional_text(f.optional("value"))};
    case 9: return edits::SetAreaWebLinks{u8(f.required("area")), links(f.required("links"))};
    case 10: return edits::SetAreaIndexMarks{u8(f.required("area")), marks(f.required("marks"))};
    case 11: return area_text<edits::SetAreaTextField>(f, "locale");
    case 12: return edits::SetTrackOffset{u8(f.required("area")), u8(f.required("value"))};
    case 13: return track_text<edits::SetTrackField>(f, "locale");
    case 14: return track_text<edits::SetTrackPhonetic>(f, "locale");
    case 15: return track_text<edits::SetTrackFieldInAreaChannel>(f, "area_locale");
    case 16: return track_text<edits::SetTrackPhoneticInAreaChannel>(f, "area_locale");
    case 17: return area_text<edits::SetAreaTextFieldInAreaChannel>(f, "area_locale");
    case 18: return edits::SetTrackIsrc{u8(f.required("area")), u8(f.required("track")), optional_text(f.optional("value"))};
    case 19: return edits::SetTrackGenre{u8(f.required("area")), u8(f.required("track")), genre(f.required("value"))};
    case 20: return edits::AddLocale{language(f.required("language")), char_set(f.required("char_set"))};
    case 21: return edits::RemoveLocale{u8(f.required("locale"))};
    case 22: {
      const std::uint8_t locale = u8(f.required("locale"));
      const auto lang = language(f.required("language"));
      // An absent or null char_set leaves chosen empty, while a name that is not in the table is
      // still refused.
      const Value* set = f.optional("char_set");
      std::optional<sacd_core::text::CharSet> chosen;
      if (set != nullptr && set->kind != Kind::Null) chosen = char_set(*set);
      return edits::SetLocaleHeader{locale, lang, chosen};
    }
    case 23: return edits::RepairAliasedPositions{scope(f.required("scope"))};
    default: return fieldless(op);
  }
}

// The edit of the whole plan at `at`.
MetadataEdit edit_at(const Value& entry) {
  static const auto OPS = op_names(std::make_index_sequence<sacd_core::edit::kMetadataEditKinds>());
  if (entry.kind != Kind::Object) refuse_type(entry, "internally tagged enum MetadataEdit");
  const Fields f(entry);
  const Value& op = f.required("op");
  if (op.kind != Kind::String) refuse_type(op, "variant identifier");
  for (std::size_t i = 0; i < OPS.size(); ++i)
    if (op.text == OPS[i]) return edit_of(i, f);
  fail(fmt::format("unknown variant `{}`, expected one of {}", op.text, quoted_list(OPS)));
}

// Takes the plan as {"edits": [...]} or as an array with that list as its one element, [[...]]. An
// empty list is allowed and gives a plan without edits. The reference points into plan, which must
// stay alive while it is used.
const Value& edits_of(const Value& plan) {
  if (plan.kind == Kind::Array) {
    if (plan.items.empty()) fail("invalid length 0, expected struct EditPlan with 1 element");
    if (plan.items.size() > 1) fail(fmt::format("invalid length {}, expected fewer elements in array", plan.items.size()));
    const Value& list = plan.items.front();
    if (list.kind != Kind::Array) refuse_type(list, "a sequence");
    return list;
  }
  if (plan.kind != Kind::Object) refuse_type(plan, "struct EditPlan");
  const Value* list = plan.find("edits");
  if (list == nullptr) fail("missing field `edits`");
  if (list->kind != Kind::Array) refuse_type(*list, "a sequence");
  return *list;
}

}  // namespace

std::expected<sacd_core::edit::EditPlan, std::string> read_plan(const strict_json::Value& plan) {
  try {
    sacd_core::edit::EditPlan out;
    const Value& list = edits_of(plan);
    out.edits.reserve(list.items.size());
    for (const Value& entry : list.items) out.edits.push_back(edit_at(entry));
    return out;
  } catch (const Fault& f) {
    return std::unexpected(f.text);
  }
}

Call::Arg<sacd_core::edit::EditPlan> plan_arg(const Call& call) {
  auto value = call.required("plan");
  if (!value) return std::unexpected(std::move(value.error()));
  auto plan = read_plan(**value);
  // A missing argument keeps the error that required gave; a fault inside the plan is worded with
  // the argument and the command it came in.
  if (!plan) return std::unexpected(invalid_args("plan", call.command(), plan.error()));
  return plan;
}

}  // namespace orvisk::bridge
