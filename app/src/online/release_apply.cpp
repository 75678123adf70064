/*
 * Brings text from outside into one spelling and reads release dates. Typographic quotes, dashes
 * and the like are replaced one character at a time, and the release-wide function runs that
 * replacement in place over names and titles. Dates are read from the year onwards, and reading
 * stops at the first piece that does not fit, keeping what came before it.
 */
#include "orvisk/online/release_apply.hpp"

#include <algorithm>

#include "sacd_core/match/area_match.hpp"
#include "sacd_core/text/utf8.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::release_apply {
namespace {

// The replacement of a folded character, or nothing when it passes unchanged.
std::string_view fold_of(char32_t cp) {
  switch (cp) {
    case 0x2019: case 0x2018: case 0x201B: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: return "-";
    case 0x2026: return "...";
    case 0x2116: return "No.";
    case 0x00A0: return " ";
    case 0x301C: return "\xEF\xBD\x9E";  // U+FF5E FULLWIDTH TILDE
    default: return {};
  }
}

// An empty text passes, so callers test the length as well.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and few enough to fit; the date reader passes at most four, so 9999 is the
// largest result.
unsigned value_of(std::string_view digits) {
  unsigned v = 0;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

}  // namespace

std::string normalize_external_punctuation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto d = sacd_desktop::unicode::decode_at(text, pos);
    // An empty fold means "copy as it stands", which also carries undecodable bytes through
    // unchanged.
    const std::string_view fold = d.valid ? fold_of(d.cp) : std::string_view{};
    if (fold.empty()) {
      out.append(text.substr(pos, d.len));
    } else {
      out.append(fold);
    }
    pos += d.len;
  }
  return out;
}

// Only the fields named here are folded; performerCredits keeps the spelling it came with.
void normalize_release_info(model::ReleaseInfo& release) {
  auto fold = [](std::string& s) { s = normalize_external_punctuation(s); };
  fold(release.artist);
  fold(release.album);
  fold(release.catalog);
  for (auto& disc : release.discs) {
    for (auto& track : disc.tracks) {
      fold(track.title);
      fold(track.performer);
      fold(track.songwriter);
      fold(track.composer);
      fold(track.arranger);
    }
  }
}

// "1999-7" gives year 1999 and month 7; "2003-13-05" gives the year alone, because a refused month
// also ends the reading of the day.
ReleaseDate parse_release_date(std::string_view text) {
  const std::string_view date = sacd_desktop::unicode::trim_white_space(text);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = date.find('-', start);
    pieces.push_back(date.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  ReleaseDate out;
  // The split yields at least one piece even for an empty text, so the first can be read without a
  // check.
  if (pieces[0].size() != 4 || !all_digits(pieces[0])) return out;
  out.year = static_cast<std::uint16_t>(value_of(pieces[0]));
  auto small = [](std::string_view p) { return !p.empty() && p.size() <= 2 && all_digits(p); };
  if (pieces.size() < 2 || !small(pieces[1])) return out;
  const unsigned month = value_of(pieces[1]);
  if (month < 1 || month > 12) return out;
  out.month = static_cast<std::uint8_t>(month);
  if (pieces.size() < 3 || !small(pieces[2])) return out;
  const unsigned day = value_of(pieces[2]);
  if (day >= 32) return out;
  out.day = static_cast<std::uint8_t>(day);
  return out;
}

std::string digits_only(std::string_view text) {
  std::string out;
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c >= '0' && c <= '9'; });
  return out;
}

// Hyphens become spaces first, so that norm sees the halves of a hyphenated word apart.
std::string normalize_part(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  return sacd_core::area_match::norm(spaced);
}

}  // namespace orvisk::release_apply
