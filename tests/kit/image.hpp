#pragma once
// Synthetic SACD images for tests, benchmarks and the demo. Everything is laid
// down byte by byte from the format's own offsets; nothing here uses the
// library under test, so a round trip through the library proves something.
//
// Use: fill a DiscSpec, call build() for an image in memory or write() for a
// file (large images are written sparse), and read the Layout to learn where
// each structure went. patch() breaks any field afterwards.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kit {

inline constexpr std::uint64_t kSector = 2048;

using Bytes = std::vector<std::uint8_t>;

// Bytes of an ASCII/Latin-1 or already-encoded text.
Bytes bytes_of(std::string_view s);

struct TimeCode {
  std::uint8_t minutes = 0, seconds = 0, frames = 0;
};

// One entry of a Text_Channels table: two language bytes and the
// Character_Set_Code as stored (1 ISO 646, 2 ISO 8859-1, 3 Shift JIS,
// 4 KS C 5601, 5 GB 2312, 6 Big5, 7 ISO 8859-1 with escapes).
struct TextChannel {
  std::string language = "en";
  std::uint8_t charset_code = 2;
};

// A Text_Channels table. `count` overrides the count byte (it may say more
// than the entries given, up to anything); by default it is entries.size().
struct TextChannels {
  std::vector<TextChannel> entries{TextChannel{}};
  std::optional<std::uint8_t> count;
};

// Whether a Character_Set_Code uses two-byte terminators.
bool is_double_byte(std::uint8_t charset_code);

// The disc-level texts of one text channel: one already-encoded string per
// Master Text slot (AlbumTitle, AlbumArtist, ..., DiscCopyrightPhonetic);
// empty strings are absent.
using MasterStrings = std::array<std::string, 16>;

struct MasterSpec {
  std::array<std::uint8_t, 2> version{1, 20};
  std::uint16_t album_set_size = 1;
  std::uint16_t album_sequence_number = 1;
  std::string album_catalog_number;  // padded with spaces to 16 bytes; empty gives 16 zero bytes
  std::array<std::uint8_t, 16> album_genre{};
  std::uint8_t disc_flags = 0;
  std::string disc_catalog_number;
  std::array<std::uint8_t, 16> disc_genre{};
  std::uint16_t year = 2024;
  std::uint8_t month = 5;
  std::uint8_t day = 17;
  TextChannels channels;
  std::string weblink;
  // Per declared text channel (index = channel); missing channels get no text.
  std::vector<MasterStrings> texts;
  // Bytes written into the three Manufacturer sectors after "SACD_Man".
  std::string manufacturer = "orvisk test kit";
  // Disc_Info_2's EKB1_Area_Address (448 on a version 2.00 disc, else 0).
  std::uint32_t ekb1_start = 0;
  // A Rev TOC stand-in at LSN 540 ("SACDRTOC" and a few bytes), as a
  // version 2.00 disc carries there; otherwise LSN 540 stays zero.
  bool rev_toc = false;
  // A DTCP SRM List at LSN 400 ("SACDSRM0" and a few bytes); otherwise the
  // DTCP Area stays zero.
  bool dtcp_srm_list = false;
  // Disc_Info_2's EKB2 area address and Rev Area (0: none declared); the
  // sectors themselves stay as the rest of the spec leaves them.
  std::uint32_t ekb2_start = 0;
  std::uint32_t rev_area_start = 0, rev_area_end = 0;
  // Disc_Info_2's Extension: E_TOC_Address and E_TOC_Length (0: no
  // Extension), E_Data_Start and E_Data_End.
  std::uint32_t e_toc_start = 0;
  std::uint16_t e_toc_sectors = 0;
  std::uint32_t e_data_start = 0, e_data_end = 0;
};

// One text item of a track: its Text_Type (1..8, 0x81..0x88) and its
// already-encoded text.
struct TrackItem {
  std::uint8_t text_type = 1;
  std::string text;
};

struct TrackSpec {
  std::uint32_t sectors = 8;               // audio sectors of the track
  TimeCode duration{0, 30, 0};             // Track_Time_Length
  // Frames between the previous track's end (the area's start for the
  // first track) and this track's Track_Start_Time_Code.
  std::uint32_t pause_frames = 0;
  std::uint8_t track_mode = 0;
  std::uint8_t track_flags = 0;
  std::string isrc;                        // 12 characters, or empty for 12 zero bytes
  std::uint8_t genre_table = 0;
  std::uint16_t genre_index = 0;
  // Per area text channel: the items of this track in that channel.
  std::vector<std::vector<TrackItem>> text;
  // Index marks (start time codes); non-empty gives the track an Index_List entry.
  std::vector<TimeCode> indexes;
  // A WebLink_String (without its NUL; may be empty); set on any track, it
  // gives the area a Track_WebLink_List with this track's pointer.
  std::optional<std::string> weblink;
};

// The records that follow the Area TOC sector inside a TOC block.
enum class BlockItem : std::uint8_t { Trl1, Trl2, Igl, Acc, TrackText };

// Lists found only through a list pointer, laid down after the records.
enum class PointerList : std::uint8_t { Index, WebLink, TrackList3, PlayLists };

struct ExtraList {
  PointerList which = PointerList::WebLink;
  std::uint16_t sectors = 1;
};

struct AreaLayout;

// How the Access_List's addresses are laid: at the sectors where the frames
// start, with the margins they call for (the format's way; an area without
// known frame starts gets an even spread), or spread evenly over the audio
// sectors whatever the frames - a seek table that points to wrong places.
enum class AccessEntries : std::uint8_t { FrameStarts, Even };

struct AreaSpec {
  std::array<std::uint8_t, 2> version{1, 20};
  std::uint8_t channel_count = 2;          // 2 for two-channel; 5 or 6 for multichannel
  std::uint8_t area_config = 0;            // Loudspeaker_Config in bits 4..0
  std::uint32_t max_byte_rate = 716800;    // what a plain DSD area of 14-sector groups declares
  std::uint8_t fs_code = 4;
  std::uint8_t area_flags = 2;             // Frame_Format in bits 3..0
  std::optional<std::uint8_t> max_available_channels;  // default: channel_count
  std::uint8_t area_mute_flags = 0;
  std::uint8_t area_copy_management = 0;
  std::uint8_t track_offset = 0;
  std::uint8_t first_bonus_track_number = 0;
  TextChannels channels;
  // Area_Text per channel: description, copyright and their phonetic forms
  // (already encoded); empty strings are absent.
  std::vector<std::array<std::string, 4>> area_text;
  std::vector<TrackSpec> tracks{TrackSpec{}};
  std::vector<BlockItem> order{BlockItem::Trl1, BlockItem::Trl2, BlockItem::Igl, BlockItem::TrackText};
  std::uint8_t track_text_sectors = 1;     // 1..32
  // The Access_List (with BlockItem::Acc): its Main_Step_Size, from which the
  // entry count follows the play time, and the entries marked Detailed (each
  // gets a 27-byte record in order, the first with Detailed_List_Ptr 0).
  std::uint8_t access_step = 10;
  std::vector<std::uint16_t> access_detailed;
  AccessEntries access_entries = AccessEntries::FrameStarts;
  // Where each frame of the audio starts, in sectors from the area's first
  // audio sector (put_audio fills it from where it laid the frames).
  std::vector<std::uint32_t> frame_starts;
  // Where the first Track_Text item goes (the format puts it at 4096, which
  // needs at least 3 sectors); 0 puts it right after the pointer table.
  std::uint32_t track_text_heap = 0;
  std::vector<ExtraList> extra_lists;      // an Index list is added by itself when a track has indexes
  // Zero sectors left unaccounted before the lists found through a pointer
  // (a gap inside the block; Area_TOC_Length counts it).
  std::uint32_t list_gap_sectors = 0;
  std::uint32_t pad_sectors = 0;           // zero sectors after the last list (beyond Area_TOC_Length)
  // The TOC-2 block's own pad when it differs from TOC-1's (default: pad_sectors).
  std::optional<std::uint32_t> toc2_pad_sectors;
  std::optional<std::uint16_t> toc_length; // Area_TOC_Length override (default: block without its pad)
  std::uint32_t post_audio_sectors = 0;    // gap between the audio and TOC-2
  bool fill_audio = true;                  // write the recognisable audio pattern
  // The area's two TOC-B copies as Disc_Info_2 declares them (0 sectors:
  // no TOC-B); only declared, nothing is laid down there.
  std::uint32_t toc_b1 = 0, toc_b2 = 0;
  std::uint16_t toc_b_sectors = 0;
  // Audio content of its own (for example coded audio) instead of the
  // pattern: given the area's layout, the bytes from its first audio sector
  // on (at most audio_sectors whole sectors; the rest stays zero).
  std::function<Bytes(const AreaLayout&)> audio;
};

struct DiscSpec {
  MasterSpec master;
  std::optional<AreaSpec> stereo = AreaSpec{};
  std::optional<AreaSpec> multichannel;
  std::uint32_t first_toc1 = 544;          // LSN of the first area's TOC-1
  std::uint32_t gap_between_areas = 0;     // zero sectors between the first TOC-2 block and the next TOC-1
  bool multichannel_first = false;         // lay the multichannel area down before the two-channel one
  std::uint64_t tail_sectors = 0;          // non-zero sectors after the last TOC-2 block
  std::uint64_t zero_tail_sectors = 0;     // zero sectors after those
  // Bytes laid over the image last, for extensions (file systems, odd data).
  struct Chunk {
    std::uint64_t offset = 0;
    Bytes bytes;
  };
  std::vector<Chunk> overlays;
};

// Where one TOC block's members went, in sectors from the block's start
// (0 = absent).
struct BlockLayout {
  std::uint32_t trl1 = 0, trl2 = 0, igl = 0, acc = 0, track_text = 0;
  std::uint32_t track_text_sectors = 0;
  struct List {
    PointerList which;
    std::uint32_t offset;
    std::uint32_t sectors;
  };
  std::vector<List> lists;
  std::uint32_t pad_offset = 0;            // first pad sector (equals `sectors` when no pad)
  std::uint32_t sectors = 0;               // whole block, pad included
  std::uint16_t toc_length = 0;            // Area_TOC_Length as written
};

struct AreaLayout {
  bool multichannel = false;
  std::uint32_t toc1 = 0, toc2 = 0;
  std::uint32_t audio_start = 0;           // Track_Area_Start_Address
  std::uint32_t audio_end = 0;             // Track_Area_End_Address (audio_start - 1 when empty)
  std::uint32_t audio_sectors = 0;
  std::uint32_t post_audio_sectors = 0;
  std::vector<std::uint32_t> track_starts;
  BlockLayout block;                       // TOC-1; TOC-2 is the same but for its pad
  std::uint32_t toc2_sectors = 0;          // whole TOC-2 block, its own pad included
  std::uint32_t toc_b1 = 0, toc_b2 = 0;    // TOC-B copies as declared (AreaSpec)
  std::uint16_t toc_b_sectors = 0;
};

struct Layout {
  std::vector<AreaLayout> areas;           // in disc order
  std::uint64_t tail_lsn = 0;              // first sector after the last TOC-2 block
  std::uint64_t total_sectors = 0;
  // What the Master TOC declares besides the areas (MasterSpec).
  std::array<std::uint8_t, 2> version{};
  std::uint32_t ekb1_start = 0, ekb2_start = 0, rev_area_start = 0;
  std::uint32_t e_toc_start = 0;
  std::uint16_t e_toc_sectors = 0;
  std::uint32_t e_data_start = 0, e_data_end = 0;
  std::uint64_t file_size() const { return total_sectors * kSector; }
  // The area laid down for the two-channel (false) or multichannel (true) spec.
  const AreaLayout& area(bool multichannel) const;
};

struct Image {
  Bytes bytes;
  Layout layout;
};

// Where everything goes, and the bytes to put there (sorted by offset; later
// chunks overwrite earlier ones). Audio chunks are included only for areas
// that fill their audio.
struct Plan {
  Layout layout;
  std::vector<DiscSpec::Chunk> chunks;
};

// Throws std::invalid_argument for a spec that cannot be laid down (a text
// that does not fit its block, too many tracks, ...).
Plan plan(const DiscSpec& spec);
Image build(const DiscSpec& spec);
// Writes the image to `path` (replacing it); unwritten sectors stay holes.
Layout write(const DiscSpec& spec, const std::filesystem::path& path);

// Sets the Spec_Version of the Master TOC and of every area; 2.00 and later
// also get EKB1 at LSN 448 and the Rev TOC at LSN 540, earlier versions
// neither.
void set_version(DiscSpec& spec, std::uint8_t major, std::uint8_t minor);

// The two-area sample disc of the demo: three titled tracks (the first two
// of them in the multichannel area), two text channels, ISRCs, genres, two
// index marks inside the second track and a tail.
DiscSpec sample_disc();

// The sample disc as the standard wants it, so every check passes: real
// audio in both areas (plain DSD stereo, DST-framed 5 channels), the track
// texts behind the 4096-byte pointer zone and the index mark inside the track.
// Its tracks are a second or two long; the demo and the clean verify rows use it.
DiscSpec conformant_disc();

// Writes image bytes to `path` (replacing it).
void save(const Bytes& image, const std::filesystem::path& path);

// Byte patches for breaking fields.
void patch(Bytes& image, std::uint64_t offset, std::span<const std::uint8_t> bytes);
void patch(Bytes& image, std::uint64_t offset, std::string_view bytes);
void patch_file(const std::filesystem::path& path, std::uint64_t offset, std::span<const std::uint8_t> bytes);
void patch_file(const std::filesystem::path& path, std::uint64_t offset, std::string_view bytes);
Bytes be16(std::uint16_t v);
Bytes be32(std::uint32_t v);

// The audio pattern byte at `offset` of audio sector `lsn`: recognisable and
// never an SACD signature.
std::uint8_t audio_byte(std::uint64_t lsn, std::size_t offset);

}  // namespace kit
