/*
 * Reads a track selection such as "1,3-5" and turns it into sorted positions within one area.
 * Numbers are typed in a range that starts after offset, while the result counts from 1. The first
 * bad item ends the parse with a translated message, so a partial selection is never returned.
 */
#include "orvisk/sacd/trevane/extract/track_selection.hpp"

#include <set>

#include "orvisk/i18n.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::sacd::trevane::extract {

namespace {

using orvisk::i18n::t_args;
using ::sacd_desktop::unicode::trim_white_space;

// With an offset of 0 the message needs just the count. Otherwise it names the accepted range:
// offset 10 and count 5 give 11 to 15. The sums are made in 64 bits so that they cannot wrap.
std::string out_of_range(std::uint64_t n, std::uint32_t offset, std::uint32_t count) {
  if (offset == 0)
    return t_args("extract.track_out_of_range", {{"n", std::to_string(n)}, {"count", std::to_string(count)}});
  return t_args("extract.track_out_of_disc_range",
                {{"n", std::to_string(n)},
                 {"first", std::to_string(std::uint64_t{offset} + 1)},
                 {"last", std::to_string(std::uint64_t{offset} + count)}});
}

}  // namespace

// Accepts plain digits after at most one plus sign: "+7" and "007" both give 7, while "-7", "++7"
// and "" give nothing. Zero is a valid result here, and callers reject it.
std::optional<std::uint64_t> parse_track_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so n * 10 + d cannot overflow. With n at 1844674407370955161, a
    // digit 5 still fits as the largest 64-bit value, and a digit 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::expected<std::vector<std::uint32_t>, std::string> parse_track_selection(std::string_view selection,
                                                                             std::uint32_t offset,
                                                                             std::uint32_t count) {
  const std::uint64_t first = std::uint64_t{offset} + 1;
  const std::uint64_t last = std::uint64_t{offset} + count;
  // The set removes duplicates and sorts: with offset 10 and count 5, "14,12-13,12" gives 2, 3, 4.
  std::set<std::uint32_t> positions;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = selection.find(',', start);
    const std::string_view raw =
        selection.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::string piece(trim_white_space(raw));
    // This also refuses an empty selection, a doubled comma and a trailing comma, since each
    // leaves a blank item.
    if (piece.empty())
      return std::unexpected(t_args("extract.empty_track_selection_item", {{"spec", std::string(selection)}}));
    // Splits at the first dash only. In "1-2-3" the upper part is "2-3", which then fails as a
    // number; in "-3" the lower part is blank and fails too.
    if (auto dash = piece.find('-'); dash != std::string::npos) {
      const std::string lo_raw = piece.substr(0, dash), hi_raw = piece.substr(dash + 1);
      auto lo = parse_track_number(trim_white_space(lo_raw));
      if (!lo) return std::unexpected(t_args("extract.incorrect_track_number", {{"n", lo_raw}}));
      auto hi = parse_track_number(trim_white_space(hi_raw));
      if (!hi) return std::unexpected(t_args("extract.incorrect_track_number", {{"n", hi_raw}}));
      // Zero and reversed ranges are refused as malformed before the limits are checked, so "5-3"
      // is reported as a bad range whatever the area holds.
      if (*lo == 0 || *lo > *hi) return std::unexpected(t_args("extract.incorrect_track_range", {{"range", piece}}));
      if (*lo < first) return std::unexpected(out_of_range(*lo, offset, count));
      if (*hi > last) return std::unexpected(out_of_range(*hi, offset, count));
      // Both ends are within the limits by now, so the loop runs at most count times and n -
      // offset fits in 32 bits.
      for (std::uint64_t n = *lo; n <= *hi; ++n) positions.insert(static_cast<std::uint32_t>(n - offset));
    } else {
      auto n = parse_track_number(piece);
      if (!n) return std::unexpected(t_args("extract.incorrect_track_number", {{"n", piece}}));
      if (*n == 0 || *n < first || *n > last) return std::unexpected(out_of_range(*n, offset, count));
      positions.insert(static_cast<std::uint32_t>(*n - offset));
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma start equals the text's length, which substr accepts; the resulting
    // blank item is caught above.
    start = comma + 1;
  }
  return std::vector<std::uint32_t>(positions.begin(), positions.end());
}

}  // namespace orvisk::sacd::trevane::extract
