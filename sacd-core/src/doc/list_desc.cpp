/*
 * Breaks the list blocks of an SACD area into named fields with offset, length, type, section and
 * rendered value, and tiles them over the whole block. Each describe function first rejects a
 * block that fails its checks, then adds the signature, the tables, the data behind them and
 * reserved fields for the gaps. Where data sits behind pointers, a running `end` holds the highest
 * byte described, so the reserved field after the data starts there whatever order the pointers
 * have. ISRC, index and text blocks pass through their record parser first. Access lists,
 * playlists and web links are read directly, so their counts and pointers are bounded here.
 */
#include "sacd_core/doc/list_desc.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "doc/desc_rows.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/records/index_list.hpp"
#include "sacd_core/records/track_text.hpp"

namespace sacd_core::sector_desc {

namespace {

using rows::be16_text;
using rows::indexed;
using rows::malformed;
using rows::reserved;
using rows::signature;
using rows::starts_with;

constexpr std::uint32_t SECTOR = 2048;
constexpr std::uint32_t IGL_BYTES = 2 * SECTOR;
constexpr std::uint32_t ACC_BYTES = 32 * SECTOR;
// Keeps the entry table below the detailed lists: 16 + 5 * 6550 = 32766, just under
// ACC_DETAILED_AT at 32768.
constexpr std::uint32_t ACC_MAX_ENTRIES = 6550;
constexpr std::uint32_t ACC_DETAILED_AT = 16 * SECTOR;
// Keeps the detailed lists inside the block: 32768 + 27 * 1213 = 65519, below 65536.
constexpr std::uint32_t ACC_MAX_DETAILED = 1213;
constexpr std::uint32_t LIST_TABLE_END = 524;  // Index_List and WebLink pointer tables
// First byte after the largest pointer table, 8 channels by 16 playlists: 16 + 2 * 8 * 16 = 272.
constexpr std::uint32_t PLAYLIST_HEAP = 272;

std::uint32_t block_len(Bytes block) { return static_cast<std::uint32_t>(block.size()); }

// The big-endian u16 at `at`, 0 when its bytes leave the block.
std::uint32_t u16_or_zero(Bytes b, std::uint32_t at) {
  // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap and pass.
  // Callers treat the 0 as "no pointer".
  return std::uint64_t{at} + 2 <= b.size() ? detail::be16(b, at) : 0;
}

// The end of a text at `p` that ends after its first zero byte before
// `limit`, or at `limit` without one.
std::uint32_t text_end(Bytes b, std::uint32_t p, std::uint32_t limit) {
  // The zero byte counts as part of the text: with p = 600 and the first zero at 605, the result
  // is 606. For p below `limit` the result is at least p + 1, which text_field needs.
  for (std::uint32_t at = p; at < limit; ++at) {
    if (b[at] == 0) return at + 1;
  }
  return limit;
}

// A text field [p, end) whose value shows its bytes without the last one.
FieldInstance text_field(Bytes b, std::string name, std::string_view type, std::string_view spec, std::uint32_t p,
                         std::uint32_t end) {
  // `end` must be greater than `p`, or the rendered length end - p - 1 would wrap.
  return field(std::move(name), type, spec, p, end - p, render(b, p, end - p - 1));
}

constexpr std::string_view TEXT_TYPES[] = {"Title",      "Performer(s)", "Songwriter(s)",    "Composer(s)",
                                           "Arranger(s)", "Message(s)",  "Extra message(s)", "Copyright"};

// Phonetic types repeat the plain ones 128 higher, so both ranges share one table: 130 uses index
// 1 and gives "130 (Performer(s), phonetic text)".
std::string text_type_value(std::uint8_t t) {
  if (t >= 1 && t <= 8) return fmt::format("{} ({})", t, TEXT_TYPES[t - 1]);
  if (t >= 129 && t <= 136) return fmt::format("{} ({}, phonetic text)", t, TEXT_TYPES[t - 129]);
  return fmt::format("{} (reserved)", t);
}

// Bit 15 has the same meaning in both layouts and decides which one applies: set, the low 15 bits
// are a list pointer; clear, they are an access margin.
constexpr BitSpec DETAILED[] = {{"Detailed", 15, 15, "§3.2.5.4.1.1"}, {"Detailed_List_Ptr", 14, 0, "§3.2.5.4.1.2"}};
constexpr BitSpec MARGIN[] = {{"Detailed", 15, 15, "§3.2.5.4.1.1"}, {"Access_Margin", 14, 0, "§3.2.5.4.1.3"}};

}  // namespace

// Describes two tables with fixed places: 12 bytes of ISRC per track from byte 8, and 4 bytes of
// genre per track from byte 3072. The exact size check comes first, so the offsets below stay
// inside the block for every 8-bit track count.
Described describe_igl(Bytes block, std::uint8_t n_tracks) {
  if (block.size() != IGL_BYTES) return std::unexpected(malformed("ISRC_and_Genre_List block is not two sectors"));
  if (auto parsed = igl::IsrcGenreList::parse(block, n_tracks); !parsed) return std::unexpected(parsed.error());
  const std::uint32_t n = n_tracks;
  std::vector<FieldInstance> fields;
  fields.push_back(signature(block, "ISRC_and_Genre_Signature", "String \"SACD_IGL\"", "§3.2.4.1"));
  struct Part {
    std::string_view name;
    std::uint32_t at;
    std::uint32_t len;
    std::string_view spec;
  };
  constexpr Part ISRC[] = {{"Country_Code", 0, 2, "§3.2.4.2.1"},
                           {"Owner_Code", 2, 3, "§3.2.4.2.2"},
                           {"Recording_Year", 5, 2, "§3.2.4.2.3"},
                           {"Designation_Code", 7, 5, "§3.2.4.2.4"}};
  for (std::uint32_t t = 1; t <= n; ++t) {
    // Tracks count from 1. For track 3, r = 8 + 24 = 32, so its Recording_Year is at 37.
    const std::uint32_t r = 8 + 12 * (t - 1);
    for (const auto& p : ISRC) {
      fields.push_back(field(indexed(p.name, t), "String", p.spec, r + p.at, p.len, render(block, r + p.at, p.len)));
    }
  }
  // Even 255 tracks end at 8 + 3060 = 3068, so this range never runs backwards. The genre table
  // likewise ends by 4092, below 4096.
  fields.push_back(reserved(block, 8 + 12 * n, 3072, "§3.2.4"));
  for (std::uint32_t t = 1; t <= n; ++t) {
    const std::uint32_t g = 3072 + 4 * (t - 1);
    fields.push_back(field(indexed("Genre_Table", t), "Genre_Table", "§1.7.2.2.1", g, 1, render(block, g, 1)));
    fields.push_back(reserved(block, g + 1, g + 2, "§1.7.2.2"));
    fields.push_back(field(indexed("Genre_Index", t), "Uint16", "§1.7.2.2.2", g + 2, 2, be16_text(block, g + 2)));
  }
  fields.push_back(reserved(block, 3072 + 4 * n, IGL_BYTES, "§3.2.4"));
  return tile(block, std::move(fields), IGL_BYTES);
}

// Walks the entries once to emit them and to count those with the detailed flag. That count, and
// not a stored number, decides how many Detailed_List fields follow in the second half of the
// block.
Described describe_access_list(Bytes block) {
  if (block.size() != ACC_BYTES) {
    return std::unexpected(malformed("Access_List block is not 65536 bytes (32 sectors)"));
  }
  if (!starts_with(block, "SACD_ACC")) return std::unexpected(malformed("missing SACD_ACC magic"));
  std::vector<FieldInstance> fields;
  fields.push_back(signature(block, "Access_List_Signature", "String \"SACD_ACC\"", "§3.2.5.1"));
  fields.push_back(field("N_Entries", "Uint16 (1..6550)", "§3.2.5.2", 8, 2, be16_text(block, 8)));
  fields.push_back(field("Main_Step_Size", "Uint8 (10..180, multiple of 10)", "§3.2.5.3", 10, 1,
                         render_by_type(block, 10, 1, "Uint8")));
  fields.push_back(reserved(block, 11, 16, "§3.2.5"));
  // The N_Entries field above shows the stored number as it is; only the walk is capped, so a
  // larger count cannot run into the detailed lists.
  const std::uint32_t entries = std::min<std::uint32_t>(detail::be16(block, 8), ACC_MAX_ENTRIES);
  std::uint32_t detailed = 0;
  for (std::uint32_t j = 0; j < entries; ++j) {
    const std::uint32_t a = 16 + 5 * j;
    const std::uint16_t word = detail::be16(block, a);
    const bool is_detailed = (word & 0x8000u) != 0;
    detailed += is_detailed ? 1 : 0;
    auto flags = field(indexed("Access_Flags", j), "Access_Flags", "§3.2.5.4.1", a, 2, fmt::format("0x{:04X}", word));
    // The same word is split by one of two layouts, chosen by its own top bit. 0x8003 reads as
    // Detailed 1 and Detailed_List_Ptr 3, while 0x0003 has an Access_Margin of 3.
    flags.bits = is_detailed ? bit_rows(word, DETAILED) : bit_rows(word, MARGIN);
    fields.push_back(std::move(flags));
    fields.push_back(
        field(indexed("Entry", j), "Uint24", "§3.2.5.4.2", a + 2, 3, fmt::format("{}", detail::be24(block, a + 2))));
  }
  fields.push_back(reserved(block, 16 + 5 * entries, ACC_DETAILED_AT, "§3.2.5"));
  // Lists are taken in storage order from index 0. The Detailed_List_Ptr values are shown in the
  // entries but not followed here.
  const std::uint32_t lists = std::min(detailed, ACC_MAX_DETAILED);
  for (std::uint32_t i = 0; i < lists; ++i) {
    const std::uint32_t at = ACC_DETAILED_AT + 27 * i;
    fields.push_back(field(indexed("Detailed_List", i), "9 x Time_Code", "§3.2.5.5.1", at, 27, render(block, at, 27)));
  }
  fields.push_back(reserved(block, ACC_DETAILED_AT + 27 * lists, ACC_BYTES, "§3.2.5"));
  return tile(block, std::move(fields), ACC_BYTES);
}

// Follows one pointer per track to a count byte and that many 3-byte time codes. The pointer
// itself is emitted even when it leads nowhere.
Described describe_index_list(Bytes block, std::uint8_t n_tracks) {
  if (!starts_with(block, "SACD_Ind")) return std::unexpected(malformed("missing SACD_Ind magic"));
  if (auto parsed = index_list::IndexList::parse(block, n_tracks); !parsed) return std::unexpected(parsed.error());
  const std::uint32_t len = block_len(block);
  const std::uint32_t n = n_tracks;
  std::vector<FieldInstance> fields;
  fields.push_back(signature(block, "Index_List_Signature", "String \"SACD_Ind\"", "§3.2.7.1"));
  std::uint32_t end = LIST_TABLE_END;
  for (std::uint32_t t = 1; t <= n; ++t) {
    const std::uint32_t q = 8 + 2 * (t - 1);
    fields.push_back(field(indexed("Index_Ptr", t), "Uint16", "§3.2.7.2", q, 2, be16_text(block, q)));
    const std::uint32_t p = u16_or_zero(block, q);
    // Zero means the track has no list. A pointer at or past the block end is skipped because
    // block[p] is read next.
    if (p == 0 || p >= len) continue;
    fields.push_back(field(indexed("N_Stored_Indexes", t), "Uint8 (1..254)", "§3.2.7.3", p, 1,
                           render_by_type(block, p, 1, "Uint8")));
    const std::uint32_t stored = block[p];
    std::uint32_t last = p + 1;
    // Stored indexes are numbered from 2, so `stored` codes run up to stored + 1. With p = 524 and
    // stored = 2, index 2 is at 525, index 3 at 528, and `last` becomes 531.
    for (std::uint32_t k = 2; k <= stored + 1; ++k) {
      const std::uint32_t at = p + 1 + 3 * (k - 2);
      // A time code cut off by the block end is not described, and `last` stays after the final
      // complete one.
      if (std::uint64_t{at} + 3 > len) break;
      fields.push_back(time_code_field(block, at, indexed("Index_Start_TC", t, k), "§3.2.7"));
      last = at + 3;
    }
    // Lists may lie in any order or be shared by tracks, so the maximum is kept and not the latest
    // value.
    end = std::max(end, last);
  }
  if (8 + 2 * n < LIST_TABLE_END) fields.push_back(reserved(block, 8 + 2 * n, LIST_TABLE_END, "§3.2.7"));
  if (end < len) fields.push_back(reserved(block, end, len, "§3.2.7"));
  return tile(block, std::move(fields), len);
}

// Emits the pointer table from the raw block, but takes the items and their positions from the
// parsed result. Sizes are then rebuilt from the text lengths, so they must follow the same
// padding rule as the stored items.
Described describe_track_text(Bytes block, std::uint8_t n_channels, std::uint8_t n_tracks,
                              std::span<const text::CharSet> charsets) {
  // The parser wants one set per channel; a channel without one reads as
  // ISO 8859-1, single-byte like every set but the double-byte ones.
  std::vector<text::CharSet> sets(charsets.begin(), charsets.begin() + std::min<std::size_t>(charsets.size(), n_channels));
  // Extra sets were cut above and absent ones are filled in here, so `sets[c]` below has an
  // element for each channel.
  sets.resize(n_channels, text::CharSet::Iso8859_1);
  auto parsed = track_text::TrackText::parse(block, n_channels, n_tracks, sets);
  if (!parsed) return std::unexpected(parsed.error());
  const std::uint32_t len = block_len(block);
  const std::uint32_t c_count = n_channels;
  const std::uint32_t n = n_tracks;
  // The area up to byte 4096 is treated as table space; 8 channels of 255 tracks end at 8 + 4080 =
  // 4088. A shorter block lowers the limit to its own length.
  const std::uint32_t table_room = std::min<std::uint32_t>(len, 4096);
  std::vector<FieldInstance> fields;
  fields.push_back(signature(block, "Track_Text_Signature", "String \"SACDTTxt\"", "§3.2.6.1"));
  if (c_count != 0 && n != 0) {
    for (std::uint32_t c = 1; c <= c_count; ++c) {
      for (std::uint32_t t = 1; t <= n; ++t) {
        // The table runs through all tracks of one channel before the next. With n = 10, channel 2
        // track 3 is at 8 + 2 * (10 + 2) = 32.
        const std::uint32_t q = 8 + 2 * ((c - 1) * n + (t - 1));
        if (std::uint64_t{q} + 2 > len) continue;
        fields.push_back(
            field(indexed("Track_Text_Item_Ptr", c, t), "Uint16", "§3.2.6.2", q, 2, be16_text(block, q)));
      }
    }
  }
  if (8 + 2 * c_count * n < table_room) fields.push_back(reserved(block, 8 + 2 * c_count * n, table_room, "§3.2.6"));
  std::uint32_t end = table_room;
  for (std::uint32_t c = 0; c < parsed->entries.size(); ++c) {
    const std::uint32_t width = sets[c].is_double_byte() ? 2 : 1;
    const auto& channel = parsed->entries[c];
    for (std::uint32_t t = 0; t < channel.size(); ++t) {
      if (!channel[t]) continue;
      const auto p64 = channel[t]->position;
      // The count byte and three reserved bytes must fit before they are described.
      if (p64 + 4 > len) continue;
      const auto p = static_cast<std::uint32_t>(p64);
      fields.push_back(field(indexed("N_Items", c + 1, t + 1), "Uint8 (1..10)", "§3.2.6.3", p, 1,
                             render_by_type(block, p, 1, "Uint8")));
      fields.push_back(field("Reserved", "Uint8 = 0", "§3.2.6.3", p + 1, 3, render(block, p + 1, 3)));
      std::uint32_t at = p + 4;
      std::uint32_t k = 0;
      for (const auto& item : channel[t]->entry.fields) {
        ++k;
        const auto x = static_cast<std::uint32_t>(item.text.size());
        // An item is two leading bytes, the text, and a terminator of one character, rounded up to
        // a multiple of 4. With width 1, x = 5 takes exactly 8 bytes, while x = 6 needs 9 and
        // takes 12, leaving 3 bytes of Padding2.
        const std::uint32_t size = (x + width + 2 + 3) / 4 * 4;
        // Items follow one another directly, so once one does not fit, the later ones have no
        // usable position either.
        if (std::uint64_t{at} + size > len) break;
        const std::string tag = fmt::format("[{}][{}][{}]", c + 1, t + 1, k);
        fields.push_back(field("Text_Type" + tag, "Text_Type", "§1.7.2.10.1", at, 1, text_type_value(item.field_type)));
        fields.push_back(field("Padding1", "Char = $20", "§1.7.2.10.2", at + 1, 1,
                               render_by_type(block, at + 1, 1, "Char = $20")));
        // The field covers the terminator, but the shown value stops before it.
        fields.push_back(field("Sp_String" + tag, "Special_String", "§1.7.2.10.3", at + 2, x + width,
                               render(block, at + 2, x)));
        if (size > x + width + 2) {
          const std::uint32_t pad = at + 2 + x + width;
          fields.push_back(field("Padding2", "Uint8 = 0", "§1.7.2.10.4", pad, size - x - width - 2,
                                 render_by_type(block, pad, size - x - width - 2, "Uint8 = 0")));
        }
        at += size;
      }
      end = std::max(end, at);
    }
  }
  if (end < len) fields.push_back(reserved(block, end, len, "§3.2.6"));
  return tile(block, std::move(fields), len);
}

// Works in three stages: the pointer table, the names it leads to within the first sector, and the
// 512-byte playlists that start at the second sector. Names are gathered first and emitted later
// in the order of their position.
Described describe_playlists(Bytes block, std::uint8_t n_channels) {
  if (!starts_with(block, "SACDPLAY")) return std::unexpected(malformed("missing SACDPLAY magic"));
  const std::uint32_t len = block_len(block);
  std::vector<FieldInstance> fields;
  fields.push_back(signature(block, "Set_Of_PlayLists_Signature", "String \"SACDPLAY\"", "§3.2.10.1"));
  fields.push_back(field("N_PlayLists", "Uint8 (1..16)", "§3.2.10.2", 8, 1, render_by_type(block, 8, 1, "Uint8")));
  fields.push_back(reserved(block, 9, 16, "§3.2.10"));
  const std::uint32_t lists = block.size() > 8 ? block[8] : 0;
  // Both caps together keep the pointer table from passing PLAYLIST_HEAP. The uncapped count is
  // still shown in N_PlayLists.
  const std::uint32_t k = std::min<std::uint32_t>(lists, 16);
  const std::uint32_t c8 = std::min<std::uint32_t>(n_channels, 8);
  struct Name {
    std::uint32_t at;
    std::uint32_t c;
    std::uint32_t p;
  };
  std::vector<Name> names;
  for (std::uint32_t c = 1; c <= c8; ++c) {
    for (std::uint32_t p = 1; p <= k; ++p) {
      // The row length is the number of playlists present, not 16. With k = 3, channel 2 playlist
      // 1 is at 16 + 2 * 3 = 22.
      const std::uint32_t q = 16 + 2 * ((c - 1) * k + (p - 1));
      fields.push_back(field(indexed("PlayList_Name_Ptr", c, p), "Uint16", "§3.2.10.3", q, 2, be16_text(block, q)));
      const std::uint32_t v = u16_or_zero(block, q);
      // Only pointers into the heap part of the first sector are followed, which also guarantees
      // text_end a start below `heap_end`.
      if (v >= PLAYLIST_HEAP && v < SECTOR && v < len) names.push_back({v, c, p});
    }
  }
  const std::uint32_t table_end = 16 + 2 * c8 * k;
  if (table_end < PLAYLIST_HEAP) fields.push_back(reserved(block, table_end, PLAYLIST_HEAP, "§3.2.10"));
  // A stable sort keeps names that share a position in channel and then playlist order.
  std::stable_sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.at < b.at; });
  std::uint32_t end = PLAYLIST_HEAP;
  const std::uint32_t heap_end = std::min(len, SECTOR);
  for (const auto& name : names) {
    const std::uint32_t stop = text_end(block, name.at, heap_end);
    fields.push_back(text_field(block, indexed("PlayList_Name", name.c, name.p), "Special_String", "§3.2.10.4",
                                name.at, stop));
    end = std::max(end, stop);
  }
  if (end < SECTOR) fields.push_back(reserved(block, end, SECTOR, "§3.2.10"));
  if (lists != 0) {
    // Only playlists that fit whole are described: the third covers 3072 to 3584 and needs a block
    // of at least 3584 bytes.
    for (std::uint32_t j = 1; j <= k && SECTOR + 512 * j <= len; ++j) {
      const std::uint32_t at = SECTOR + 512 * (j - 1);
      fields.push_back(field(indexed("PlayList", j), "PlayList", "§3.2.10.5", at, 512, render(block, at, 512)));
    }
  }
  if (SECTOR + 512 * k < len) fields.push_back(reserved(block, SECTOR + 512 * k, len, "§3.2.10"));
  return tile(block, std::move(fields), len);
}

// Follows one pointer per track to a zero-terminated link. No record parser runs here, so the
// magic and the pointer range test are the only checks on the content.
Described describe_weblink_list(Bytes block, std::uint8_t n_tracks) {
  if (!starts_with(block, "SACD_WLL")) return std::unexpected(malformed("missing SACD_WLL magic"));
  const std::uint32_t len = block_len(block);
  const std::uint32_t n = n_tracks;
  std::vector<FieldInstance> fields;
  fields.push_back(signature(block, "Track_WebLink_List_Signature", "String \"SACD_WLL\"", "§3.2.8.1"));
  std::uint32_t end = LIST_TABLE_END;
  for (std::uint32_t t = 1; t <= n; ++t) {
    const std::uint32_t q = 8 + 2 * (t - 1);
    fields.push_back(field(indexed("Track_WL_Start_Ptr", t), "Uint16", "§3.2.8.2", q, 2, be16_text(block, q)));
    const std::uint32_t p = u16_or_zero(block, q);
    if (p == 0 || p >= len) continue;
    // A link ends after its zero byte, after 128 bytes, or at the block end, whichever comes
    // first. Without the cap, an unterminated link would take in everything up to the next zero.
    const std::uint32_t stop = text_end(block, p, std::min(len, p + 128));
    fields.push_back(text_field(block, indexed("Track_WebLink", t), "WebLink_String", "§3.2.8.3", p, stop));
    end = std::max(end, stop);
  }
  if (8 + 2 * n <= LIST_TABLE_END - 1) fields.push_back(reserved(block, 8 + 2 * n, LIST_TABLE_END, "§3.2.8"));
  if (end < len) fields.push_back(reserved(block, end, len, "§3.2.8"));
  return tile(block, std::move(fields), len);
}

}  // namespace sacd_core::sector_desc
