/*
 * Picks a character set for a text, or explains why none can be picked. Detection first collects
 * the candidates that can encode the whole text, then looks for a deciding script, and only then
 * consults the ISRC and release regions. If those settle nothing, the first fitting candidate is
 * returned as an ambiguous guess, with the other fits as alternatives. The order of the checks is
 * part of the result, since the first one that matches returns.
 */
#include "sacd_core/text/charset_detect.hpp"

#include <algorithm>

#include "sacd_core/text/utf8.hpp"

namespace sacd_core::charset_detect {
namespace {

using text::CharSet;

// Order matters: fits inherits it, and the ambiguous fallback takes the front entry, so GbChinese
// wins over Big5 when both fit.
constexpr std::array<CharSet, 6> kCandidates = {CharSet::Iso646,    CharSet::Iso8859_1,   CharSet::GbChinese,
                                                CharSet::Big5,      CharSet::RisShiftJis, CharSet::KscKorean};

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }
bool is_kana(char32_t c) { return in(c, 0x3041, 0x30FF) || in(c, 0x31F0, 0x31FF); }
bool is_hangul(char32_t c) { return in(c, 0xAC00, 0xD7A3) || in(c, 0x1100, 0x11FF) || in(c, 0x3130, 0x318F); }
bool is_han(char32_t c) { return in(c, 0x3400, 0x4DBF) || in(c, 0x4E00, 0x9FFF) || in(c, 0xF900, 0xFAFF); }
bool is_cyrillic(char32_t c) { return in(c, 0x0400, 0x052F); }

bool holds(CharSet set, char32_t c) { return set.encode(utf8::encode(c), "").has_value(); }

// Keeps first-appearance order, so reported characters follow the text.
std::vector<char32_t> distinct(const std::u32string& chars) {
  std::vector<char32_t> out;
  for (char32_t c : chars) {
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

std::vector<CharSet> without(std::span<const CharSet> fits, CharSet set) {
  std::vector<CharSet> out;
  for (CharSet s : fits) {
    if (s != set) out.push_back(s);
  }
  return out;
}

bool contains(std::span<const CharSet> fits, CharSet set) { return std::find(fits.begin(), fits.end(), set) != fits.end(); }

}  // namespace

std::span<const CharSet> candidates() { return kCandidates; }

// Matches uppercase codes only; other regions give nullopt, which detection treats as no hint
// rather than a failed one.
std::optional<CharSet> region_set(RegionCode r) {
  const auto is = [&](char a, char b) { return r[0] == static_cast<std::uint8_t>(a) && r[1] == static_cast<std::uint8_t>(b); };
  if (is('C', 'N')) return CharSet::GbChinese;
  if (is('H', 'K') || is('M', 'O') || is('T', 'W')) return CharSet::Big5;
  if (is('J', 'P')) return CharSet::RisShiftJis;
  if (is('K', 'R')) return CharSet::KscKorean;
  return std::nullopt;
}

CharsetDetection no_single_refusal(std::string_view text) {
  std::vector<char32_t> bad;
  for (char32_t c : distinct(utf8::decode(text))) {
    if (std::none_of(kCandidates.begin(), kCandidates.end(), [&](CharSet s) { return holds(s, c); })) bad.push_back(c);
  }
  // Each character fits some candidate but no candidate holds them all, as when one is only in
  // Iso8859_1 and another only in KscKorean.
  if (bad.empty()) return Refused{Refused::Kind::MixedScripts, std::nullopt, {}};
  return Refused{Refused::Kind::BadChars, std::nullopt, std::move(bad)};
}

CharsetDetection decisive_or_refuse(std::string_view text, CharSet set, DetectReason reason,
                                    std::span<const CharSet> fits) {
  if (fits.empty()) return no_single_refusal(text);
  if (contains(fits, set)) return Chosen{set, Confidence::High, reason, without(fits, set)};
  // The script calls for this set although another candidate fits, so refuse and list what the set
  // lacks instead of switching.
  return Refused{Refused::Kind::ScriptTableLacks, set, set.unencodable_chars(text)};
}

CharsetDetection detect_text_charset(std::string_view text, std::optional<RegionCode> isrc_region,
                                     std::optional<RegionCode> release_region) {
  using K = DetectReason::Kind;
  std::vector<CharSet> fits;
  for (CharSet s : kCandidates) {
    if (s.unencodable_chars(text).empty()) fits.push_back(s);
  }
  // Must precede the script checks: a kana text that fits nowhere is reported as BadChars or
  // MixedScripts, not ScriptTableLacks.
  if (fits.empty()) return no_single_refusal(text);
  const std::u32string chars = utf8::decode(text);
  const auto any = [&](auto pred) { return std::any_of(chars.begin(), chars.end(), pred); };

  if (any(is_kana)) return decisive_or_refuse(text, CharSet::RisShiftJis, {K::JapaneseKana, {}}, fits);
  if (any(is_hangul)) return decisive_or_refuse(text, CharSet::KscKorean, {K::KoreanHangul, {}}, fits);
  // A single Han character that Big5 alone holds among the four East Asian sets decides for the
  // whole text.
  for (char32_t c : chars) {
    if (is_han(c) && holds(CharSet::Big5, c) && !holds(CharSet::GbChinese, c) && !holds(CharSet::RisShiftJis, c) &&
        !holds(CharSet::KscKorean, c))
      return decisive_or_refuse(text, CharSet::Big5, {K::TraditionalExclusive, {}}, fits);
  }
  // Empty text also lands here, as no character matches.
  if (!any([](char32_t c) { return c >= 0x80; }))
    return decisive_or_refuse(text, CharSet::Iso646, {K::AsciiOnly, {}}, fits);
  if (!any([](char32_t c) { return c >= 0x100 || is_han(c); }))
    return decisive_or_refuse(text, CharSet::Iso8859_1, {K::LatinOnly, {}}, fits);
  if (any(is_cyrillic)) {
    std::vector<char32_t> above;
    for (char32_t c : distinct(chars)) {
      // Lists everything beyond Latin-1, not just the Cyrillic characters.
      if (c > 0xFF) above.push_back(c);
    }
    return UnsupportedScript{std::move(above)};
  }
  if (fits.size() == 1) return Chosen{fits.front(), Confidence::High, {K::OnlySingleEncodable, {}}, {}};

  // Remembers the first region whose set did not fit, ISRC before release. With ISRC JP unfit and
  // release TW fitting, Big5 is still chosen with high confidence and the failure is dropped.
  std::optional<RegionCode> failed;
  if (isrc_region) {
    if (const auto set = region_set(*isrc_region)) {
      if (contains(fits, *set)) return Chosen{*set, Confidence::High, {K::IsrcRegion, isrc_region}, without(fits, *set)};
      failed = isrc_region;
    }
  }
  if (release_region) {
    if (const auto set = region_set(*release_region)) {
      if (contains(fits, *set))
        return Chosen{*set, Confidence::High, {K::ReleaseRegion, release_region}, without(fits, *set)};
      if (!failed) failed = release_region;
    }
  }
  const CharSet first = fits.front();
  // A failed hint changes only the reported reason and region; the guess stays the same.
  if (failed) return Chosen{first, Confidence::Ambiguous, {K::AmbiguousHanRegionUnencodable, failed}, without(fits, first)};
  return Chosen{first, Confidence::Ambiguous, {K::AmbiguousHan, {}}, without(fits, first)};
}

}  // namespace sacd_core::charset_detect
