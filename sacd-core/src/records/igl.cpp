/*
 * Reads and writes the 4096-byte SACD_IGL block, which holds one ISRC and one genre code per
 * track, and handles the text form of both. parse() splits a block into two parallel arrays plus
 * the unused bytes behind each, and emit() puts them back at the same offsets, so bytes the
 * program does not interpret survive a round trip. ISRC text is normalised before it is validated
 * or split into parts.
 */
#include "sacd_core/records/igl.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sacd_core/base/endian.hpp"
#include "records/record_errors.hpp"
#include "sacd_core/text/utf8.hpp"
#include "sacd_core/text/unicode_space.hpp"

namespace sacd_core::igl {

namespace {
// Eight characters plus the closing null; on disc the ISRC array starts right behind the eight, at
// offset 8.
constexpr char kSig[9] = "SACD_IGL";
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kGenresAt = 3072;
// At 255 tracks both arrays still fit: ISRCs end at 8 + 12 * 255 = 3068, below 3072, and genres at
// 3072 + 4 * 255 = 4092, below 4096.
constexpr std::size_t kMaxTracks = 255;

// Works on decoded code points, because the no-break space 0xA0 takes two bytes in UTF-8. Vertical
// tab is not included.
bool is_isrc_space(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0;
}
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

const std::array<std::pair<std::uint16_t, std::string_view>, kGeneralGenreCount> GENERAL_GENRES{{
    {1, "Not defined"},     {2, "Adult Contemporary"}, {3, "Alternative Rock"},
    {4, "Children's Music"}, {5, "Classical"},         {6, "Contemporary Christian"},
    {7, "Country"},         {8, "Dance"},              {9, "Easy Listening"},
    {10, "Erotic"},         {11, "Folk"},              {12, "Gospel"},
    {13, "Hip Hop"},        {14, "Jazz"},              {15, "Latin"},
    {16, "Musical"},        {17, "New Age"},           {18, "Opera"},
    {19, "Operetta"},       {20, "Pop Music"},         {21, "RAP"},
    {22, "Reggae"},         {23, "Rock Music"},        {24, "Rhythm & Blues"},
    {25, "Sound Effects"},  {26, "Sound Track"},       {27, "Spoken Word"},
    {28, "World Music"},    {29, "Blues"},
}};

std::expected<IsrcGenreList, error::SacdError> IsrcGenreList::parse(std::span<const std::uint8_t> block,
                                                                     std::size_t track_count) {
  if (block.size() != kBlock) return std::unexpected(detail::malformed("SACD_IGL block is not 4096 bytes"));
  if (!detail::has_signature(block, kSig)) return std::unexpected(detail::malformed("missing SACD_IGL magic"));
  // Must come before the loop, which computes its offsets from the track number without further
  // checks.
  if (track_count > kMaxTracks)
    return std::unexpected(
        detail::malformed(fmt::format("track_count {} exceeds SACD maximum {}", track_count, kMaxTracks)));
  const std::size_t n = track_count;
  IsrcGenreList r;
  for (std::size_t i = 0; i < n; ++i) {
    r.isrcs.push_back(detail::take<12>(block, 8 + 12 * i));
    const std::size_t g = kGenresAt + 4 * i;
    r.genres.push_back({block[g], block[g + 1], detail::be16(block, g + 2)});
  }
  // Kept so that emit() can restore them. With 10 tracks this is offsets 128 to 3071, or 2944
  // bytes.
  r.reserved_after_isrcs = detail::slice(block, 8 + 12 * n, kGenresAt);
  r.reserved_after_genres = detail::slice(block, kGenresAt + 4 * n, kBlock);
  return r;
}

std::expected<std::vector<std::uint8_t>, error::SacdError> IsrcGenreList::emit() const {
  if (isrcs.size() != genres.size())
    return std::unexpected(detail::malformed(
        fmt::format("IsrcGenreList: isrcs.len() = {} but genres.len() = {} (the two per-track arrays must "
                    "have equal length)",
                    isrcs.size(), genres.size())));
  const std::size_t n = isrcs.size();
  if (n > kMaxTracks)
    return std::unexpected(
        detail::malformed(fmt::format("IsrcGenreList: track count {} exceeds SACD maximum {}", n, kMaxTracks)));
  // 3064 is the room between offsets 8 and 3072. The track limit checked above keeps this unsigned
  // subtraction from wrapping: at 255 tracks it leaves 4.
  if (reserved_after_isrcs.size() != 3064 - 12 * n)
    return std::unexpected(detail::malformed(
        fmt::format("IsrcGenreList: reserved_after_isrcs has {} bytes, expected {} (must fill the gap between "
                    "the ISRC array end and offset {})",
                    reserved_after_isrcs.size(), 3064 - 12 * n, kGenresAt)));
  if (reserved_after_genres.size() != 1024 - 4 * n)
    return std::unexpected(detail::malformed(
        fmt::format("IsrcGenreList: reserved_after_genres has {} bytes, expected {} (must fill the gap between "
                    "the Genre_Code array end and offset {})",
                    reserved_after_genres.size(), 1024 - 4 * n, kBlock)));
  std::vector<std::uint8_t> out(kBlock, 0);
  detail::put_signature(out, kSig);
  for (std::size_t i = 0; i < n; ++i) {
    detail::put(out, 8 + 12 * i, isrcs[i]);
    const std::size_t g = kGenresAt + 4 * i;
    out[g] = genres[i].table;
    out[g + 1] = genres[i].reserved;
    detail::put16(out, g + 2, genres[i].index);
  }
  detail::put_bytes(out, 8 + 12 * n, reserved_after_isrcs);
  detail::put_bytes(out, kGenresAt + 4 * n, reserved_after_genres);
  return out;
}

// Gives no value for an index out of range, an empty slot, invalid UTF-8 or a malformed code,
// without telling them apart. The slot is exactly 12 bytes, so one that loses a hyphen or padding
// in normalising is too short and is rejected.
std::optional<std::string> IsrcGenreList::read_isrc(std::size_t i) const {
  if (i >= isrcs.size()) return std::nullopt;
  const Isrc& raw = isrcs[i];
  bool all_zero = true;
  for (auto b : raw) all_zero = all_zero && b == 0;
  if (all_zero) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (!utf8::is_valid(text)) return std::nullopt;
  std::string norm = normalize_isrc(text);
  if (!is_valid_isrc(norm)) return std::nullopt;
  return norm;
}

std::string IsrcGenreList::debug() const {
  std::vector<std::string> is, gs;
  for (const auto& x : isrcs) is.push_back(fmt::format("[{}]", fmt::join(x, ", ")));
  for (const auto& g : genres)
    gs.push_back(fmt::format("GenreCode {{ table: {}, reserved: {}, index: {} }}", g.table, g.reserved, g.index));
  return fmt::format(
      "IsrcGenreList {{ isrcs: [{}], genres: [{}], reserved_after_isrcs: [{}], reserved_after_genres: [{}] }}",
      fmt::join(is, ", "), fmt::join(gs, ", "), fmt::join(reserved_after_isrcs, ", "),
      fmt::join(reserved_after_genres, ", "));
}

// Turns typed forms into the bare code: " isrc us-abc-24-00001 " becomes "USABC2400001". It does
// not validate; spaces inside the code stay and make is_valid_isrc fail later.
std::string normalize_isrc(std::string_view text) {
  std::u32string cps = utf8::decode(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_isrc_space(cps[b])) ++b;
  // Done before the prefix test so that "isrc" in small letters is recognised too.
  for (std::size_t i = b; i < e; ++i)
    if (cps[i] >= U'a' && cps[i] <= U'z') cps[i] = cps[i] - U'a' + U'A';
  // The space after the prefix is required because a code may itself begin with these letters, as
  // in "ISRC12400001". The length test keeps the look at the fifth character in range.
  if (e - b > 4 && cps.compare(b, 4, U"ISRC") == 0 && is_isrc_space(cps[b + 4])) {
    b += 4;
    while (b < e && is_isrc_space(cps[b])) ++b;
  }
  while (e > b && is_isrc_space(cps[e - 1])) --e;
  std::u32string out;
  for (std::size_t i = b; i < e; ++i)
    if (cps[i] != U'-') out.push_back(cps[i]);
  return utf8::encode(out);
}

// Expects normalised text: two capitals, three capitals or digits, then seven digits. Small
// letters and hyphens fail.
bool is_valid_isrc(std::string_view t) {
  if (t.size() != 12) return false;
  if (!upper(t[0]) || !upper(t[1])) return false;
  for (std::size_t i = 2; i < 5; ++i)
    if (!upper(t[i]) && !digit(t[i])) return false;
  for (std::size_t i = 5; i < 12; ++i)
    if (!digit(t[i])) return false;
  return true;
}

std::optional<IsrcComponents> isrc_components(std::string_view text) {
  const std::string n = normalize_isrc(text);
  if (!is_valid_isrc(n)) return std::nullopt;
  // The length of 12 is already proven, so the cuts are in range: "USABC2400001" gives "US",
  // "ABC", "24" and "00001".
  return IsrcComponents{n.substr(0, 2), n.substr(2, 3), n.substr(5, 2), n.substr(7, 5)};
}

// Ignores surrounding space and ASCII case, so " jazz " gives 14. No match gives no value.
std::optional<std::uint16_t> general_genre_index(std::string_view name) {
  const std::string t = detail::trim_unicode_space(name);
  for (const auto& [index, genre] : GENERAL_GENRES) {
    // Equal lengths are what allow one index to run over both strings below.
    if (genre.size() != t.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < t.size() && same; ++i) {
      auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
      same = lower(genre[i]) == lower(t[i]);
    }
    if (same) return index;
  }
  return std::nullopt;
}

}  // namespace sacd_core::igl
