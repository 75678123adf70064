/*
 * Turns errors, check findings and detection reasons from the core into sentences for the user.
 * The renderers choose a catalog key from the concrete alternative and pass its values along as
 * text, while the LocMsg builders leave the language open until loc_msg::render. Errors nest, so
 * the renderers call each other: an edit error can wrap a plan step, a core error or a reflow
 * error, and a reflow error can wrap a filesystem error. Area names depend on the result of
 * area_kinds, handed in beside the error. name_the_overflowing_field must run before rendering,
 * since it changes the field name the renderer tests.
 */
#include "orvisk/diag_render.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>
#include <cstring>

#include "orvisk/i18n.hpp"
#include "orvisk/refusal.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::diag_render {
namespace {

using loc_msg::LocMsg;
using sacd_core::diag::Diag;
using sacd_core::error::SacdError;

// The two common kinds have sentences of their own. Anything else shows the system's error number
// when there is one, and render_error may later replace that sentence with a fuller one.
LocMsg io_msg(const SacdError::Io& io) {
  if (io.kind == SacdError::Io::Kind::NotFound) return LocMsg::keyed("diag.io_not_found");
  if (io.kind == SacdError::Io::Kind::PermissionDenied) return LocMsg::keyed("diag.io_permission_denied");
  if (io.code) return LocMsg::keyed("diag.io_other", {{"code", LocMsg::raw(std::to_string(*io.code))}});
  return LocMsg::keyed("diag.io_other_no_code");
}

// The named values a code carries, as (placeholder, text).
std::vector<std::pair<std::string, std::string>> diag_args(const Diag& d) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        std::vector<std::pair<std::string, std::string>> out;
        // Each requires test is settled at compile time for the alternative at hand, so a missing
        // member just drops its line. A new alternative that reuses one of these member names gets
        // its placeholder without further work; a member with any other name is not passed on
        // until a line is added here.
        if constexpr (requires { v.detail; }) out.emplace_back("detail", v.detail);
        if constexpr (requires { v.names; }) out.emplace_back("names", v.names);
        if constexpr (requires { v.path; }) out.emplace_back("path", v.path);
        if constexpr (requires { v.backup; }) out.emplace_back("backup", v.backup);
        if constexpr (requires { v.index; }) out.emplace_back("index", std::to_string(v.index));
        if constexpr (requires { v.lsn; }) out.emplace_back("lsn", std::to_string(v.lsn));
        (void)sizeof(T);
        return out;
      },
      d.value);
}

std::string num(std::uint64_t n) { return std::to_string(n); }

// Digits grouped by three from the right with the language's separator.
std::string grouped(std::uint64_t n) {
  const std::string digits = num(n);
  const std::string sep = i18n::t("num.thousands_sep");
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever a multiple of three digits is still to come. For 65536 that is
    // at i = 2, with three digits left, giving 65 and 536. The i > 0 test keeps a six-digit number
    // from starting with a separator.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

}  // namespace

// Maps each alternative to a message without fixing the language. Malformed carries its own text,
// which goes through untranslated. The last branch reads v.diag, so a new alternative without that
// member fails to compile until it gets a branch.
LocMsg error_msg(const SacdError& error) {
  return std::visit(
      [](const auto& v) -> LocMsg {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, SacdError::NotSacd>) return LocMsg::keyed("diag.not_sacd");
        else if constexpr (std::is_same_v<T, SacdError::Truncated>) return LocMsg::keyed("diag.truncated");
        else if constexpr (std::is_same_v<T, SacdError::Malformed>) return LocMsg::raw(v.text);
        else if constexpr (std::is_same_v<T, SacdError::IsoMissing>)
          return LocMsg::keyed("diag.iso_missing", {{"path", LocMsg::raw(v.path)}});
        else if constexpr (std::is_same_v<T, SacdError::Io>) return io_msg(v);
        else return diag_msg(v.diag);
      },
      error.value());
}

LocMsg diag_msg(const Diag& diag) {
  // The code's key already words AreaSectorUnreadable as the I/O error of
  // its kind.
  std::vector<std::pair<std::string, LocMsg>> args;
  // The pairs live in a temporary vector that lasts for the whole loop and belongs to nobody else,
  // so their text can be moved out instead of copied.
  for (auto& [name, text] : diag_args(diag)) args.emplace_back(name, LocMsg::raw(std::move(text)));
  return LocMsg::keyed(std::string(diag.key()), std::move(args));
}

std::string render_error(const SacdError& error) {
  LocMsg msg = error_msg(error);
  // A bare number tells the user nothing: when the system knows the code,
  // the sentence carries the system's own text for it too.
  if (const auto* io = error.get_if<SacdError::Io>(); io && io->kind == SacdError::Io::Kind::Other && io->code) {
    // strerrordesc_np is a glibc function that returns null for a number it does not know and does
    // not translate its text. On null the message from error_msg stays, with the number alone.
    if (const char* text = ::strerrordesc_np(*io->code)) {
      msg = LocMsg::keyed("diag.io_other_system",
                          {{"text", LocMsg::raw(text)}, {"code", LocMsg::raw(std::to_string(*io->code))}});
    }
  }
  std::string lang = i18n::ACTIVE.get();  // the lock is released before rendering
  return loc_msg::render(msg, lang);
}

// Chooses the sentence by kind, and each case passes only the members its placeholders use. The
// numbers go in as plain digits without grouping.
std::string render_fs_error_localized(const sacd_core::fs::error::FsError& error) {
  using K = sacd_core::fs::error::FsError::Kind;
  switch (error.kind) {
    case K::Truncated:
      return i18n::t_args("fs.err.truncated", {{"at", num(error.at)}, {"need", num(error.need)}, {"got", num(error.got)}});
    case K::BadDescriptorTag: return i18n::t_args("fs.err.bad_descriptor_tag", {{"reason", error.text}});
    case K::Unrecognised: return i18n::t_args("fs.err.unrecognised", {{"what", error.text}});
    case K::Io: return i18n::t_args("fs.err.io", {{"what", error.text}});
    case K::ExtentTooLong: return i18n::t_args("fs.err.extent_too_long", {{"len", num(error.len_bytes)}});
    case K::WalkOverBudget:
      return i18n::t_args("fs.err.walk_over_budget",
                          {{"bytes", num(error.budget_bytes)}, {"entries", num(error.budget_entries)}});
  }
  // The switch has no default, so a compiler with switch warnings on can point out a kind that was
  // left out. Such a value ends up here and shows the core's own wording.
  return error.display();
}

// Visits the error and picks the sentence by its exact type. The static_assert in the last branch
// names the one alternative left over, so adding another to ReflowError stops the build until it
// is given a sentence here.
std::string render_reflow_error_localized(const sacd_core::reflow::ReflowError& error) {
  using E = sacd_core::reflow::ReflowError;
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Unrecognised>) return i18n::t("reflow.err.unrecognised");
        else if constexpr (std::is_same_v<T, E::TooManyAreas>)
          return i18n::t_args("reflow.err.too_many_areas", {{"n", num(e.count)}});
        else if constexpr (std::is_same_v<T, E::AreaTocBPresent>) return i18n::t("reflow.err.area_toc_b_present");
        else if constexpr (std::is_same_v<T, E::StructureNotTyped>)
          return i18n::t_args("reflow.err.structure_not_typed", {{"what", e.what}, {"area", num(e.area)}});
        else if constexpr (std::is_same_v<T, E::MirrorSyncFailed>)
          return i18n::t_args("reflow.err.mirror_sync_failed", {{"msg", e.text}});
        else if constexpr (std::is_same_v<T, E::MalformedLayout>)
          return i18n::t_args("reflow.err.malformed_layout", {{"msg", e.text}});
        else if constexpr (std::is_same_v<T, E::PostconditionFailed>)
          return i18n::t_args("reflow.err.postcondition_failed",
                              {{"count", num(e.issues.size())}, {"issues", fmt::format("{}", fmt::join(e.issues, "; "))}});
        else if constexpr (std::is_same_v<T, E::TrackList3Present>)
          return i18n::t_args("reflow.err.track_list3_present", {{"area", num(e.area)}});
        else if constexpr (std::is_same_v<T, E::TrailingListOutOfBounds>)
          return i18n::t_args("reflow.err.trailing_list_out_of_bounds", {{"area", num(e.area)}});
        else if constexpr (std::is_same_v<T, E::AreaTocTooLarge>) {
          // Widened before the multiplication, so the product is computed in 64 bits. 32 sectors
          // of 2048 bytes give 65536.
          const std::uint64_t bytes = std::uint64_t{e.track_text_sectors} * 2048;
          // The limit lies between 31 and 32 sectors: 31 sectors (63488 bytes) still select the
          // full_toc sentence, 32 (65536 bytes) select the full_block one. Both receive the size
          // twice, grouped for reading as "shown" and as bare digits in "bytes".
          const char* key = e.track_text_sectors > 31 ? "reflow.err.track_text_full_block" : "reflow.err.track_text_full_toc";
          return i18n::t_args(key, {{"area_of", i18n::t(e.stereo ? "reflow.area_of.stereo" : "reflow.area_of.multichannel")},
                                    {"shown", grouped(bytes)},
                                    {"bytes", num(bytes)}});
        } else if constexpr (std::is_same_v<T, E::PostAudioAreaPresent>)
          return i18n::t("reflow.err.post_audio_area_present");
        else if constexpr (std::is_same_v<T, E::NonEmptyTail>) return i18n::t("reflow.err.non_empty_tail");
        else if constexpr (std::is_same_v<T, E::FsTransform>)
          return i18n::t_args("reflow.err.fs_transform", {{"err", render_fs_error_localized(e.error)}});
        else if constexpr (std::is_same_v<T, E::AccessListPresent>)
          return i18n::t_args("reflow.err.access_list_present", {{"area", num(e.area)}});
        else if constexpr (std::is_same_v<T, E::AccessListReadFailed>)
          return i18n::t_args("reflow.err.access_list_read_failed", {{"msg", e.text}});
        else if constexpr (std::is_same_v<T, E::AreaTocGapNotZero>)
          return i18n::t_args("reflow.err.area_toc_gap_not_zero", {{"area", num(e.area)},
                                                                   {"block", e.block},
                                                                   {"offset", num(e.offset)},
                                                                   {"sectors", num(e.sectors)},
                                                                   {"byte", num(e.first_nonzero)}});
        else if constexpr (std::is_same_v<T, E::AreaTocGapNoTrailingPad>)
          return i18n::t_args("reflow.err.area_toc_gap_no_pad", {{"area", num(e.area)}, {"block", e.block}});
        else if constexpr (std::is_same_v<T, E::AreaTocGapReadFailed>)
          return i18n::t_args("reflow.err.area_toc_gap_read_failed", {{"why", e.text}});
        else if constexpr (std::is_same_v<T, E::AreaTocGapMovesEnumeratedPointer>)
          return i18n::t_args("reflow.err.area_toc_gap_moves_pointer",
                              {{"area", num(e.area)}, {"block", e.block}, {"which", e.which}, {"value", num(e.would_be)}});
        else if constexpr (std::is_same_v<T, E::AccessListUnreadable>)
          return i18n::t_args("reflow.err.access_list_unreadable", {{"area", num(e.area)}, {"block", e.block}});
        else if constexpr (std::is_same_v<T, E::AccessListCannotBeRebuilt>)
          return i18n::t_args("reflow.err.access_list_cannot_rebuild",
                              {{"area", num(e.area)}, {"block", e.block}, {"why", sacd_core::access_list::debug(e.why)}});
        else if constexpr (std::is_same_v<T, E::AccessListStillOutsideArea>)
          return i18n::t_args("reflow.err.access_list_still_outside", {{"area", num(e.area)},
                                                                       {"block", e.block},
                                                                       {"lsn", num(e.lsn)},
                                                                       {"lo", num(e.lo)},
                                                                       {"hi", num(e.hi)}});
        else {
          // Reached only by the last remaining alternative. The condition depends on T, so it is
          // checked just for the types that get this far.
          static_assert(std::is_same_v<T, E::AccessListRealignReadFailed>);
          return i18n::t_args("reflow.err.access_list_realign_read_failed", {{"why", e.text}});
        }
      },
      error.value());
}

}  // namespace orvisk::diag_render

namespace orvisk::diag_render {

namespace {

using sacd_core::edit_types::EditError;

// True when both bytes are visible ASCII, 33 to 126. Space, zero and bytes above 126 fail, and the
// callers then show the code as numbers or leave out the quotes.
bool printable_pair(sacd_core::edit_types::Language code) {
  return code[0] >= 33 && code[0] <= 126 && code[1] >= 33 && code[1] <= 126;
}

// Looks in the "charsetShort" family, so code 3 reads "charsetShort.3". Codes outside 1 to 7 get
// the general sentence with the number.
std::string short_set(std::uint8_t code) { return charset_code_name_in(code, "charsetShort"); }

// Shared by the set-locale errors that name two character sets. The set being left fills "cs" and
// the one being moved to fills "cs2"; swapping them would reverse the meaning of the sentence.
std::string with_lang_and_sets(const char* key, sacd_core::edit_types::Language lang, std::uint8_t from,
                               std::uint8_t to) {
  return i18n::t_args(key, {{"lang", plain_language_label(lang)}, {"cs", short_set(from)}, {"cs2", short_set(to)}});
}

std::string shortened_isrc(const std::string& value) {
  // Decoded first so that the limit counts characters and the cut cannot split a UTF-8 sequence. A
  // value of 30 characters is returned whole; one of 31 keeps its first 30 and gains three dots.
  const std::u32string chars = sacd_core::utf8::decode(value);
  if (chars.size() <= 30) return value;
  return sacd_core::utf8::encode(std::u32string_view(chars).substr(0, 30)) + "...";
}

// The field name alone decides the sentence, so these strings must match the names used where the
// error is raised. The index fields get sentences without a number; everything else reports the
// limit in bytes. The "(Performer)" name is the one that name_the_overflowing_field puts in.
std::string field_too_long(const EditError::FieldTooLong& e) {
  if (e.field == "Index_Ptr" || e.field == "Index_List" || e.field == "N_Stored_Indexes")
    return i18n::t("edit.err.index_marks_too_many");
  if (e.field == "IndexList.block") return i18n::t("edit.err.index_list_resize");
  const char* key =
      e.field == "TrackText.block (Performer)" ? "edit.err.field_too_long_performer" : "edit.err.field_too_long";
  return i18n::t_args(key, {{"n", num(e.limit_bytes)}});
}

std::string required_region(const EditError::RequiredRegionMissing& e) {
  // The classification is left to refusal::missing_region, so the wording follows the same region
  // names as that module. A region without its own sentence is shown by its raw description.
  const auto region = refusal::missing_region(e.what);
  if (region == "noTrackTextBlock") return i18n::t("edit.err.no_track_text_block");
  if (region == "brokenMirror") return i18n::t("edit.err.broken_mirror");
  return i18n::t_args("edit.err.required_region_missing", {{"what", e.what}});
}

// Translates the field names that have a catalog entry. Any other name is returned untouched, so a
// new field still shows up, under its internal name.
std::string v13_field(const std::string& field) {
  if (field == "Disc_WebLink") return i18n::t("edit.field.disc_weblink");
  if (field == "Track_WebLink_List") return i18n::t("edit.field.track_weblink");
  if (field == "TrackText.Copyright") return i18n::t("edit.field.track_copyright");
  if (field == "TrackText.CopyrightPhonetic") return i18n::t("edit.field.track_copyright_phonetic");
  return field;
}

// Tells apart two situations. With fewer than two tabs, or with several candidates, the sentence
// lists the channels that could be meant; otherwise several tabs claim the same channel, and the
// sentence names that channel.
std::string ambiguous(const EditError::AreaChannelAmbiguous& e, const std::optional<AreaKinds>& kinds) {
  const std::size_t c = e.candidates.size();
  const std::string area = edit_area_name_in(e.area, kinds);
  const std::string lang = plain_language_label(e.language);
  if (e.tabs < 2 || c > 1) {
    // Two candidates have their own wording, and every other count uses the "many" form.
    const char* key = c == 2 ? "edit.err.area_channel_ambiguous" : "edit.err.area_channel_ambiguous_many";
    return i18n::t_args(key, {{"area", area}, {"lang", lang}, {"channels", channel_list_label(e.candidates)}});
  }
  const char* key = e.tabs == 2 ? "edit.err.area_channel_contested" : "edit.err.area_channel_contested_many";
  // At most one candidate is left at this point. The check on c keeps candidates[0] from being
  // read on an empty list, in which case both numbers become 0.
  const std::uint8_t code = c == 1 ? e.candidates[0].second : 0;
  const std::uint8_t channel = c == 1 ? e.candidates[0].first : 0;
  return i18n::t_args(key, {{"area", area}, {"lang", lang}, {"charset", charset_display_name(code)}, {"key", num(channel)}});
}

std::string reflow(const sacd_core::reflow::ReflowError& e) {
  using R = sacd_core::reflow::ReflowError;
  const std::string sentence = render_reflow_error_localized(e);
  // These two sentences are shown as they are. The other reflow errors are wrapped in a sentence
  // that introduces them as the source of a failed edit.
  if (e.get_if<R::AreaTocTooLarge>() || e.get_if<R::NonEmptyTail>()) return sentence;
  return i18n::t_args("edit.err.reflow", {{"source", sentence}});
}

}  // namespace

// Returns one number for each area, in the order of the areas, so an area number can index the
// result directly. 0 means stereo, 1 any other typed kind, and 2 that toc_1 held no typed AreaToc.
AreaKinds area_kinds(const std::vector<sacd_core::read::DiscArea>& areas) {
  AreaKinds out;
  for (const auto& a : areas) {
    std::uint8_t kind = 2;
    for (const auto& r : a.toc_1)
      if (const auto* t = r.get_if<sacd_core::area_toc::AreaToc>()) {
        kind = t->kind == sacd_core::area_toc::AreaKind::Stereo ? 0 : 1;
        // The first typed record settles the kind; later ones in the same area are not looked at.
        break;
      }
    out.push_back(kind);
  }
  return out;
}

// Makes a character that would be invisible in a message readable. Tab, line feed, carriage return
// and escape get their usual short names.
std::string visible_char(char32_t c) {
  switch (c) {
    case U'\t': return "TAB";
    case U'\n': return "LF";
    case U'\r': return "CR";
    case 0x1B: return "ESC";
    default: break;
  }
  // Covers the remaining control characters below 32, and 127 to 159, which are DEL and the C1
  // controls. They appear as a code point with at least four hex digits: 0x85 becomes "U+0085".
  // Everything else is printed as itself.
  if (c < 32 || (c >= 127 && c <= 159)) return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
  return sacd_core::utf8::encode(c);
}

std::string charset_code_name_in(std::uint8_t code, std::string_view family) {
  // Only codes 1 to 7 are looked up, as family, dot and number: code 3 in the family "charset"
  // reads "charset.3". Zero and anything above 7 skip that lookup and show the number inside a
  // general sentence.
  if (code >= 1 && code <= 7) return i18n::t(fmt::format("{}.{}", family, code));
  return i18n::t_args("edit.charset_code", {{"n", num(code)}});
}

std::string charset_display_name(std::uint8_t code) {
  const std::string key = fmt::format("charset.{}", code);
  std::string text = i18n::t(key);
  // A lookup that gives back its own key is taken to mean that the catalog has no such entry, so
  // the bare number is shown instead of the key.
  return text == key ? num(code) : text;
}

// Prefers the kind read from the disc. When no kinds were passed, the area number is past their
// end, or the kind is 2, the position decides: area 0 is called stereo and any other multichannel.
std::string edit_area_name_in(std::uint8_t area, const std::optional<AreaKinds>& kinds) {
  std::uint8_t kind = 2;
  if (kinds && area < kinds->size()) kind = (*kinds)[area];
  if (kind == 2) kind = area == 0 ? 0 : 1;
  return i18n::t(kind == 0 ? "meta.stereo" : "meta.multichannel");
}

// A language of two visible characters is shown as text, such as ja. Anything else is shown as its
// byte values, so two zero bytes give "[0, 0]" instead of unprintable characters.
std::string plain_language_label(sacd_core::edit_types::Language code) {
  if (printable_pair(code)) return std::string{static_cast<char>(code[0]), static_cast<char>(code[1])};
  return fmt::format("[{}, {}]", code[0], code[1]);
}

std::string channel_list_label(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& candidates) {
  std::vector<std::string> parts;
  // Each candidate is a channel key with its character-set code. The sentence gets both the
  // position counted from one and the key as stored: key 0 gives n = 1 and key = 0.
  for (const auto& [key, code] : candidates)
    parts.push_back(i18n::t_args("edit.err.area_channel_one",
                                 {{"n", num(std::uint64_t{key} + 1)}, {"charset", charset_display_name(code)}, {"key", num(key)}}));
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Chooses a sentence by the exact type of the edit error. A failed plan step is unwrapped by
// calling this function again on its source with the same kinds, so the user reads the underlying
// cause and the step's index is not shown. Wrapped core and reflow errors go to their own
// renderers. An alternative without a branch trips the static_assert at the end, so it cannot be
// added unnoticed.
std::string render_edit_error_localized_in(const EditError& error, const std::optional<AreaKinds>& kinds) {
  using E = EditError;
  const auto area = [&](std::uint8_t a) { return edit_area_name_in(a, kinds); };
  return std::visit(
      [&](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::FieldTooLong>) return field_too_long(e);
        else if constexpr (std::is_same_v<T, E::TrackTextItemsCapExceeded>)
          return i18n::t_args("edit.err.over_cap", {{"track", num(e.track)}, {"n", num(e.n_items)}});
        else if constexpr (std::is_same_v<T, E::FieldRequiresV13>)
          return i18n::t_args("edit.err.field_requires_v13", {{"field", v13_field(e.field)}});
        else if constexpr (std::is_same_v<T, E::RepairExceedsHeapBudget>)
          return i18n::t_args("edit.err.repair_exceeds_heap", {{"used", num(e.used)}, {"budget", num(e.budget)}});
        else if constexpr (std::is_same_v<T, E::AliasedPositionsRequireRepairFirst>) return i18n::t("edit.err.aliased");
        else if constexpr (std::is_same_v<T, E::CharacterNotInCharset>) {
          // Catalog number fields get a sentence that names only the character. The general
          // sentence also names the character set, which is why the test has to come first.
          if (refusal::catalog_number_field(e.field))
            return i18n::t_args("edit.err.char_not_in_charset_catalog", {{"ch", visible_char(e.character)}});
          return i18n::t_args("edit.err.char_not_in_charset",
                              {{"ch", visible_char(e.character)}, {"cs", short_set(e.charset_code)}});
        } else if constexpr (std::is_same_v<T, E::EscapeSwitchNotWritten>)
          return i18n::t("edit.err.escape_switch_not_written");
        else if constexpr (std::is_same_v<T, E::InvalidIsrc>)
          return i18n::t_args("edit.err.invalid_isrc", {{"value", shortened_isrc(e.value)}});
        else if constexpr (std::is_same_v<T, E::InvalidAlbumSet>)
          return i18n::t_args("edit.err.invalid_album_set", {{"size", num(e.size)}, {"sequence", num(e.sequence)}});
        else if constexpr (std::is_same_v<T, E::InvalidDate>)
          return i18n::t_args("edit.err.invalid_date", {{"year", num(e.year)}, {"month", num(e.month)}, {"day", num(e.day)}});
        else if constexpr (std::is_same_v<T, E::InvalidGenre4>)
          return i18n::t_args("edit.err.invalid_genre4", {{"reason", e.reason}});
        else if constexpr (std::is_same_v<T, E::LocaleOutOfRange>)
          return i18n::t_args("edit.err.locale_out_of_range", {{"locale", num(e.locale)}, {"n", num(e.n_text_channels)}});
        else if constexpr (std::is_same_v<T, E::TrackOutOfRange>)
          return i18n::t_args("edit.err.track_out_of_range", {{"track", num(e.track)}, {"n", num(e.n_tracks)}});
        else if constexpr (std::is_same_v<T, E::AreaOutOfRange>)
          return i18n::t_args("edit.err.area_out_of_range", {{"area", num(e.area)}, {"n", num(e.n_areas)}});
        else if constexpr (std::is_same_v<T, E::DiscNotTyped>) return i18n::t("edit.err.disc_not_typed");
        else if constexpr (std::is_same_v<T, E::RequiredRegionMissing>) return required_region(e);
        else if constexpr (std::is_same_v<T, E::IsoMissing>) return i18n::t_args("diag.iso_missing", {{"path", e.path}});
        else if constexpr (std::is_same_v<T, E::PlanEditFailed>)
          return render_edit_error_localized_in(*e.source, kinds);
        else if constexpr (std::is_same_v<T, E::LocaleLimitReached>)
          return i18n::t_args("edit.err.locale_limit_reached", {{"current", num(e.current)}});
        else if constexpr (std::is_same_v<T, E::CannotRemoveLastLocale>)
          return i18n::t("edit.err.cannot_remove_last_locale");
        else if constexpr (std::is_same_v<T, E::LocaleIsAreasOnly>)
          return i18n::t_args("edit.err.locale_is_areas_only",
                              {{"locale", num(e.locale)},
                               {"area_of", i18n::t(e.stereo ? "reflow.area_of.stereo" : "reflow.area_of.multichannel")}});
        else if constexpr (std::is_same_v<T, E::InvalidCharSet>)
          return i18n::t_args("edit.err.invalid_charset", {{"code", num(e.char_set_code)}});
        else if constexpr (std::is_same_v<T, E::AreaChannelAmbiguous>) return ambiguous(e, kinds);
        else if constexpr (std::is_same_v<T, E::AreaLacksLanguage>)
          return i18n::t_args("edit.err.area_lacks_language", {{"area", edit_area_name_in(e.area, kinds)},
                                                               {"lang", plain_language_label(e.language)},
                                                               {"charset", charset_display_name(e.char_set_code)}});
        else if constexpr (std::is_same_v<T, E::LocaleAlreadyExists>) {
          // Quotes go only around a readable language code. One shown as byte values already has
          // brackets around it, so it stays unquoted.
          const std::string label = plain_language_label(e.language);
          return i18n::t_args("edit.err.locale_already_exists",
                              {{"lang", printable_pair(e.language) ? "\"" + label + "\"" : label},
                               {"code", num(e.char_set_code)}});
        } else if constexpr (std::is_same_v<T, E::LanguageNotIso639>)
          return i18n::t_args("edit.err.language_not_iso639", {{"lang", plain_language_label(e.language)}});
        else if constexpr (std::is_same_v<T, E::LanguageNotWritten>)
          return i18n::t_args("edit.err.language_not_written", {{"lang", plain_language_label(e.language)}});
        else if constexpr (std::is_same_v<T, E::OpaqueTrackTextBlocksLocaleEdit>)
          return i18n::t_args("edit.err.opaque_track_text", {{"area", area(e.area)}});
        else if constexpr (std::is_same_v<T, E::TrackTextUnreadable>) return i18n::t("edit.err.track_text_unreadable");
        else if constexpr (std::is_same_v<T, E::EmptyTextChannelsRequireNormalizeFirst>)
          return i18n::t("edit.err.normalize_needed");
        else if constexpr (std::is_same_v<T, E::AreaTextClearWouldStrandChannel>)
          return i18n::t_args("edit.err.stranded_channel",
                              {{"area", area(e.area)}, {"lang", plain_language_label(e.language)}});
        else if constexpr (std::is_same_v<T, E::TrackTextTableEmptied>)
          return i18n::t_args("edit.err.track_text_table_emptied", {{"area", area(e.area)}});
        else if constexpr (std::is_same_v<T, E::MasterChannelHasNoText>) return i18n::t("edit.err.master_channel_no_text");
        else if constexpr (std::is_same_v<T, E::MirrorRepairIncomplete>)
          return i18n::t_args("edit.err.mirror_repair_incomplete", {{"area", area(e.area)}});
        else if constexpr (std::is_same_v<T, E::MirrorSlotTooSmall>) return i18n::t("edit.err.mirror_slot_too_small");
        else if constexpr (std::is_same_v<T, E::RegionImplausiblyLarge>)
          return i18n::t_args("edit.err.region_implausibly_large", {{"bytes", num(e.bytes)}});
        else if constexpr (std::is_same_v<T, E::SourceImageUnreadable>)
          return i18n::t("edit.err.source_image_unreadable");
        else if constexpr (std::is_same_v<T, E::SetLocaleNoSingleByteFit>)
          return i18n::t_args("edit.err.set_locale_no_single_byte_fit",
                              {{"lang", plain_language_label(e.language)}, {"cs", short_set(e.char_set_code)}});
        else if constexpr (std::is_same_v<T, E::SetLocaleTwoByteText>)
          return with_lang_and_sets("edit.err.set_locale_two_byte_text", e.language, e.from_code, e.to_code);
        else if constexpr (std::is_same_v<T, E::SetLocaleToTwoByte>)
          return with_lang_and_sets("edit.err.set_locale_to_two_byte", e.language, e.from_code, e.to_code);
        else if constexpr (std::is_same_v<T, E::SetLocaleCharNotInTarget>)
          return with_lang_and_sets("edit.err.set_locale_char_not_in_target", e.language, e.from_code, e.to_code);
        else if constexpr (std::is_same_v<T, E::AreaTextChannelsOutOfOrder>)
          return i18n::t_args("edit.err.area_text_channels_out_of_order", {{"area", area(e.area)}});
        else if constexpr (std::is_same_v<T, E::NonStandardTextCannotNormalize>)
          return i18n::t("edit.err.normalize_carries_text");
        else if constexpr (std::is_same_v<T, E::Sacd>) return i18n::t_args("edit.err.engine_detail", {{"detail", e.text}});
        else if constexpr (std::is_same_v<T, E::FromSacd>) return render_error(e.error);
        else if constexpr (std::is_same_v<T, E::Reflow>) return reflow(e.error);
        else {
          // LocaleNotYetTyped, the two field mismatches and the internal
          // grow signal read the same in every language.
          static_assert(std::is_same_v<T, E::LocaleNotYetTyped> || std::is_same_v<T, E::WireOpFieldMismatch> ||
                        std::is_same_v<T, E::WireOpTrackFieldMismatch> || std::is_same_v<T, E::TrackTextAbsentCreatable>);
          return error.display();
        }
      },
      error.value());
}

// Makes an overflow of the whole track text block more precise when the step that failed was
// writing a performer. Every test that does not hold returns the error unchanged, so it can be
// called on any edit error. The plan must be the one that produced the error, because the failed
// step is found by its index.
EditError name_the_overflowing_field(const EditError& error, const std::vector<sacd_core::edit::MetadataEdit>& plan) {
  namespace edits = sacd_core::edit::edits;
  const auto* failed = error.get_if<EditError::PlanEditFailed>();
  // The index is checked against the plan before it is used below, and the test for a null failed
  // comes first because the second half reads through it.
  if (!failed || failed->index >= plan.size()) return error;
  const auto* too_long = failed->source->get_if<EditError::FieldTooLong>();
  if (!too_long || too_long->field != "TrackText.block") return error;
  const auto& edit = plan[failed->index];
  // Stays empty when the step is neither of the two edits that set a track field. An empty
  // optional never equals Performer, so the comparison below then returns the original error.
  std::optional<sacd_core::track_text::TrackField> field;
  if (const auto* e = std::get_if<edits::SetTrackField>(&edit)) field = e->field;
  if (const auto* e = std::get_if<edits::SetTrackFieldInAreaChannel>(&edit)) field = e->field;
  if (field != sacd_core::track_text::TrackField::Performer) return error;
  // Keeps the index and both byte counts and changes only the field name, which makes
  // field_too_long choose the performer sentence.
  return EditError::PlanEditFailed{
      failed->index,
      EditError(EditError::FieldTooLong{"TrackText.block (Performer)", too_long->actual_bytes, too_long->limit_bytes})};
}

}  // namespace orvisk::diag_render

// ---- checks, the write gate and character-set detection ----

namespace orvisk::diag_render {
namespace {

// The plain-language reason of a check family.
std::string_view reason_group(std::string_view family) {
  // Each entry pairs a family, the part of a check id before its first dot, with a group that ends
  // the key "conf.reason.". Several families share one group, so a new check often needs only a
  // line here and no new sentence. Names must match exactly, including case.
  static constexpr std::pair<std::string_view, std::string_view> GROUPS[] = {
      {"master_toc", "disc_toc"},
      {"master_text", "disc_toc"},
      {"master_text_channels", "disc_toc"},
      {"manuf_info", "disc_toc"},
      {"album_info", "disc_toc"},
      {"disc_info", "disc_toc"},
      {"disc_info_2", "disc_toc"},
      {"disc_weblink", "disc_toc"},
      {"text_channels", "text_channels"},
      {"area_toc", "area_toc"},
      {"a_toc_header", "area_toc"},
      {"area_data", "area_toc"},
      {"area_mute", "area_toc"},
      {"area_flags", "area_toc"},
      {"area_config", "area_toc"},
      {"area_copy_management", "area_toc"},
      {"audio_cci", "area_toc"},
      {"track_mode", "area_toc"},
      {"track_attribute", "area_toc"},
      {"channel_mapping", "area_toc"},
      {"loudspeaker_config", "area_toc"},
      {"max_byte_rate", "area_toc"},
      {"spec_version", "area_toc"},
      {"area_text", "area_text"},
      {"toc_text", "area_text"},
      {"toc_mirror", "toc_mirror"},
      {"trl1", "lists"},
      {"trl2", "lists"},
      {"igl", "lists"},
      {"index_list", "lists"},
      {"track_text", "lists"},
      {"track_flags", "lists"},
      {"list_pointers", "lists"},
      {"weblink", "lists"},
      {"access_list", "access_list"},
      {"volume_space", "volume_space"},
      {"audio", "audio"},
      {"dst", "audio"},
      {"frame_info", "audio"},
      {"date", "meta"},
      {"genre4", "meta"},
      {"genre_code", "meta"},
      {"bridge", "bridge"},
      {"dsf", "file"},
      {"dff", "file"},
      {"em", "file"},
      {"id3", "file"},
      {"emid", "file"},
      {"diar", "file"},
      {"diti", "file"},
      {"dsti", "file"},
      {"mark", "file"},
  };
  for (const auto& [f, group] : GROUPS)
    if (f == family) return group;
  // A family missing from the table still gets a reason, under the key "conf.reason.other".
  return "other";
}

// The full upper-case form of one character, for the scripts the catalogs'
// sentences begin with (Latin, Greek, Cyrillic); others stay as they are.
std::string upper_full(char32_t c) {
  // The sharp s becomes two letters, which is why this function returns a string and not a single
  // character.
  if (c == 0xDF) return "SS";
  char32_t u = c;
  // Shifts each script's lower-case range by its distance to the capitals: 0x20 for ASCII,
  // Latin-1, Greek and basic Cyrillic, 0x50 for 0x450 to 0x45F. 0xF7 is the division sign and has
  // no capital. 0xFF has its capital outside Latin-1, at 0x178. Final sigma, 0x3C2, must be tested
  // before the Greek range, or the shift would give the unassigned 0x3A2; it maps to 0x3A3 like
  // the ordinary sigma.
  if (c >= 'a' && c <= 'z') u = c - 0x20;
  else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) u = c - 0x20;
  else if (c == 0xFF) u = 0x178;
  else if (c == 0x3C2) u = 0x3A3;
  else if (c >= 0x3B1 && c <= 0x3C9) u = c - 0x20;
  else if (c >= 0x430 && c <= 0x44F) u = c - 0x20;
  else if (c >= 0x450 && c <= 0x45F) u = c - 0x50;
  std::string out;
  sacd_core::utf8::append(out, u);
  return out;
}

}  // namespace

LocMsg conformance_line_msg(std::string_view id, std::string_view why) {
  // "area_toc.size" gives the family "area_toc". An id without a dot is used whole, because find
  // then returns npos and substr takes everything.
  const std::string_view family = id.substr(0, id.find('.'));
  // The reason is a keyed message inside the line, so it is translated along with it at render
  // time. The id and the explanation are raw and read the same in every language.
  return LocMsg::keyed("conf.violation_line",
                       {{"reason", LocMsg::keyed(std::string("conf.reason.") + std::string(reason_group(family)))},
                        {"id", LocMsg::raw(std::string(id))},
                        {"why", LocMsg::raw(std::string(why))}});
}

std::string conformance_line(std::string_view id, std::string_view why) {
  // Fixes the language at the moment of the call; code that may render later should keep the
  // LocMsg instead.
  return loc_msg::render(conformance_line_msg(id, why), i18n::ACTIVE.get());
}

LocMsg tracks_count_msg(std::uint32_t n) { return LocMsg::keyed("conf.tracks_count", {{"n", LocMsg::raw(num(n))}}); }

// Builds one message from the English member names. Names in the table become catalog keys and
// unknown ones stay as raw text, so the table must repeat the core's wording letter for letter.
LocMsg member_names_msg(const std::vector<std::string>& english) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"Area_TOC", "conf.member.area_toc"},
      {"Track_Text", "conf.member.track_text"},
      {"IGL (ISRC/genre list)", "conf.member.igl"},
      {"Track_List_1 (SACDTRL1)", "conf.member.trl1"},
      {"Track_List_2 (SACDTRL2)", "conf.member.trl2"},
      {"the order of the members", "conf.member.order"},
      {"Access_List", "conf.member.access_list"},
      {"Index_List / Track_WebLink_List", "conf.member.index_weblink"},
      {"an untyped Area TOC member", "conf.member.untyped"},
      {"the set of lists", "conf.member.set_of_lists"},
  };
  const auto one = [](const std::string& name) {
    for (const auto& [english_name, key] : kKeys)
      if (english_name == name) return LocMsg::keyed(std::string(key));
    return LocMsg::raw(name);
  };
  // Needed because front() below must not be called on an empty vector.
  if (english.empty()) return LocMsg::raw("");
  LocMsg out = one(english.front());
  // Nests the joins from the left: three names A, B and C become join(join(A, B), C). The
  // catalog's join entry therefore decides what stands between the names in each language.
  for (std::size_t i = 1; i < english.size(); ++i)
    out = LocMsg::keyed("conf.member.join", {{"first", std::move(out)}, {"next", one(english[i])}});
  return out;
}

// Splits a list joined with comma and space, then hands it to the vector overload. None of the
// names in that table contains this separator, so they survive the split whole. An empty string
// yields no names and so an empty message.
LocMsg member_names_msg(std::string_view joined) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < joined.size();) {
    const std::size_t comma = joined.find(", ", at);
    names.emplace_back(joined.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    // Steps over the two characters of the separator. If the text ends with one, at equals the
    // size and the loop stops without adding an empty name.
    at = comma + 2;
  }
  return member_names_msg(names);
}

// Writes the reasons in the order given, separated by line breaks, and returns an empty string
// when there are none. An unparseable reason takes two lines, the sentence and then the technical
// detail.
std::string delta_refusal_detail(std::span<const sacd_core::writegate::DeltaReason> reasons) {
  namespace wg = sacd_core::writegate;
  std::vector<std::string> parts;
  for (const auto& r : reasons) {
    if (const auto* v = std::get_if<wg::Violation>(&r)) {
      parts.push_back(conformance_line(v->id, v->message));
    } else if (const auto* b = std::get_if<wg::Blinded>(&r)) {
      parts.push_back(i18n::t_args("gate.reason_blinded", {{"id", b->id}}));
    } else if (const auto* u = std::get_if<wg::Unparseable>(&r)) {
      parts.push_back(i18n::t_args("gate.reason_unparseable", {{"id", u->id}}) + "\n" +
                      i18n::t_args("diag.technical_detail_line", {{"why", u->message}}));
    } else {
      // The three other alternatives have been ruled out, so the reason is taken to be a
      // MissingId; std::get would throw on any other type.
      parts.push_back(i18n::t_args("gate.reason_missing_id", {{"id", std::get<wg::MissingId>(r).id}}));
    }
  }
  return fmt::format("{}", fmt::join(parts, "\n"));
}

std::string detect_reason_localized(const sacd_core::charset_detect::DetectReason& reason) {
  using K = sacd_core::charset_detect::DetectReason::Kind;
  // Indexed by the numeric value of the kind, so the entries must stand in the order in which Kind
  // declares its values. A kind added there needs its key at the same position here, or the lookup
  // picks the wrong sentence or runs past the end.
  static constexpr std::string_view KEYS[] = {
      "detect.reason_japanese_kana",   "detect.reason_korean_hangul",        "detect.reason_traditional_exclusive",
      "detect.reason_isrc_region",     "detect.reason_release_region",       "detect.reason_latin_only",
      "detect.reason_ascii_only",      "detect.reason_only_single_encodable", "detect.reason_ambiguous_han",
      "detect.reason_ambiguous_han_region_unencodable",
  };
  const auto key = KEYS[static_cast<std::size_t>(reason.kind)];
  // Only these three sentences mention a region; the others are looked up without arguments.
  const bool carries = reason.kind == K::IsrcRegion || reason.kind == K::ReleaseRegion ||
                       reason.kind == K::AmbiguousHanRegionUnencodable;
  if (!carries) return i18n::t(key);
  std::string c;
  for (const std::uint8_t b : reason.region.value_or(sacd_core::charset_detect::RegionCode{'?', '?'}))
    c += b >= 128 ? '?' : static_cast<char>(b);
  return i18n::t_args(key, {{"c", c}});
}

// Japanese and Korean sets have sentences of their own about kana and hangul, with the set's name
// taken from catalog entries 3 and 4. Any other set uses a general sentence and is named by its
// disc code.
std::string script_table_lacks_localized(sacd_core::text::CharSet charset) {
  using K = sacd_core::text::CharSet::Kind;
  if (charset.kind() == K::RisShiftJis) return i18n::t_args("detect.lacks_kana", {{"cs", i18n::t("charset.3")}});
  if (charset.kind() == K::KscKorean) return i18n::t_args("detect.lacks_hangul", {{"cs", i18n::t("charset.4")}});
  return i18n::t_args("detect.lacks_other", {{"cs", charset_code_name_in(charset.disc_code(), "charset")}});
}

// Turns the phrase into a full sentence: first letter capitalised, then a colon, the characters
// separated by spaces, and a full stop. With the characters A and B the end reads ": A B."
std::string script_table_lacks_sentence(sacd_core::text::CharSet charset, std::span<const char32_t> characters) {
  // Decoded so that the first character is taken whole even when it needs several bytes, as a
  // Greek or Cyrillic letter does.
  const std::u32string s = sacd_core::utf8::decode(script_table_lacks_localized(charset));
  std::string out;
  // An empty phrase has no first character to read, so the sentence then begins at the colon.
  if (!s.empty()) {
    out = upper_full(s.front());
    out += sacd_core::utf8::encode(std::u32string_view(s).substr(1));
  }
  out += ": ";
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (i > 0) out += ' ';
    sacd_core::utf8::append(out, characters[i]);
  }
  return out + ".";
}

}  // namespace orvisk::diag_render
