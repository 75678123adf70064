/*
 * Turns track titles into comparison keys, then uses them to tell how a disc's two areas relate
 * and to pair area tracks with release tracks. Keys are built in steps: decode, fold blanks and
 * case, then drop a leading track number; the loose key also evens out dashes and the blanks
 * around brackets. Matching runs a strict pass and then a loose one, and both share the record of
 * which release tracks are taken.
 */
#include "sacd_core/match/area_match.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <algorithm>

namespace sacd_core::area_match {
namespace {

// U+FEFF (a byte-order mark, or a zero-width no-break space) is invisible:
// no one means it as part of a title, so a key never holds it.
constexpr char32_t kZeroWidthNoBreakSpace = 0xFEFF;

// Decodes UTF-8 leniently (invalid bytes become U+FFFD) into code points,
// without the invisible U+FEFF.
std::u32string to_u32(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::u32string out;
  out.reserve(static_cast<size_t>(u.length()));
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    if (static_cast<char32_t>(c) != kZeroWidthNoBreakSpace) out.push_back(static_cast<char32_t>(c));
    // A code point outside the basic plane takes two UTF-16 units, so the step is 1 or 2.
    i += U16_LENGTH(c);
  }
  return out;
}

std::string to_utf8(const std::u32string& s) {
  icu::UnicodeString u;
  for (char32_t c : s) u.append(static_cast<UChar32>(c));
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Unicode White_Space: the blanks and the line breaks, U+0085 among them.
bool is_ws(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_bracket(char32_t c) {
  return c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'{' || c == U'}';
}

// Covers the ASCII hyphen, U+2010 to U+2015 and the minus sign U+2212. Only the loose key folds
// them, so the strict key still tells a hyphen from an en dash.
bool is_dash(char32_t c) { return c == U'-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212; }

bool is_separator(char c) { return c == ' ' || c == ')' || c == '-' || c == '.' || c == ':'; }

}  // namespace

std::string_view relationship_name(AreaRelationship r) {
  switch (r) {
    case AreaRelationship::Single: return "single";
    case AreaRelationship::Identical: return "identical";
    case AreaRelationship::IdenticalNameless: return "identical_nameless";
    case AreaRelationship::Different: return "different";
  }
  return "different";
}

// Folds each run of white space into one blank, trims both ends and lowercases: "  Foo  Bar "
// becomes "foo bar". A title of blanks alone gives an empty key, which callers take as nameless.
std::string norm(std::string_view title) {
  std::u32string cps = to_u32(title);
  std::u32string joined;
  bool pending_space = false;
  for (char32_t c : cps) {
    if (is_ws(c)) {
      // A blank is written only once another character follows, which drops trailing blanks; the
      // test for empty drops leading ones.
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(U' ');
    pending_space = false;
    joined.push_back(c);
  }
  icu::UnicodeString u;
  for (char32_t c : joined) u.append(static_cast<UChar32>(c));
  u.toLower(icu::Locale::getRoot());  // full mapping (e.g. U+0130 becomes two code points)
  std::string out;
  u.toUTF8String(out);
  return out;
}

// "01 - intro" becomes "intro". The key stays whole when four or more digits lead ("1999 remix"),
// when no separator follows ("2nd") or when nothing would be left ("03.").
std::string strip_leading_track_number(std::string_view key) {
  size_t digits = 0;
  while (digits < key.size() && digits < 4 && key[digits] >= '0' && key[digits] <= '9') ++digits;
  if (digits == 0 || digits > 3) return std::string(key);
  size_t p = digits;
  while (p < key.size() && is_separator(key[p])) ++p;
  if (p == digits || p == key.size()) return std::string(key);
  return std::string(key.substr(p));
}

std::string norm_for_match(std::string_view title) { return strip_leading_track_number(norm(title)); }

// "Song (Live)" and "Song( Live )" both give "song(live)", and an en dash compares like a blank.
// Brackets themselves stay in the key.
std::string norm_for_match_loose(std::string_view title) {
  std::u32string cps = to_u32(title);
  for (char32_t& c : cps)
    if (is_dash(c)) c = U' ';
  std::u32string tight;
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (is_ws(c)) {
      if (!tight.empty() && is_bracket(tight.back())) continue;
      // Looks past the whole run of blanks, so that several blanks before a bracket all go.
      size_t j = i + 1;
      while (j < cps.size() && is_ws(cps[j])) ++j;
      if (j < cps.size() && is_bracket(cps[j])) continue;
    }
    tight.push_back(c);
  }
  return strip_leading_track_number(norm(to_utf8(tight)));
}

// Titles are compared by norm alone, in order, so a track number in just one of the areas makes
// them Different.
AreaRelationship area_relationship(const std::optional<std::vector<std::string>>& stereo,
                                   const std::optional<std::vector<std::string>>& mch) {
  if (!stereo || !mch) return AreaRelationship::Single;
  if (stereo->size() != mch->size()) return AreaRelationship::Different;
  auto nameless = [](const std::vector<std::string>& v) {
    return std::all_of(v.begin(), v.end(), [](const std::string& t) { return norm(t).empty(); });
  };
  // Blank titles would also compare equal one by one, so this must come before the loop or
  // nameless areas would pass for Identical.
  if (nameless(*stereo) && nameless(*mch)) return AreaRelationship::IdenticalNameless;
  for (size_t i = 0; i < stereo->size(); ++i)
    if (norm((*stereo)[i]) != norm((*mch)[i])) return AreaRelationship::Different;
  return AreaRelationship::Identical;
}

MatchReport match_area_to_release_report(const std::vector<std::string>& area,
                                         const std::vector<std::string>& release) {
  MatchReport r;
  r.matched.assign(area.size(), std::nullopt);
  std::vector<bool> used(release.size(), false);

  bool titled = std::any_of(area.begin(), area.end(), [](const std::string& t) { return !norm(t).empty(); });
  // Without titles only the position is left to go by, and that is used only when the track counts
  // agree.
  if (!titled) {
    if (area.size() == release.size()) {
      for (size_t i = 0; i < area.size(); ++i) r.matched[i] = i;
    } else {
      for (size_t i = 0; i < area.size(); ++i) r.ambiguous.push_back(i);
    }
    return r;
  }

  // Both passes give a release track to an area track only when exactly one
  // unused release track has the same key: a guess is worse than no match.
  auto pass = [&](size_t i, std::string (*key)(std::string_view), bool strict) {
    std::string k = key(area[i]);
    // An empty key stays unmatched and isn't ambiguous, so blank titles never pair with each
    // other.
    if (k.empty() || release.empty()) return;
    std::vector<size_t> hits;
    for (size_t j = 0; j < release.size(); ++j)
      if (!used[j] && key(release[j]) == k) hits.push_back(j);
    if (hits.size() == 1) {
      r.matched[i] = hits[0];
      used[hits[0]] = true;
    } else if (hits.size() > 1) {
      // The strict pass visits each index once; the loose pass may meet one that is already
      // listed.
      if (strict || std::find(r.ambiguous.begin(), r.ambiguous.end(), i) == r.ambiguous.end())
        r.ambiguous.push_back(i);
    }
  };
  // The strict pass must finish first, so that a loose key can't take a release track that a later
  // area track matches strictly.
  for (size_t i = 0; i < area.size(); ++i) pass(i, norm_for_match, true);
  for (size_t i = 0; i < area.size(); ++i)
    if (!r.matched[i]) pass(i, norm_for_match_loose, false);
  // Keeps the results disjoint: no index is both matched and ambiguous.
  std::erase_if(r.ambiguous, [&](size_t i) { return r.matched[i].has_value(); });
  return r;
}

}  // namespace sacd_core::area_match
