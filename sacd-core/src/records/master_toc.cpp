/*
 * Converts the master table-of-contents sector to and from a struct, and offers checked edits of
 * single fields. parse and emit use the same fixed byte offsets, so a layout change has to be made
 * in both. Reserved bytes and the tail are carried through, which lets an unedited sector come out
 * as it went in. The setters validate or encode their input first and assign last, so a refused
 * edit leaves the old value. The text channel functions work on the raw channel field, whose first
 * byte is the number of entries.
 */
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/base/geometry.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sacd_core/base/endian.hpp"
#include "records/record_errors.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::master_toc {

namespace {
constexpr char kSig[9] = "SACDMTOC";

using namespace sacd_core::detail;

// The codes are checked one by one first, then their order. An entry with table 0 is unused and
// must have index 0 as well.
std::expected<void, EditError> check_genre4(const Genre4& g) {
  for (const auto& c : g.codes) {
    if (c.reserved != 0) return std::unexpected(invalid_genre4("GenreCode reserved byte must be 0"));
    if (c.table == 0 && c.index != 0)
      return std::unexpected(invalid_genre4("GenreCode with Genre_Table == 0 must have Genre_Index == 0"));
  }
  bool seen_unused = false;
  for (const auto& c : g.codes) {
    if (c.table == 0) {
      seen_unused = true;
    } else if (seen_unused) {
      // Tables 1, 2, 0, 0 pass; 1, 0, 2, 0 fail at the third entry, because a used code follows an
      // unused one.
      return std::unexpected(invalid_genre4("used Genre_Codes must be packed first; zeros must follow"));
    }
  }
  return {};
}

// An empty field counts as having no channels, which spares the callers a separate test before
// reading byte 0.
std::size_t count_of(std::span<const std::uint8_t> field) { return field.empty() ? 0 : field[0]; }
}  // namespace

Genre4 Genre4::from_bytes(std::span<const std::uint8_t, 16> raw) {
  Genre4 g;
  // Each code takes four bytes: table, reserved, then a 16-bit index. Code 2 therefore comes from
  // bytes 8, 9 and 10 to 11.
  for (std::size_t i = 0; i < 4; ++i) g.codes[i] = {raw[4 * i], raw[4 * i + 1], be16(raw, 4 * i + 2)};
  return g;
}

// The exact inverse of from_bytes, reserved byte included; the rules of check_genre4 are not
// applied here.
std::array<std::uint8_t, 16> Genre4::to_bytes() const {
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    out[4 * i] = codes[i].table;
    out[4 * i + 1] = codes[i].reserved;
    put16(out, 4 * i + 2, codes[i].index);
  }
  return out;
}

// Returns a copy without the codes that cannot be kept, and how many were dropped. The codes
// {1,5}, {1,30}, {0,0}, {2,7}, given as table and index with reserved 0, become {1,5}, {2,7} with
// a dropped count of 1.
std::pair<Genre4, std::size_t> Genre4::without_reserved_general_codes() const {
  Genre4 out;
  std::size_t kept = 0, dropped = 0;
  for (const auto& c : codes) {
    // In table 1 only the indexes 1 to 29 are kept. Indexes in other non-zero tables are not
    // judged.
    const bool bad = (c.table == 1 && (c.index == 0 || c.index >= 30)) || (c.table == 0 && c.index != 0) ||
                     c.reserved != 0;
    if (bad) {
      ++dropped;
    } else if (c.table != 0) {
      // Kept codes close up to the front, the packing that check_genre4 asks for. Unused entries
      // are neither copied nor counted as dropped.
      out.codes[kept++] = c;
    }
  }
  return {out, dropped};
}

// Checks the signature and the size, and nothing else: field values are taken as found, even a
// date or genre that the setters would refuse.
std::expected<MasterToc, error::SacdError> MasterToc::parse(std::span<const std::uint8_t> s) {
  if (!has_signature(s, kSig)) return std::unexpected(malformed("missing SACDMTOC magic"));
  if (s.size() != geometry::SECTOR_SIZE)
    return std::unexpected(malformed(fmt::format("SACDMTOC sector is {} bytes, must be {}", s.size(), geometry::SECTOR_SIZE)));
  MasterToc m;
  // The signature fills bytes 0 to 7. From here on each field starts where the one before it ends,
  // up to the tail at 360, so no byte of the sector is skipped.
  m.version = take<2>(s, 8);
  m.reserved01 = take<6>(s, 10);
  m.album_set_size = be16(s, 16);
  m.album_sequence_number = be16(s, 18);
  m.reserved02 = take<4>(s, 20);
  m.album_catalog_number = take<16>(s, 24);
  m.album_genre = take<16>(s, 40);
  m.reserved03 = take<8>(s, 56);
  m.area_1_toc_1_start = be32(s, 64);
  m.area_1_toc_2_start = be32(s, 68);
  m.area_2_toc_1_start = be32(s, 72);
  m.area_2_toc_2_start = be32(s, 76);
  m.disc_flags = s[80];
  m.reserved04 = take<3>(s, 81);
  m.area_1_toc_size = be16(s, 84);
  m.area_2_toc_size = be16(s, 86);
  m.disc_catalog_number = take<16>(s, 88);
  m.disc_genre = take<16>(s, 104);
  m.disc_date_year = be16(s, 120);
  m.disc_date_month = s[122];
  m.disc_date_day = s[123];
  m.reserved05 = take<4>(s, 124);
  // These 40 bytes hold an 8-byte head with the count in its first byte, then room for eight
  // entries of four bytes.
  m.text_channels = slice(s, 128, 168);
  m.disc_weblink_info = slice(s, 168, 296);
  auto& d = m.disc_info_2;
  d.area_1_toc_3_start = be32(s, 296);
  d.area_1_toc_4_start = be32(s, 300);
  d.area_2_toc_3_start = be32(s, 304);
  d.area_2_toc_4_start = be32(s, 308);
  d.reserved_a = take<4>(s, 312);
  d.area_1_toc_b_size = be16(s, 316);
  d.area_2_toc_b_size = be16(s, 318);
  d.ext_toc_start = be32(s, 320);
  d.ext_toc_size = be16(s, 324);
  d.reserved_b = take<2>(s, 326);
  d.ext_data_start = be32(s, 328);
  d.ext_data_end = be32(s, 332);
  d.ekb1_start = be32(s, 336);
  d.ekb2_start = be32(s, 340);
  d.rev_area_start = be32(s, 344);
  d.rev_area_end = be32(s, 348);
  d.reserved_c = take<8>(s, 352);
  m.tail = slice(s, 360, geometry::SECTOR_SIZE);
  return m;
}

std::expected<std::vector<std::uint8_t>, error::SacdError> MasterToc::emit() const {
  // The other multi-byte fields have their size fixed by type. These three are vectors that may
  // have been resized since parsing, so their lengths are checked before they are placed between
  // fixed offsets.
  const std::pair<const char*, std::pair<std::size_t, std::size_t>> lists[] = {
      {"MasterToc.text_channels", {text_channels.size(), kTextChannelsBytes}},
      {"MasterToc.disc_weblink_info", {disc_weblink_info.size(), kWeblinkBytes}},
      {"MasterToc.tail", {tail.size(), kTailBytes}},
  };
  for (const auto& [name, sizes] : lists)
    if (sizes.first != sizes.second)
      return std::unexpected(
          malformed(fmt::format("{} is {} bytes, must be {}", name, sizes.first, sizes.second)));
  std::vector<std::uint8_t> s(geometry::SECTOR_SIZE, 0);
  put_signature(s, kSig);
  // The offsets below mirror those in parse, reserved fields included.
  put(s, 8, version);
  put(s, 10, reserved01);
  put16(s, 16, album_set_size);
  put16(s, 18, album_sequence_number);
  put(s, 20, reserved02);
  put(s, 24, album_catalog_number);
  put(s, 40, album_genre);
  put(s, 56, reserved03);
  put32(s, 64, area_1_toc_1_start);
  put32(s, 68, area_1_toc_2_start);
  put32(s, 72, area_2_toc_1_start);
  put32(s, 76, area_2_toc_2_start);
  s[80] = disc_flags;
  put(s, 81, reserved04);
  put16(s, 84, area_1_toc_size);
  put16(s, 86, area_2_toc_size);
  put(s, 88, disc_catalog_number);
  put(s, 104, disc_genre);
  put16(s, 120, disc_date_year);
  s[122] = disc_date_month;
  s[123] = disc_date_day;
  put(s, 124, reserved05);
  put_bytes(s, 128, text_channels);
  put_bytes(s, 168, disc_weblink_info);
  const auto& d = disc_info_2;
  put32(s, 296, d.area_1_toc_3_start);
  put32(s, 300, d.area_1_toc_4_start);
  put32(s, 304, d.area_2_toc_3_start);
  put32(s, 308, d.area_2_toc_4_start);
  put(s, 312, d.reserved_a);
  put16(s, 316, d.area_1_toc_b_size);
  put16(s, 318, d.area_2_toc_b_size);
  put32(s, 320, d.ext_toc_start);
  put16(s, 324, d.ext_toc_size);
  put(s, 326, d.reserved_b);
  put32(s, 328, d.ext_data_start);
  put32(s, 332, d.ext_data_end);
  put32(s, 336, d.ekb1_start);
  put32(s, 340, d.ekb2_start);
  put32(s, 344, d.rev_area_start);
  put32(s, 348, d.rev_area_end);
  put(s, 352, d.reserved_c);
  put_bytes(s, 360, tail);
  return s;
}

// Lists the entries as a language pair and a character set code. The fourth byte of an entry is
// not returned.
std::vector<TextChannelEntry> MasterToc::text_channel_list(std::span<const std::uint8_t> field) {
  std::vector<TextChannelEntry> out;
  const std::size_t count = count_of(field);
  // The count is a raw byte and may claim up to 255, but 8 + 4 * 8 = 40 bytes is all the field has
  // room for.
  const std::size_t n = std::min<std::size_t>(count, 8);
  // An entry is read only if its third byte exists. A field of 14 bytes with count 2 yields just
  // the first, since the second would need byte 14.
  for (std::size_t i = 0; i < n && 10 + 4 * i < field.size(); ++i)
    out.push_back({{field[8 + 4 * i], field[9 + 4 * i]}, field[10 + 4 * i]});
  return out;
}

// Removes entry k and moves the later ones down. With a count of 0 any k is refused.
std::expected<void, EditError> MasterToc::text_channels_remove(std::vector<std::uint8_t>& field, std::uint8_t k) {
  const std::size_t count = count_of(field);
  if (k >= count) return std::unexpected(locale_out_of_range(k, static_cast<std::uint8_t>(count)));
  // This is where a count too large for the field is caught: 9 entries would need 44 bytes, more
  // than the usual 40.
  const std::size_t need = 4 * count + 8;
  if (field.size() < need)
    return std::unexpected(sacd_text(
        fmt::format("MasterToc.text_channels is {} bytes but removing locale {} from {} channel(s) needs at least "
                    "{} bytes (the field is 40 bytes)",
                    field.size(), k, count, need)));
  // Going upwards, each entry is copied before it is overwritten. With count 3 and k = 1, bytes 16
  // to 19 move to 12 to 15, fourth byte included.
  for (std::size_t i = k; i + 1 < count; ++i)
    for (std::size_t j = 0; j < 4; ++j) field[8 + 4 * i + j] = field[8 + 4 * (i + 1) + j];
  // The last entry is now a duplicate or the removed one itself, so it is cleared. With count 3 it
  // starts at 4 * 3 + 4 = 16.
  for (std::size_t j = 0; j < 4; ++j) field[4 * count + 4 + j] = 0;
  field[0] = static_cast<std::uint8_t>(count - 1);
  return {};
}

// Overwrites the header of an existing entry; it cannot add one, and the count stays as it is. The
// record name serves only the error text, so records with the same channel layout can share this
// code.
std::expected<void, EditError> detail_channels::set_header(std::string_view record, std::vector<std::uint8_t>& field,
                                                           std::uint8_t k, std::array<std::uint8_t, 2> language,
                                                           std::uint8_t charset_code) {
  const std::size_t count = count_of(field);
  if (k >= count) return std::unexpected(locale_out_of_range(k, static_cast<std::uint8_t>(count)));
  const std::size_t at = 8 + 4 * std::size_t{k};
  if (at + 2 >= field.size())
    return std::unexpected(sacd_text(
        fmt::format("{}.text_channels is {} bytes but must be 40 (record for locale {} would land at offset {}..{})",
                    record, field.size(), k, at, at + 4)));
  field[at] = language[0];
  field[at + 1] = language[1];
  // For k = 2 the bytes 16, 17 and 18 are written; byte 19, the fourth of the entry, keeps its
  // value.
  field[at + 2] = charset_code;
  return {};
}

std::expected<void, EditError> MasterToc::text_channels_set_header(std::vector<std::uint8_t>& field, std::uint8_t k,
                                                                   std::array<std::uint8_t, 2> language,
                                                                   std::uint8_t charset_code) {
  return detail_channels::set_header("MasterToc", field, k, language, charset_code);
}

// Accepts full dates and partial ones: 0/0 for no month and day, or a month with day 0. The year
// is used for the leap test alone and is never refused.
bool disc_date_apply_acceptable(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  if (month > 12 || day > 31) return false;
  // This return also protects the table lookup below, where month 0 would give index -1.
  if (month == 0) return day == 0;
  if (day == 0) return true;
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::uint8_t limit = kDays[month - 1];
  // 2024 and 2000 are leap years, 1900 is not, so 29 February passes for the first two only.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) limit = 29;
  return day <= limit;
}

// The three parts are checked together and stored together, so a refused date never leaves a mix
// of old and new.
std::expected<void, EditError> MasterToc::set_disc_date(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  if (!disc_date_apply_acceptable(year, month, day)) return std::unexpected(invalid_date(year, month, day));
  disc_date_year = year;
  disc_date_month = month;
  disc_date_day = day;
  return {};
}

std::expected<void, EditError> MasterToc::set_album_genre(const Genre4& g) {
  if (auto ok = check_genre4(g); !ok) return ok;
  album_genre = g.to_bytes();
  return {};
}

std::expected<void, EditError> MasterToc::set_disc_genre(const Genre4& g) {
  if (auto ok = check_genre4(g); !ok) return ok;
  disc_genre = g.to_bytes();
  return {};
}

// Empty text clears the slot to zeros, while other text is padded with spaces: a six-character
// number is followed by ten bytes of 0x20. Encoding and length are checked before the slot is
// touched.
std::expected<void, EditError> write_fixed_16_ascii(std::string_view text, std::array<std::uint8_t, 16>& slot,
                                                    std::string_view field) {
  if (text.empty()) {
    slot.fill(0);
    return {};
  }
  auto bytes = text::CharSet::Iso646.encode(text, field);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > slot.size()) return std::unexpected(field_too_long(field, bytes->size(), slot.size()));
  slot.fill(0x20);
  std::copy(bytes->begin(), bytes->end(), slot.begin());
  return {};
}

// No link and an empty link both store a field of zeros. A new field is built from scratch, so
// nothing of a longer old link remains behind a shorter one.
std::expected<void, EditError> MasterToc::set_disc_weblink(std::optional<std::string_view> link) {
  std::vector<std::uint8_t> field(kWeblinkBytes, 0);
  if (link && !link->empty()) {
    auto bytes = text::CharSet::Iso646.encode(*link, "DiscWebLink");
    if (!bytes) return std::unexpected(bytes.error());
    // One byte is held back so that a zero always follows the link. In a field of 128 bytes, 127
    // fit; a link of 128 is reported as 129 against 128, terminator included.
    if (bytes->size() > kWeblinkBytes - 1)
      return std::unexpected(field_too_long("DiscWebLink", bytes->size() + 1, kWeblinkBytes));
    std::copy(bytes->begin(), bytes->end(), field.begin());
  }
  disc_weblink_info = std::move(field);
  return {};
}

std::string MasterToc::debug() const {
  const auto& d = disc_info_2;
  // The nested part is formatted first and inserted as finished text. Doubled braces print as
  // single ones.
  const std::string info2 = fmt::format(
      "DiscInfo2 {{ area_1_toc_3_start: {}, area_1_toc_4_start: {}, area_2_toc_3_start: {}, area_2_toc_4_start: {}, "
      "reserved_a: [{}], area_1_toc_b_size: {}, area_2_toc_b_size: {}, ext_toc_start: {}, ext_toc_size: {}, "
      "reserved_b: [{}], ext_data_start: {}, ext_data_end: {}, ekb1_start: {}, ekb2_start: {}, rev_area_start: {}, "
      "rev_area_end: {}, reserved_c: [{}] }}",
      d.area_1_toc_3_start, d.area_1_toc_4_start, d.area_2_toc_3_start, d.area_2_toc_4_start,
      fmt::join(d.reserved_a, ", "), d.area_1_toc_b_size, d.area_2_toc_b_size, d.ext_toc_start, d.ext_toc_size,
      fmt::join(d.reserved_b, ", "), d.ext_data_start, d.ext_data_end, d.ekb1_start, d.ekb2_start, d.rev_area_start,
      d.rev_area_end, fmt::join(d.reserved_c, ", "));
  // Arguments are matched to placeholders by position, so a new field must go in at the same place
  // in both lists. Byte arrays are printed as decimal numbers.
  return fmt::format(
      "MasterToc {{ version: [{}], reserved01: [{}], album_set_size: {}, album_sequence_number: {}, reserved02: [{}], "
      "album_catalog_number: [{}], album_genre: [{}], reserved03: [{}], area_1_toc_1_start: {}, "
      "area_1_toc_2_start: {}, area_2_toc_1_start: {}, area_2_toc_2_start: {}, disc_flags: {}, reserved04: [{}], "
      "area_1_toc_size: {}, area_2_toc_size: {}, disc_catalog_number: [{}], disc_genre: [{}], disc_date_year: {}, "
      "disc_date_month: {}, disc_date_day: {}, reserved05: [{}], text_channels: [{}], disc_weblink_info: [{}], "
      "disc_info_2: {}, tail: [{}] }}",
      fmt::join(version, ", "), fmt::join(reserved01, ", "), album_set_size, album_sequence_number,
      fmt::join(reserved02, ", "), fmt::join(album_catalog_number, ", "), fmt::join(album_genre, ", "),
      fmt::join(reserved03, ", "), area_1_toc_1_start, area_1_toc_2_start, area_2_toc_1_start, area_2_toc_2_start,
      disc_flags, fmt::join(reserved04, ", "), area_1_toc_size, area_2_toc_size, fmt::join(disc_catalog_number, ", "),
      fmt::join(disc_genre, ", "), disc_date_year, disc_date_month, disc_date_day, fmt::join(reserved05, ", "),
      fmt::join(text_channels, ", "), fmt::join(disc_weblink_info, ", "), info2, fmt::join(tail, ", "));
}

}  // namespace sacd_core::master_toc
