/*
 * Turns the block at a given sector number of a disc image into named field rows. DocLayout lists
 * the disc's regions with their start sectors, and its lookups tell which Area TOC governs a
 * sector, how long a region is and whether a sector holds audio. describe_block_at reads one
 * sector, picks a describer by the first 8 bytes, reads on when the block spans several sectors,
 * and then runs the describer over the whole block. A sector without a known signature is
 * described as audio if the layout places it in an audio region, and otherwise gives an error. The
 * Area TOC describer is the one defined here.
 */
#include "sacd_core/doc/describe_block.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "doc/desc_rows.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/doc/audio_desc.hpp"
#include "sacd_core/doc/list_desc.hpp"
#include "sacd_core/doc/toc_desc.hpp"

namespace sacd_core::disc_doc::describe {

namespace {

using sector_desc::FieldInstance;
using sector_desc::FieldSpec;
using sector_desc::TiledFields;

constexpr std::uint64_t SECTOR = geometry::SECTOR_SIZE;

// A character set from a Text_Channels record: the code at byte 10 + 4i when
// it is 1 to 7.
std::optional<sacd_core::text::CharSet> channel_code(const std::vector<std::uint8_t>& record, std::uint32_t i) {
  // Channel 0 has its code at byte 10, channel 1 at byte 14. The length test comes first, so a
  // short record gives nullopt instead of a read past its end.
  const std::size_t at = 10 + 4 * std::size_t{i};
  if (at >= record.size() || record[at] < 1 || record[at] > 7) return std::nullopt;
  return sacd_core::text::CharSet::from_disc_code(record[at]);
}

// The rows run from byte 0 to 143 without gap or overlap, and the text pointers at AREA_TEXT_AT
// carry on from there. A changed offset or length has to keep the neighbours joined up.
constexpr FieldSpec AREA_TOC[] = {
    {"Area_TOC_Signature", "String \"TWOCHTOC\"/\"MULCHTOC\"", "§3.2.1.1.1", 0, 8},
    {"Spec_Version", "Spec_Version", "§3.2.1.1.2", 8, 2},
    {"Area_TOC_Length", "Uint16 (5..)", "§3.2.1.1.3", 10, 2},
    {"Reserved", "Uint8 = 0", "§3.2.1.1", 12, 4},
    {"Max_Byte_Rate", "Uint32", "§3.2.1.2.1", 16, 4},
    {"FS_Code", "FS_Code", "§3.2.1.2.2", 20, 1},
    {"Area_Flags", "Area_Flags", "§3.2.1.2.3", 21, 1},
    {"Reserved", "Uint8 = 0", "§3.2.1.2", 22, 10},
    {"N_Channels", "Uint8 (2, 5, 6)", "§3.2.1.2.4", 32, 1},
    {"Area_Config", "Area_Config", "§3.2.1.2.5", 33, 1},
    {"Max_Available_Channels", "Uint8 (0..6)", "§3.2.1.2.6", 34, 1},
    {"Area_Mute_Flags", "Uint8", "§3.2.1.2.7", 35, 1},
    {"Reserved", "Uint8 = 0", "§3.2.1.2", 36, 12},
    {"Area_Copy_Management", "Area_Copy_Management", "§3.2.1.2.8", 48, 1},
    {"Reserved", "Uint8 = 0", "§3.2.1.2", 49, 15},
    {"Total_Area_Play_Time", "Time_Code", "§3.2.1.2.9", 64, 3},
    {"Reserved", "Uint8 = 0", "§3.2.1.2", 67, 1},
    {"Track_Offset", "Uint8 (0..255)", "§3.2.1.2.10", 68, 1},
    {"N_Tracks", "Uint8 (1..255)", "§3.2.1.2.11", 69, 1},
    {"First_Bonus_Track_Number", "Uint8", "§3.2.1.2.12", 70, 1},
    {"Reserved", "Uint8 = 0", "§3.2.1.2", 71, 1},
    {"Track_Area_Start_Address", "Uint32", "§3.2.1.2.13", 72, 4},
    {"Track_Area_End_Address", "Uint32", "§3.2.1.2.14", 76, 4},
    {"Text_Channels", "Text_Channels", "§3.2.1.2.15", 80, 40},
    {"Reserved", "Uint8 = 0", "§3.2.1.2", 120, 8},
    {"Track_Text_Ptr", "Uint16 (0, 5, 37)", "§3.2.1.3.1", 128, 2},
    {"Index_List_Ptr", "Uint16", "§3.2.1.3.2", 130, 2},
    {"Access_List_Ptr", "Uint16 (0 or 5)", "§3.2.1.3.3", 132, 2},
    {"Track_WebLink_List_Ptr", "Uint16", "§3.2.1.3.4", 134, 2},
    {"Track_List_3_Ptr", "Uint16 (0 in TOC-A)", "§3.2.1.3.5", 136, 2},
    {"Set_Of_PlayLists_Ptr", "Uint16 (0 in TOC-A)", "§3.2.1.3.6", 138, 2},
    {"Reserved", "Uint8 = 0", "§3.2.1.3", 140, 4},
};

// Pairs a pointer field with the text it leads to, each with its own section number.
struct AreaTextItem {
  std::string_view pointer;
  std::string_view pointer_spec;
  std::string_view text;
  std::string_view text_spec;
};

// The order is the order of the pointers on disc: describe_area_toc uses the index to work out
// each pointer's offset.
constexpr AreaTextItem AREA_TEXT_ITEMS[] = {
    {"Area_Description_Ptr", "§3.2.1.4.1", "Area_Description", "§3.2.1.4.5"},
    {"Area_Copyright_Ptr", "§3.2.1.4.2", "Area_Copyright", "§3.2.1.4.6"},
    {"Area_Description_Phonetic_Ptr", "§3.2.1.4.3", "Area_Description_Phonetic", "§3.2.1.4.7"},
    {"Area_Copyright_Phonetic_Ptr", "§3.2.1.4.4", "Area_Copyright_Phonetic", "§3.2.1.4.8"},
};

// Eight channels of four 2-byte pointers take 64 bytes, so the pointer table ends at 144 + 64 =
// 208, where the text heap starts.
constexpr std::uint32_t AREA_TEXT_AT = 144;
constexpr std::uint32_t AREA_TEXT_HEAP = 208;

// Builds the rows in three passes: the fixed fields, the text pointers of each channel, then the
// texts they lead to. Bytes are indexed without a length check, so the caller must pass a full
// sector.
TiledFields describe_area_toc(sector_desc::Bytes sector) {
  std::vector<FieldInstance> fields;
  for (std::size_t i = 0; i < std::size(AREA_TOC); ++i) {
    auto f = sector_desc::instance_from(sector, AREA_TOC[i]);
    if (i > 0 && AREA_TOC[i].length == 1) f.bits = sector_desc::bits_for(AREA_TOC[i].name, sector[AREA_TOC[i].offset]);
    fields.push_back(std::move(f));
  }
  struct Noted {
    std::uint32_t at;
    const AreaTextItem* item;
  };
  std::vector<Noted> texts;
  const std::uint32_t channels = sector[80];
  // The count comes straight from the disc, and the table has room for 8 channels; a larger value
  // would read pointers out of the heap.
  for (std::uint32_t c = 1; c <= std::min<std::uint32_t>(channels, 8); ++c) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      const auto& item = AREA_TEXT_ITEMS[k];
      // Channel 2's Area_Copyright_Ptr (c = 2, k = 1) is at 144 + 8 + 2 = 154.
      const std::uint32_t at = AREA_TEXT_AT + 8 * (c - 1) + 2 * k;
      const std::uint32_t p = detail::be16(sector, at);
      fields.push_back(sector_desc::field(sector_desc::rows::indexed(item.pointer, c), "Uint16", item.pointer_spec, at,
                                          2, fmt::format("{}", p)));
      // A pointer outside the heap, 0 included, keeps its own row but gets no text row. This also
      // keeps the scan below inside the sector.
      if (p >= AREA_TEXT_HEAP && p < SECTOR) texts.push_back({p, &item});
    }
  }
  // The unused pointer slots form one reserved row: 2 channels leave bytes 160 to 207. With 8
  // channels nothing is left, and with more the unsigned subtraction would wrap.
  if (channels <= 7) {
    const std::uint32_t from = AREA_TEXT_AT + 8 * channels;
    fields.push_back(sector_desc::field("Reserved", "Uint8 = 0", "§3.2.1.4", from, AREA_TEXT_HEAP - from,
                                        sector_desc::render_by_type(sector, from, AREA_TEXT_HEAP - from, "Uint8 = 0")));
  }
  // Puts the texts in heap order; those sharing an address stay in pointer order.
  std::stable_sort(texts.begin(), texts.end(), [](const Noted& a, const Noted& b) { return a.at < b.at; });
  for (const auto& t : texts) {
    std::uint32_t end = t.at;
    while (end < SECTOR && sector[end] != 0) ++end;
    if (end < SECTOR) ++end;  // the terminator belongs to the text
    // At least 1, even for an empty text, whose terminator alone is counted, so len - 1 below
    // can't wrap. A two-letter text at 300 ends at 303 and has len 3, of which 2 bytes are
    // rendered.
    const std::uint32_t len = end - t.at;
    fields.push_back(sector_desc::field(std::string(t.item->text), "Special_String", t.item->text_spec, t.at, len,
                                        sector_desc::render(sector, t.at, len - 1)));
  }
  auto tiled = sector_desc::tile(sector, std::move(fields), SECTOR);
  // Unused room of the Area_Text heap is neither unparsed nor reserved.
  for (auto& f : tiled.fields) {
    // Gaps before the heap stay unclaimed. Those inside it are renamed and their length is taken
    // off the unclaimed total, so the total keeps agreeing with the rows.
    if (f.name != sector_desc::UNCLAIMED || f.offset < AREA_TEXT_HEAP) continue;
    f.name = "Area_Text unused";
    f.type_text = "Uint8 = 0";
    f.spec = "§3.2.1.4";
    tiled.unclaimed_bytes -= f.length;
  }
  return tiled;
}

// How many sectors a list spans: its region's length when a region starts at
// `lsn`, else `fallback`; at least 1, at most `most`.
std::uint64_t list_sectors(const DocLayout& layout, std::uint64_t lsn, std::uint64_t fallback, std::uint64_t most) {
  const std::uint64_t s = layout.region_sectors_at(lsn).value_or(fallback);
  // The bounds limit how much describe_block_at allocates and reads: a 40-sector region with a
  // limit of 32 gives 32, and an empty region gives 1.
  return std::clamp<std::uint64_t>(s, 1, most);
}

}  // namespace

// The entries of regions_ point into image_.regions, so that vector must not be resized or
// replaced afterwards. The start sectors are matched to the regions by index, and lengths are
// counted in whole sectors.
DocLayout::DocLayout(const read::Disc& disc) : image_(layout::compile_layout(disc)) {
  const auto starts = layout::region_lsns(image_.regions);
  regions_.reserve(image_.regions.size());
  for (std::size_t i = 0; i < image_.regions.size(); ++i) {
    regions_.push_back({&image_.regions[i], starts[i], image_.regions[i].byte_len() / SECTOR});
  }
  master_toc_ = ::sacd_core::describe::find_master_toc(disc.master);
}

// Without a Master TOC one channel is assumed; a Master TOC with an empty channel record counts as
// none.
std::uint8_t DocLayout::master_channels() const {
  if (master_toc_ == nullptr) return 1;
  return master_toc_->text_channels.empty() ? 0 : master_toc_->text_channels[0];
}

// Gives nullopt without a Master TOC, although master_channels reports 1 then, and also for an
// index past the channel count or a code outside 1 to 7.
std::optional<sacd_core::text::CharSet> DocLayout::master_charset(std::uint8_t index) const {
  if (master_toc_ == nullptr || index >= master_channels()) return std::nullopt;
  return channel_code(master_toc_->text_channels, index);
}

// Finds the last Area TOC that starts at or before lsn, or null if there is none. Stopping at the
// first later region relies on regions_ being in ascending start order. With Area TOCs at 600 and
// 9000, sector 8999 belongs to the first.
const area_toc::AreaToc* DocLayout::governing_area_toc(std::uint64_t lsn) const {
  const area_toc::AreaToc* found = nullptr;
  for (const auto& r : regions_) {
    if (r.start > lsn) break;
    if (const auto* toc = r.region->get_if<area_toc::AreaToc>()) found = toc;
  }
  return found;
}

std::optional<std::uint8_t> DocLayout::audio_frame_format_at(std::uint64_t lsn) const {
  std::optional<std::uint8_t> format;
  for (const auto& r : regions_) {
    // Remembers the format of the latest Area TOC passed, so an audio region takes it from the one
    // listed before it. Only the low four bits count: flags of 0x12 give 2. An audio region with
    // no Area TOC before it yields nullopt.
    if (const auto* toc = r.region->get_if<area_toc::AreaToc>()) format = toc->area_flags & 0x0F;
    // The start test must precede the subtraction, which would wrap for a sector before the
    // region.
    if (r.region->opaque(read::OpaqueKind::Audio) != nullptr && r.start <= lsn && lsn - r.start < r.count) {
      return format;
    }
  }
  return std::nullopt;
}

// Matches a region's first sector only; a sector further inside gives nullopt, and list_sectors
// then uses its fallback.
std::optional<std::uint64_t> DocLayout::region_sectors_at(std::uint64_t lsn) const {
  for (const auto& r : regions_) {
    if (r.start == lsn) return r.count;
  }
  return std::nullopt;
}

// Both ends are inclusive: 100 sectors from 600 give 600 to 699. Empty regions are left out
// because their end would fall before their start.
std::vector<std::pair<std::uint64_t, std::uint64_t>> DocLayout::audio_spans() const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& r : regions_) {
    if (r.region->opaque(read::OpaqueKind::Audio) != nullptr && r.count > 0) {
      out.emplace_back(r.start, r.start + r.count - 1);
    }
  }
  return out;
}

// On success the file position is left just behind the sector, and describe_block_at continues
// reading from there. The range test comes before lsn is multiplied into a byte offset.
std::expected<std::vector<std::uint8_t>, error::SacdError> read_sector_at(file::ReadFile& image, std::uint64_t lsn) {
  if (lsn > MAX_LSN) return std::unexpected(error::SacdError::malformed("out of range"));
  std::vector<std::uint8_t> sector(SECTOR);
  if (auto sought = image.seek_checked(lsn * SECTOR); !sought) return std::unexpected(sought.error());
  if (auto got = image.read_exact_checked(sector); !got) return std::unexpected(got.error());
  return sector;
}

std::expected<DescribedBlock, std::string> describe_block_at(file::ReadFile& image, const DocLayout& layout,
                                                             std::uint64_t lsn, std::uint8_t master_text_index,
                                                             const disc_doc::text::DocText& text) {
  if (lsn > MAX_LSN) return std::unexpected(text.cannot_read(lsn, "out of range"));
  auto first = read_sector_at(image, lsn);
  if (!first) return std::unexpected(text.cannot_read(lsn, first.error().display()));
  const std::vector<std::uint8_t>& sector = *first;

  const area_toc::AreaToc* area = layout.governing_area_toc(lsn);
  // Before the first Area TOC there is nothing to take counts from, so the list describers get 0
  // tracks and 0 channels.
  const std::uint8_t n_tracks = area != nullptr ? area->track_count : 0;
  const std::uint8_t n_channels = area != nullptr && !area->text_channels.empty() ? area->text_channels[0] : 0;
  std::vector<sacd_core::text::CharSet> charsets;
  for (std::uint32_t j = 0; j < n_channels; ++j) {
    // An unusable code falls back to ISO 8859-1 instead of being skipped, so entry j still belongs
    // to channel j.
    charsets.push_back(channel_code(area->text_channels, j).value_or(sacd_core::text::CharSet::Iso8859_1));
  }

  const std::string_view sig(reinterpret_cast<const char*>(sector.data()), 8);
  using Result = sector_desc::Described;
  // What the signature decides: the title shown, the number of sectors to read, and the short name
  // used in error messages.
  struct Kind {
    std::string name;
    std::uint64_t sectors = 1;
    std::string_view failure;
  };
  Kind kind;
  // The describer of the block, run over the whole block once it is read.
  std::function<Result(sector_desc::Bytes)> run;
  if (sig == "SACDMTOC") {
    return DescribedBlock{sector_desc::describe_master_toc(sector), "Master_TOC_0", 1};
  } else if (sig == "TWOCHTOC" || sig == "MULCHTOC") {
    return DescribedBlock{describe_area_toc(sector),
                          sig == "TWOCHTOC" ? "Area_TOC_0 (stereo)" : "Area_TOC_0 (multichannel)", 1};
  } else if (sig == "SACDText") {
    const std::uint8_t n = layout.master_channels();
    kind = {fmt::format("Master_Text[{}] of {} text channel(s)", master_text_index, n), 1, "Master_Text"};
    // n is captured by value because it is local to this branch, while run is called after the
    // branch has ended. The objects captured by reference last until the function returns.
    run = [&, n](sector_desc::Bytes b) {
      return sector_desc::describe_master_text(b, n, master_text_index, layout.master_charset(master_text_index));
    };
  } else if (sig == "SACD_Man") {
    kind = {"Manuf_Info", 1, "Manuf_Info"};
    run = [](sector_desc::Bytes b) { return sector_desc::describe_manuf_info(b); };
  } else if (sig == "SACDTRL1") {
    kind = {fmt::format("Track_List_1, {} track(s)", n_tracks), 1, "Track_List_1"};
    run = [&](sector_desc::Bytes b) { return sector_desc::describe_trl1(b, n_tracks); };
  } else if (sig == "SACDTRL2") {
    kind = {fmt::format("Track_List_2, {} track(s)", n_tracks), 1, "Track_List_2"};
    run = [&](sector_desc::Bytes b) { return sector_desc::describe_trl2(b, n_tracks); };
  } else if (sig == "SACDTRL3") {
    kind = {fmt::format("Track_List_3 (8 sectors), {} track(s)", n_tracks), 8, "Track_List_3"};
    run = [&](sector_desc::Bytes b) { return sector_desc::describe_track_list_3(b, n_tracks, n_channels); };
  } else if (sig == "SACD_IGL") {
    kind = {fmt::format("ISRC_and_Genre_List (2 sectors), {} track(s)", n_tracks), 2, "ISRC_and_Genre_List"};
    run = [&](sector_desc::Bytes b) { return sector_desc::describe_igl(b, n_tracks); };
  } else if (sig == "SACD_ACC") {
    kind = {"Access_List (32 sectors)", 32, "Access_List"};
    run = [](sector_desc::Bytes b) { return sector_desc::describe_access_list(b); };
  } else if (sig == "SACDTTxt") {
    // The length comes from the layout where a region starts here; otherwise 3 sectors are
    // assumed, and 32 is the most that is read.
    const std::uint64_t s = list_sectors(layout, lsn, 3, 32);
    kind = {fmt::format("Track_Text ({} sectors), {} channel(s), {} track(s)", s, n_channels, n_tracks), s,
            "Track_Text"};
    run = [&](sector_desc::Bytes b) {
      return sector_desc::describe_track_text(b, n_channels, n_tracks, charsets);
    };
  } else if (sig == "SACD_Ind") {
    const std::uint64_t s = list_sectors(layout, lsn, 1, 10);
    kind = {fmt::format("Index_List ({} sectors), {} track(s)", s, n_tracks), s, "Index_List"};
    run = [&](sector_desc::Bytes b) { return sector_desc::describe_index_list(b, n_tracks); };
  } else if (sig == "SACD_WLL") {
    const std::uint64_t s = list_sectors(layout, lsn, 1, 4);
    kind = {fmt::format("Track_WebLink_List ({} sectors), {} track(s)", s, n_tracks), s, "Track_WebLink_List"};
    run = [&](sector_desc::Bytes b) { return sector_desc::describe_weblink_list(b, n_tracks); };
  } else if (sig == "SACDPLAY") {
    const std::uint64_t s = list_sectors(layout, lsn, 5, 5);
    kind = {fmt::format("Set_Of_PlayLists ({} sectors)", s), s, "Set_Of_PlayLists"};
    run = [&](sector_desc::Bytes b) { return sector_desc::describe_playlists(b, n_channels); };
  } else {
    // No signature matched. Audio sectors are recognised by their place in the layout, which also
    // supplies the frame format needed to parse them.
    const auto format = layout.audio_frame_format_at(lsn);
    if (!format) return std::unexpected(text.no_signature(lsn));
    auto audio = sector_desc::describe_audio_sector(sector, *format);
    if (!audio) return std::unexpected(text.not_audio_sector(lsn, audio.error().display()));
    return DescribedBlock{std::move(*audio), fmt::format("Audio Sector, Frame_Format = {}", *format), 1};
  }

  std::vector<std::uint8_t> block;
  // Views the single sector unless a longer block is assembled below. Both buffers are declared
  // outside the branch, so the view stays valid while run uses it.
  sector_desc::Bytes bytes = sector;
  if (kind.sectors > 1) {
    block.assign(kind.sectors * SECTOR, 0);
    std::copy(sector.begin(), sector.end(), block.begin());
    // Reads on from the position read_sector_at left, so nothing may move the file position in
    // between. For the 8 sectors of Track_List_3, the first 2048 bytes are copied and the other
    // 14336 are read.
    const std::span<std::uint8_t> rest(block.data() + SECTOR, block.size() - SECTOR);
    if (auto got = image.read_exact_checked(rest); !got) {
      return std::unexpected(text.rest_unreadable(lsn, kind.failure, kind.sectors, got.error().display()));
    }
    bytes = block;
  }
  // Each branch that gets this far has set run; the others have already returned.
  auto described = run(bytes);
  if (!described) return std::unexpected(text.did_not_parse(lsn, kind.failure, described.error().display()));
  return DescribedBlock{std::move(*described), std::move(kind.name), kind.sectors};
}

}  // namespace sacd_core::disc_doc::describe
