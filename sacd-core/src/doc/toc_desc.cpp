/*
 * Breaks the sectors of a disc's tables of contents into named fields with offsets, lengths,
 * rendered values and bit rows, so that a viewer can show each byte range beside its section of
 * the standard. Each describe function collects fields in a vector, by table or by loop, then
 * hands them to `tile` with the full size of the sector or block. The text sector and the first
 * two track lists go through their record parser first and return its error, while the
 * manufacturer sector and the third list check their signature here. The Master TOC has no failure
 * path.
 */
#include "sacd_core/doc/toc_desc.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"
#include "sacd_core/records/master_text.hpp"
#include "sacd_core/records/trl1.hpp"
#include "sacd_core/records/trl2.hpp"
#include "doc/desc_rows.hpp"

namespace sacd_core::sector_desc {

namespace {

constexpr std::uint32_t SECTOR = 2048;
constexpr std::uint32_t TRL3_BYTES = 8 * SECTOR;
using rows::byte_or_zero;
using rows::indexed;
using rows::malformed;
using rows::reserved;
using rows::signature;
using rows::starts_with;

// A flag byte shown in hex with its own bit rows.
FieldInstance flag_byte(Bytes b, std::string name, std::string_view type, std::string_view spec, std::uint32_t at,
                        std::span<const BitSpec> layout) {
  const std::uint8_t v = byte_or_zero(b, at);
  // A byte past the end of the input gets an empty value, so it can be told from a real zero,
  // which is shown in hex.
  auto f = field(std::move(name), type, spec, at, 1, at < b.size() ? hex_byte(v) : std::string());
  f.bits = bit_rows(v, layout);
  return f;
}

// The rows are contiguous from byte 0 to 2048 (the last is 360 + 1688), so a changed length means
// moving the offsets that follow it.
constexpr FieldSpec MASTER_TOC[] = {
    {"Master_TOC_Signature", "String \"SACDMTOC\"", "§3.1.1.1.1", 0, 8},
    {"Spec_Version", "Spec_Version", "§3.1.1.1.2", 8, 2},
    {"Reserved", "Uint8 = 0", "§3.1.1.1", 10, 6},
    {"Album_Set_Size", "Uint16", "§3.1.1.2.1", 16, 2},
    {"Album_Sequence_Number", "Uint16", "§3.1.1.2.2", 18, 2},
    {"Reserved", "Uint8 = 0", "§3.1.1.2", 20, 4},
    {"Album_Catalog_Number", "String", "§3.1.1.2.3", 24, 16},
    {"Album_Genre", "Genre4", "§3.1.1.2.4", 40, 16},
    {"Reserved", "Uint8 = 0", "§3.1.1.2", 56, 8},
    {"2CH_TOC_1_Address", "Uint32 (0 or 544)", "§3.1.1.3.1", 64, 4},
    {"2CH_TOC_2_Address", "Uint32", "§3.1.1.3.2", 68, 4},
    {"MC_TOC_1_Address", "Uint32", "§3.1.1.3.3", 72, 4},
    {"MC_TOC_2_Address", "Uint32", "§3.1.1.3.4", 76, 4},
    {"Disc_Flags", "Disc_Flags", "§3.1.1.3.5", 80, 1},
    {"Reserved", "Uint8 = 0", "§3.1.1.3", 81, 3},
    {"2CH_TOC_Length", "Uint16 (0 or 5..)", "§3.1.1.3.6", 84, 2},
    {"MC_TOC_Length", "Uint16 (0 or 37..)", "§3.1.1.3.7", 86, 2},
    {"Disc_Catalog_Number", "String", "§3.1.1.3.8", 88, 16},
    {"Disc_Genre", "Genre4", "§3.1.1.3.9", 104, 16},
    {"Disc_Date", "Date", "§3.1.1.3.10", 120, 4},
    {"Reserved", "Uint8 = 0", "§3.1.1.3", 124, 4},
    {"Text_Channels", "Text_Channels", "§3.1.1.4", 128, 40},
    {"Disc_WebLink_Info", "Disc_WebLink_Info", "§3.1.1.5", 168, 128},
    {"Disc_Info_2", "Disc_Info_2", "§3.1.1.6", 296, 64},
    {"Reserved", "Uint8 = 0", "§3.1.1", 360, 1688},
};

// Covers only the fixed 64-byte head. The sixteen pointers sit at 16 + 2k, and
// `describe_master_text` relies on that spacing when it reads them again to find the texts.
constexpr FieldSpec MASTER_TEXT[] = {
    {"Master_Text_Signature", "String \"SACDText\"", "§3.1.2.1", 0, 8},
    {"Reserved", "Uint8 = 0", "§3.1.2", 8, 8},
    {"Album_Title_Ptr", "Uint16", "§3.1.2.2", 16, 2},
    {"Album_Artist_Ptr", "Uint16", "§3.1.2.3", 18, 2},
    {"Album_Publisher_Ptr", "Uint16", "§3.1.2.4", 20, 2},
    {"Album_Copyright_Ptr", "Uint16", "§3.1.2.5", 22, 2},
    {"Album_Title_Phonetic_Ptr", "Uint16", "§3.1.2.6", 24, 2},
    {"Album_Artist_Phonetic_Ptr", "Uint16", "§3.1.2.7", 26, 2},
    {"Album_Publisher_Phonetic_Ptr", "Uint16", "§3.1.2.8", 28, 2},
    {"Album_Copyright_Phonetic_Ptr", "Uint16", "§3.1.2.9", 30, 2},
    {"Disc_Title_Ptr", "Uint16", "§3.1.2.10", 32, 2},
    {"Disc_Artist_Ptr", "Uint16", "§3.1.2.11", 34, 2},
    {"Disc_Publisher_Ptr", "Uint16", "§3.1.2.12", 36, 2},
    {"Disc_Copyright_Ptr", "Uint16", "§3.1.2.13", 38, 2},
    {"Disc_Title_Phonetic_Ptr", "Uint16", "§3.1.2.14", 40, 2},
    {"Disc_Artist_Phonetic_Ptr", "Uint16", "§3.1.2.15", 42, 2},
    {"Disc_Publisher_Phonetic_Ptr", "Uint16", "§3.1.2.16", 44, 2},
    {"Disc_Copyright_Phonetic_Ptr", "Uint16", "§3.1.2.17", 46, 2},
    {"Reserved", "Uint8 = 0", "§3.1.2", 48, 16},
};

// Name and section of one text in the heap; its offset and length are known only once the sector
// is read.
struct TextSlot {
  std::string_view name;
  std::string_view spec;
};

// Order is the link to the pointers: slot k belongs to the pointer at byte 16 + 2k. Disc_Title is
// slot 8, so its pointer is read at byte 32, as in the table above. Reordering one list without
// the other would label texts wrongly.
constexpr TextSlot MASTER_TEXT_SLOTS[] = {
    {"Album_Title", "§3.1.2.18"},
    {"Album_Artist", "§3.1.2.19"},
    {"Album_Publisher", "§3.1.2.20"},
    {"Album_Copyright", "§3.1.2.21"},
    {"Album_Title_Phonetic", "§3.1.2.22"},
    {"Album_Artist_Phonetic", "§3.1.2.23"},
    {"Album_Publisher_Phonetic", "§3.1.2.24"},
    {"Album_Copyright_Phonetic", "§3.1.2.25"},
    {"Disc_Title", "§3.1.2.26"},
    {"Disc_Artist", "§3.1.2.27"},
    {"Disc_Publisher", "§3.1.2.28"},
    {"Disc_Copyright", "§3.1.2.29"},
    {"Disc_Title_Phonetic", "§3.1.2.30"},
    {"Disc_Artist_Phonetic", "§3.1.2.31"},
    {"Disc_Publisher_Phonetic", "§3.1.2.32"},
    {"Disc_Copyright_Phonetic", "§3.1.2.33"},
};

// First byte after the pointer table, and so the lowest offset at which a text can begin.
constexpr std::uint32_t MASTER_TEXT_HEAP = 64;

// The numbers are the highest and lowest bit of each group, both included. Together the groups of
// a layout cover all eight bits.
constexpr BitSpec TRACK_MODE[] = {{"Extra_Use", 7, 5, "§3.2.3.3.1"}, {"Reserved", 4, 0, "§3.2.3.3"}};
constexpr BitSpec TRACK_FLAGS[] = {
    {"ILP", 7, 7, "§3.2.3.5.1"},  {"TMF4", 6, 6, "§3.2.3.5.2"}, {"TMF3", 5, 5, "§3.2.3.5.2"},
    {"TMF2", 4, 4, "§3.2.3.5.2"}, {"TMF1", 3, 3, "§3.2.3.5.2"}, {"Reserved", 2, 0, "§3.2.3.5"},
};

// The bytes of a text at `p` before its terminator of `width` zero bytes,
// scanned in units of `width` up to the sector's end; without a terminator,
// up to the last whole unit that fits.
std::uint32_t text_length(Bytes sector, std::uint32_t p, std::uint32_t width) {
  // Reads up to `SECTOR` without looking at the span's size, so the caller must pass a full
  // sector. With p = 2045 and width 2, the unit at 2045 is tested, the next would end at 2049, and
  // the result is 2 if no terminator was found.
  std::uint32_t at = p;
  for (; at + width <= SECTOR; at += width) {
    bool zero = true;
    // In a double-byte text one zero byte may be half of a character, so the whole unit has to be
    // zero. Units are counted from `p`, and a zero pair lying across two units does not end the
    // text.
    for (std::uint32_t i = 0; i < width; ++i) zero = zero && sector[at + i] == 0;
    if (zero) return at - p;
  }
  return at - p;
}

}  // namespace

TiledFields describe_master_toc(Bytes sector) {
  std::vector<FieldInstance> fields;
  fields.reserve(std::size(MASTER_TOC));
  for (const auto& row : MASTER_TOC) {
    auto f = instance_from(sector, row);
    // Disc_Flags is the one row of this table that gets bit rows.
    if (row.name == "Disc_Flags") f.bits = bits_for(row.name, byte_or_zero(sector, row.offset));
    fields.push_back(std::move(f));
  }
  return tile(sector, std::move(fields), SECTOR);
}

Described describe_master_text(Bytes sector, std::uint8_t n_channels, std::uint8_t channel,
                               std::optional<text::CharSet> charset) {
  // The parsed record is dropped; parsing serves as the gate that turns a malformed sector into an
  // error before its pointers are followed.
  if (auto parsed = master_text::MasterText::parse(sector, n_channels, channel); !parsed) {
    return std::unexpected(parsed.error());
  }
  std::vector<FieldInstance> fields;
  for (const auto& row : MASTER_TEXT) fields.push_back(instance_from(sector, row));
  // Without a known character set the text is scanned as single bytes.
  const std::uint32_t width = charset && charset->is_double_byte() ? 2 : 1;
  for (std::uint32_t k = 0; k < std::size(MASTER_TEXT_SLOTS); ++k) {
    const std::uint32_t p = detail::be16(sector, 16 + 2 * k);
    // A zero pointer, one into the head or one beyond the sector gives no text field; its pointer
    // row is still listed. Slots holding the same pointer each get a field of their own.
    if (p < MASTER_TEXT_HEAP || p >= SECTOR) continue;
    const std::uint32_t s = text_length(sector, p, width);
    const auto& slot = MASTER_TEXT_SLOTS[k];
    // The length includes the terminator but the rendered value does not. An unterminated text at
    // p = 2040 with width 1 has s = 8, and the limit SECTOR - p keeps the length at 8 instead of
    // 9.
    fields.push_back(field(std::string(slot.name), "Special_String", slot.spec, p, std::min(s + width, SECTOR - p),
                           render(sector, p, s)));
  }
  return mark_spec_undefined_from(tile(sector, std::move(fields), SECTOR), MASTER_TEXT_HEAP);
}

Described describe_manuf_info(Bytes sector) {
  if (!starts_with(sector, "SACD_Man")) return std::unexpected(malformed("missing SACD_Man magic"));
  std::vector<FieldInstance> fields;
  fields.push_back(signature(sector, "Manuf_Info_Signature", "String \"SACD_Man\"", "§3.1.3.1"));
  // The signature check has to come first, because subtracting 8 needs at least eight bytes. Bytes
  // beyond one sector are ignored.
  const auto info = sector.subspan(8, std::min<std::size_t>(sector.size(), SECTOR) - 8);
  const bool empty = std::all_of(info.begin(), info.end(), [](std::uint8_t b) { return b == 0; });
  fields.push_back(field("Information", "manufacturer's own format", "§3.1.3.2", 8, SECTOR - 8,
                         empty ? std::string("all zero (no manufacturer information stored)")
                               : render(sector, 8, SECTOR - 8)));
  return tile(sector, std::move(fields), SECTOR);
}

Described describe_trl1(Bytes sector, std::uint8_t n_tracks) {
  // The parser checks the sector against the track count, and the loops below then use that same
  // count.
  if (auto parsed = trl1::Trl1::parse(sector, n_tracks); !parsed) return std::unexpected(parsed.error());
  const std::uint32_t n = n_tracks;
  std::vector<FieldInstance> fields;
  fields.push_back(signature(sector, "Track_List_1_Signature", "String \"SACDTRL1\"", "§3.2.2.1"));
  for (std::uint32_t t = 1; t <= n; ++t) {
    // Tracks count from 1 and entries from 0. For 12 tracks the start addresses fill bytes 8 to
    // 55, and the reserved field runs from 56 up to 1028.
    const std::uint32_t at = 8 + 4 * (t - 1);
    fields.push_back(field(indexed("Track_Start_Address", t), "Uint32 (LSN)", "§3.2.2.2", at, 4,
                           render_by_type(sector, at, 4, "Uint32")));
  }
  // `reserved` takes a start and an end, where `field` takes a start and a length. With 255 tracks
  // the table ends at 8 + 4 * 255 = 1028, leaving nothing to reserve.
  if (n < 255) fields.push_back(reserved(sector, 8 + 4 * n, 1028, "§3.2.2"));
  for (std::uint32_t t = 1; t <= n; ++t) {
    const std::uint32_t at = 1028 + 4 * (t - 1);
    fields.push_back(field(indexed("Track_Length", t), "Uint32 (Sectors)", "§3.2.2.3", at, 4,
                           render_by_type(sector, at, 4, "Uint32")));
  }
  // The same limit holds for the lengths: 1028 + 4 * 255 is exactly 2048.
  if (n < 255) fields.push_back(reserved(sector, 1028 + 4 * n, SECTOR, "§3.2.2"));
  return tile(sector, std::move(fields), SECTOR);
}

Described describe_trl2(Bytes sector, std::uint8_t n_tracks) {
  if (auto parsed = trl2::Trl2::parse(sector, n_tracks); !parsed) return std::unexpected(parsed.error());
  const std::uint32_t n = n_tracks;
  std::vector<FieldInstance> fields;
  fields.push_back(signature(sector, "Track_List_2_Signature", "String \"SACDTRL2\"", "§3.2.3.1"));
  for (std::uint32_t t = 1; t <= n; ++t) {
    // Each four-byte entry holds a time code with a flag byte at its end. For track 3 the entry
    // starts at 16 and the Track_Mode byte is 19.
    const std::uint32_t at = 8 + 4 * (t - 1);
    fields.push_back(time_code_field(sector, at, indexed("Track_Start_Time_Code", t), "§3.2.3.2"));
    fields.push_back(flag_byte(sector, indexed("Track_Mode", t), "Track_Mode", "§3.2.3.3", at + 3, TRACK_MODE));
  }
  if (n < 255) fields.push_back(reserved(sector, 8 + 4 * n, 1028, "§3.2.3"));
  for (std::uint32_t t = 1; t <= n; ++t) {
    // The second table repeats the layout with Track_Flags as the last byte: track 3 starts at
    // 1036 and its flags are at 1039.
    const std::uint32_t at = 1028 + 4 * (t - 1);
    fields.push_back(time_code_field(sector, at, indexed("Track_Time_Length", t), "§3.2.3.4"));
    fields.push_back(flag_byte(sector, indexed("Track_Flags", t), "Track_Flags", "§3.2.3.5", at + 3, TRACK_FLAGS));
  }
  if (n < 255) fields.push_back(reserved(sector, 1028 + 4 * n, SECTOR, "§3.2.3"));
  return tile(sector, std::move(fields), SECTOR);
}

Described describe_track_list_3(Bytes block, std::uint8_t n_tracks, std::uint8_t n_channels) {
  // No record parser runs for this list, so the exact size check is what keeps the direct
  // `block[...]` reads below in range.
  if (block.size() != TRL3_BYTES) return std::unexpected(malformed("Track_List_3 block is not 8 sectors (§3.2.9)"));
  if (!starts_with(block, "SACDTRL3")) return std::unexpected(malformed("missing SACDTRL3 magic"));
  const std::uint32_t n = n_tracks;
  // A track row has room for eight channel bytes; a higher count would run into the next track's
  // row.
  const std::uint32_t c = std::min<std::uint32_t>(n_channels, 8);
  std::vector<FieldInstance> fields;
  fields.push_back(signature(block, "Track_List_3_Signature", "String \"SACDTRL3\"", "§3.2.9.1"));
  {
    auto f = field("Area_Flags_2", "Area_Flags_2", "§3.2.9.2.1", 8, 1, hex_byte(block[8]));
    f.bits = bits_for("Area_Flags_2", block[8]);
    fields.push_back(std::move(f));
  }
  fields.push_back(reserved(block, 9, 16, "§3.2.9.2"));
  for (std::uint32_t t = 1; t <= n; ++t) {
    // Each track has a 16-byte row: address at 0, time code at 4, picture flags at 7 and channel
    // bytes from 8. Track 2 starts at 32.
    const std::uint32_t r = 16 + 16 * (t - 1);
    fields.push_back(field(indexed("PreLoad_Start_Address", t), "Uint32 (LSN)", "§3.2.9.2.2.1", r, 4,
                           render_by_type(block, r, 4, "Uint32")));
    fields.push_back(time_code_field(block, r + 4, indexed("PreLoad_Start_TC", t), "§3.2.9.2.2.2"));
    auto pic = field(indexed("Track_Pic_Presence", t), "Track_Pic_Presence", "§3.2.9.2.3", r + 7, 1,
                     hex_byte(block[r + 7]));
    pic.bits = bits_for("Track_Pic_Presence", block[r + 7]);
    fields.push_back(std::move(pic));
    for (std::uint32_t ch = 1; ch <= c; ++ch) {
      const std::uint32_t at = r + 7 + ch;
      auto sub = field(fmt::format("Track_Txt_Sub_Presence[{}][{}]", t, ch), "Track_Txt_Sub_Presence",
                       "§3.2.9.2.4", at, 1, hex_byte(block[at]));
      sub.bits = bits_for("Track_Txt_Sub_Presence", block[at]);
      fields.push_back(std::move(sub));
    }
    // With two channels, bytes 10 to 15 of the row are reserved; with eight the row is full.
    if (c < 8) fields.push_back(reserved(block, r + 8 + c, r + 16, "§3.2.9.2"));
  }
  // 255 tracks fill the area up to 4096 exactly, so the reserved field exists only for fewer.
  if (16 + 16 * n <= 4095) fields.push_back(reserved(block, 16 + 16 * n, 4096, "§3.2.9.2"));
  fields.push_back(field("Audio_CCI", "Audio_CCI (defined in Part 3)", "§3.2.9.3", 4096, 4096,
                         render(block, 4096, 4096)));
  fields.push_back(field("N_SD_Slides", "Uint16 (0..2047)", "§3.2.9.4.1", 8192, 2,
                         render_by_type(block, 8192, 2, "Uint16")));
  fields.push_back(reserved(block, 8194, 8196, "§3.2.9.4"));
  const std::uint32_t slides = detail::be16(block, 8192);
  // The stored count is shown as it stands, but addresses stop at 2047, where 8196 + 4 * 2047
  // reaches the end of the block at 16384.
  for (std::uint32_t i = 1; i <= std::min<std::uint32_t>(slides, 2047); ++i) {
    const std::uint32_t at = 8196 + 4 * (i - 1);
    fields.push_back(field(indexed("SD_Slide_Address", i), "Uint32 (LSN)", "§3.2.9.4.2", at, 4,
                           render_by_type(block, at, 4, "Uint32")));
  }
  // At 2046 slides the last four bytes are still reserved; from 2047 on there is no remainder.
  if (slides <= 2046) fields.push_back(reserved(block, 8196 + 4 * slides, TRL3_BYTES, "§3.2.9.4"));
  return tile(block, std::move(fields), TRL3_BYTES);
}

}  // namespace sacd_core::sector_desc
