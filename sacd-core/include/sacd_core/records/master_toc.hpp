#pragma once
// The Master TOC ("SACDMTOC"): the disc's top table of contents, one sector
// stored three times. Parse keeps every byte so that an unchanged record
// re-emits the sector exactly; the setters change the disc-level fields.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/records/igl.hpp"

namespace sacd_core::master_toc {

using edit_types::EditError;
using igl::GenreCode;

inline constexpr std::size_t kTextChannelsBytes = 40;
inline constexpr std::size_t kWeblinkBytes = 128;
inline constexpr std::size_t kTailBytes = 1688;

// Four genre codes: the typed view of the 16 bytes of Album_Genre or Disc_Genre.
struct Genre4 {
  std::array<GenreCode, 4> codes{};

  static Genre4 from_bytes(std::span<const std::uint8_t, 16> raw);
  std::array<std::uint8_t, 16> to_bytes() const;
  // Drops codes of table 1 with index 0 or >= 30, table-0 codes with an index,
  // and codes with a reserved byte; keeps the rest first, in order. Returns
  // the new value and the number of codes dropped.
  std::pair<Genre4, std::size_t> without_reserved_general_codes() const;
  bool operator==(const Genre4&) const = default;
};

struct DiscInfo2 {
  std::uint32_t area_1_toc_3_start = 0;
  std::uint32_t area_1_toc_4_start = 0;
  std::uint32_t area_2_toc_3_start = 0;
  std::uint32_t area_2_toc_4_start = 0;
  std::array<std::uint8_t, 4> reserved_a{};
  std::uint16_t area_1_toc_b_size = 0;
  std::uint16_t area_2_toc_b_size = 0;
  std::uint32_t ext_toc_start = 0;
  std::uint16_t ext_toc_size = 0;
  std::array<std::uint8_t, 2> reserved_b{};
  std::uint32_t ext_data_start = 0;
  std::uint32_t ext_data_end = 0;
  std::uint32_t ekb1_start = 0;
  std::uint32_t ekb2_start = 0;
  std::uint32_t rev_area_start = 0;
  std::uint32_t rev_area_end = 0;
  std::array<std::uint8_t, 8> reserved_c{};
  bool operator==(const DiscInfo2&) const = default;
};

// (language code, Character_Set_Code) of one text channel entry.
using TextChannelEntry = std::pair<std::array<std::uint8_t, 2>, std::uint8_t>;

struct MasterToc {
  std::array<std::uint8_t, 2> version{};  // major, minor (hundredths)
  std::array<std::uint8_t, 6> reserved01{};
  std::uint16_t album_set_size = 0;
  std::uint16_t album_sequence_number = 0;
  std::array<std::uint8_t, 4> reserved02{};
  std::array<std::uint8_t, 16> album_catalog_number{};
  std::array<std::uint8_t, 16> album_genre{};
  std::array<std::uint8_t, 8> reserved03{};
  std::uint32_t area_1_toc_1_start = 0;
  std::uint32_t area_1_toc_2_start = 0;
  std::uint32_t area_2_toc_1_start = 0;
  std::uint32_t area_2_toc_2_start = 0;
  std::uint8_t disc_flags = 0;  // bit 7: hybrid
  std::array<std::uint8_t, 3> reserved04{};
  std::uint16_t area_1_toc_size = 0;
  std::uint16_t area_2_toc_size = 0;
  std::array<std::uint8_t, 16> disc_catalog_number{};
  std::array<std::uint8_t, 16> disc_genre{};
  std::uint16_t disc_date_year = 0;
  std::uint8_t disc_date_month = 0;
  std::uint8_t disc_date_day = 0;
  std::array<std::uint8_t, 4> reserved05{};
  std::vector<std::uint8_t> text_channels;      // 40 bytes
  std::vector<std::uint8_t> disc_weblink_info;  // 128 bytes
  DiscInfo2 disc_info_2;
  std::vector<std::uint8_t> tail;  // 1688 bytes

  static std::expected<MasterToc, error::SacdError> parse(std::span<const std::uint8_t> sector);
  std::expected<std::vector<std::uint8_t>, error::SacdError> emit() const;

  // Entries of a Text_Channels field (of a Master TOC or an Area TOC): at
  // most eight, never more than the count byte says.
  static std::vector<TextChannelEntry> text_channel_list(std::span<const std::uint8_t> field);
  static std::expected<void, EditError> text_channels_remove(std::vector<std::uint8_t>& field, std::uint8_t k);
  static std::expected<void, EditError> text_channels_set_header(std::vector<std::uint8_t>& field, std::uint8_t k,
                                                                 std::array<std::uint8_t, 2> language,
                                                                 std::uint8_t charset_code);

  std::expected<void, EditError> set_disc_date(std::uint16_t year, std::uint8_t month, std::uint8_t day);
  std::expected<void, EditError> set_album_genre(const Genre4& g);
  std::expected<void, EditError> set_disc_genre(const Genre4& g);
  // An absent or empty link clears the field.
  std::expected<void, EditError> set_disc_weblink(std::optional<std::string_view> link);

  // The record name and its fields in declaration order.
  std::string debug() const;

  bool operator==(const MasterToc&) const = default;
};

// Whether a Disc_Date may be written: month 0..12, day 0..31, a day only with
// a month, and the day within the month (Gregorian leap years).
bool disc_date_apply_acceptable(std::uint16_t year, std::uint8_t month, std::uint8_t day);

// Fills a 16-byte catalogue-number slot: zeros for an empty text, else the
// ISO 646 bytes padded with spaces.
std::expected<void, EditError> write_fixed_16_ascii(std::string_view text, std::array<std::uint8_t, 16>& slot,
                                                    std::string_view field);

namespace detail_channels {
// Shared by the Master TOC and Area TOC header setters; `record` names the
// record in the refusal text ("MasterToc", "AreaToc").
std::expected<void, EditError> set_header(std::string_view record, std::vector<std::uint8_t>& field,
                                          std::uint8_t k, std::array<std::uint8_t, 2> language,
                                          std::uint8_t charset_code);
}  // namespace detail_channels

}  // namespace sacd_core::master_toc
