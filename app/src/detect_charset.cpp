/*
 * Works out which disc character set suits the texts of one channel and reports the answer in a
 * form ready for display. detect_charset first gathers two region hints, one from the ISRCs in the
 * disc image and one from the release country, then joins the texts into one string for the core
 * detector and turns the verdict into a DetectResult. The same hints serve both the detection and
 * the advisory, so they are collected once and passed along. to_json then lays the result out
 * under fixed keys.
 */
#include "orvisk/detect_charset.hpp"

#include <variant>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/text/utf8.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::detect_charset {

namespace {

namespace cd = sacd_core::charset_detect;
using sacd_core::text::CharSet;

std::vector<std::string> one_char_strings(std::span<const char32_t> chars) {
  std::vector<std::string> out;
  for (const char32_t c : chars) {
    std::string one;
    sacd_core::utf8::append(one, c);
    out.push_back(std::move(one));
  }
  return out;
}

// The language a new channel in `set` declares.
std::string language_of(CharSet set) {
  switch (set.kind()) {
    case CharSet::Kind::RisShiftJis: return "ja";
    case CharSet::Kind::KscKorean: return "ko";
    case CharSet::Kind::GbChinese:
    case CharSet::Kind::Big5: return "zh";
    // A set with no case of its own declares English, so a newly added kind lands here unless it
    // gets a case above.
    default: return "en";
  }
}

// A note when the proposed Chinese variant is not the one the region
// normally reads; the disc's own region outranks a release's.
std::string advisory(CharSet set, std::optional<cd::RegionCode> disc, std::optional<cd::RegionCode> release) {
  const auto region = disc ? disc : release;
  // An empty string means there is nothing to advise; describe stores it as it is.
  if (!region) return "";
  switch (chinese_variant_note(set, *region)) {
    case VariantNote::TraditionalInSimplified:
      return i18n::t_args("detect.advisory_traditional_in_simplified", {{"cc", region_letters(*region)}});
    case VariantNote::SimplifiedInTraditional:
      return i18n::t_args("detect.advisory_simplified_in_traditional", {{"cc", region_letters(*region)}});
    case VariantNote::None: break;
  }
  return "";
}

}  // namespace

std::string region_letters(cd::RegionCode region) {
  std::string cc;
  // Upper-cases ASCII letters by hand, so the C locale plays no part. Other bytes pass through
  // unchanged: the bytes of "jp" give "JP", and a digit stays a digit.
  for (const std::uint8_t b : region) cc += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
  return cc;
}

// Compares upper-cased letters, so a region stored as "tw" matches like "TW". Big5 with CN gives
// TraditionalInSimplified, GbChinese with TW gives SimplifiedInTraditional, and any other pairing
// gives None.
VariantNote chinese_variant_note(CharSet set, cd::RegionCode region) {
  const std::string cc = region_letters(region);
  if (set.kind() == CharSet::Kind::Big5 && (cc == "CN" || cc == "SG")) return VariantNote::TraditionalInSimplified;
  if (set.kind() == CharSet::Kind::GbChinese && (cc == "HK" || cc == "MO" || cc == "TW"))
    return VariantNote::SimplifiedInTraditional;
  return VariantNote::None;
}

std::string one_channel_text(std::span<const std::string> texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ' ';
    out += texts[i];
  }
  return out;
}

std::optional<std::string> release_country_code(std::string_view text) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The size test comes first, so text[0] and text[1] are read only when both exist. "jp" becomes
  // "JP", while "JPN" and "J1" give no code.
  if (text.size() != 2 || !letter(text[0]) || !letter(text[1])) return std::nullopt;
  std::string code(text);
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return code;
}

std::optional<cd::RegionCode> release_region(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  const auto a = static_cast<std::uint8_t>(text[0]);
  const auto b = static_cast<std::uint8_t>(text[1]);
  // Both bytes must be ASCII. Case is kept here; region_letters evens it out later.
  if (a >= 128 || b >= 128) return std::nullopt;
  return cd::RegionCode{a, b};
}

std::optional<cd::RegionCode> release_country_region(std::string_view country) {
  const std::string_view trimmed = sacd_desktop::unicode::trim_white_space(country);
  // The two-letter form is tried before the names and is not checked against a country list, so
  // any two letters become a region.
  if (const auto code = release_country_code(trimmed)) return release_region(*code);
  std::string name(trimmed);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"japan", "JP"},     {"korea", "KR"},  {"south korea", "KR"}, {"korea, republic of", "KR"},
      {"china", "CN"},     {"taiwan", "TW"}, {"taiwan, province of china", "TW"},
      {"hong kong", "HK"}, {"macau", "MO"},  {"macao", "MO"}};
  // The whole trimmed, lower-cased name must match: " Japan " gives JP, but "Japan and Korea"
  // gives nothing.
  for (const auto& [known, code] : kNames)
    if (name == known) return release_region(code);
  return std::nullopt;
}

std::optional<cd::RegionCode> disc_region(const std::filesystem::path& iso_path) {
  auto disc = sacd_core::read::import_iso(iso_path);
  // An image that cannot be imported only costs the disc hint; detection still runs on the texts
  // and the release country.
  if (!disc) return std::nullopt;
  const auto code = sacd_core::authoring::dominant_isrc_country(disc->areas);
  return code ? release_region(*code) : std::nullopt;
}

Hints hints(const std::optional<std::filesystem::path>& iso_path, std::optional<std::string_view> release_country) {
  return {iso_path ? disc_region(*iso_path) : std::nullopt,
          release_country ? release_country_region(*release_country) : std::nullopt};
}

cd::CharsetDetection detect(std::span<const std::string> texts, const Hints& hints) {
  return cd::detect_text_charset(one_channel_text(texts), hints.disc, hints.release);
}

// Fills only the fields that belong to the verdict and leaves the rest at their defaults. A chosen
// set brings charset, confidence, language, reason and advisory; a refusal or an unsupported
// script raises flags and may list the offending characters.
DetectResult describe(const cd::CharsetDetection& detection, const Hints& hints) {
  DetectResult out;
  if (const auto* chosen = std::get_if<cd::Chosen>(&detection)) {
    out.charset = std::string(chosen->charset.wire_name());
    out.confidence = chosen->confidence == cd::Confidence::High ? "High" : "Ambiguous";
    out.language = language_of(chosen->charset);
    out.reason = diag_render::detect_reason_localized(chosen->reason);
    // The chosen set may itself be among the alternatives, so it is skipped to avoid offering it
    // twice.
    for (const CharSet set : chosen->alternatives)
      if (set != chosen->charset) out.alternatives.emplace_back(set.wire_name());
    out.advisory = advisory(chosen->charset, hints.disc, hints.release);
  } else if (const auto* refused = std::get_if<cd::Refused>(&detection)) {
    out.no_single_charset = true;
    switch (refused->kind) {
      case cd::Refused::Kind::MixedScripts: out.mixed_scripts = true; break;
      case cd::Refused::Kind::ScriptTableLacks:
        out.script_table_lacks = true;
        out.bad_chars = one_char_strings(refused->chars);
        // The sentence names a character set, so without script_set the reason stays unset and
        // only the characters are reported.
        if (refused->script_set) out.reason = diag_render::script_table_lacks_sentence(*refused->script_set, refused->chars);
        break;
      case cd::Refused::Kind::BadChars: out.bad_chars = one_char_strings(refused->chars); break;
    }
  } else {
    out.unsupported_script = true;
    out.bad_chars = one_char_strings(std::get<cd::UnsupportedScript>(detection).chars);
  }
  return out;
}

DetectResult detect_charset(std::span<const std::string> texts, const std::filesystem::path& iso_path,
                            std::optional<std::string_view> release_country) {
  const Hints found = hints(iso_path, release_country);
  return describe(detect(texts, found), found);
}

nlohmann::ordered_json to_json(const DetectResult& r) {
  // ordered_json keeps insertion order, and every key is written for every verdict, so a reader
  // can rely on finding them all.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["noSingleCharset"] = r.no_single_charset;
  out["mixedScripts"] = r.mixed_scripts;
  out["scriptTableLacks"] = r.script_table_lacks;
  out["unsupportedScript"] = r.unsupported_script;
  out["badChars"] = r.bad_chars;
  out["charset"] = r.charset;
  out["confidence"] = r.confidence;
  out["language"] = r.language;
  out["reason"] = r.reason;
  out["alternatives"] = r.alternatives;
  out["advisory"] = r.advisory;
  return out;
}

}  // namespace orvisk::detect_charset
