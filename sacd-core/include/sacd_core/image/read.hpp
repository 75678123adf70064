#pragma once
// Image import: lays a whole SACD image out as an ordered list of regions that
// covers every byte exactly once, and returns the editable disc. Whatever is
// not understood stays an opaque region (a kind, an offset and a length in the
// source file) that is copied through unchanged when the disc is written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/records/master_text.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/records/track_text.hpp"
#include "sacd_core/records/trl1.hpp"
#include "sacd_core/records/trl2.hpp"

namespace sacd_core::read {

// What an untyped region holds.
enum class OpaqueKind : std::uint8_t {
  PreMaster,        // LSN 0-509, where the bridge file systems live
  MasterToc,        // a Master TOC copy (LSN 510, 520, 530)
  MasterText,       // a Master Text sector (LSN 511-518, 521-528, 531-538)
  SacdMan,          // a Manufacturer sector (LSN 519, 529, 539); never parsed
  MasterTocMirror,  // LSN 540-543
  AreaToc,          // the first sector of a table-of-contents block
  Trl1,             // track list 1
  Trl2,             // track list 2
  Igl,              // ISRC and genre list
  Acc,              // access list; always stays opaque
  TrackText,        // track text
  AreaTocList,      // a list located through a list pointer
  AreaTocPad,       // the unrecognised rest of a block, and gaps around the blocks
  Audio,            // an area's track area
  Tail,             // everything after the last TOC-2 block
  Whole,            // a file that is not an SACD image
};

// The label shown for an untyped region of that kind ("area TOC padding").
std::string_view label(OpaqueKind kind);

// A stretch left in the source file; its bytes are read from there when needed.
struct OpaqueRegion {
  OpaqueKind kind = OpaqueKind::Whole;
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  bool operator==(const OpaqueRegion&) const = default;
};

// An untyped stretch whose bytes are held in memory (made by the authoring
// operations when an untyped stretch gets new content; never by the importer).
struct BytesRegion {
  OpaqueKind kind = OpaqueKind::PreMaster;
  std::vector<std::uint8_t> bytes;
  bool operator==(const BytesRegion&) const = default;
};

// The file systems at the end of an image after they moved: `fs_bytes` are
// written first, then `pad_len` bytes copied from the source image at
// `pad_src_offset`.
struct StreamedTail {
  std::vector<std::uint8_t> fs_bytes;
  std::uint64_t pad_src_offset = 0;
  std::uint64_t pad_len = 0;
  bool operator==(const StreamedTail&) const = default;
};

// The copy a Master Text region belongs to.
enum class MasterTextCopy : std::uint8_t { Primary, Mirror1, Mirror2 };

// A typed Master Text sector with the copy it belongs to.
struct MasterTextRegion {
  MasterTextCopy copy = MasterTextCopy::Primary;
  master_text::MasterText content;
  bool operator==(const MasterTextRegion&) const = default;
};

// One stretch of an image: an opaque stretch of the source file, one of the
// seven typed records, bytes held in memory, or the streamed file-system
// tail. Callers look alternatives up by type.
struct Region {
  using Value = std::variant<OpaqueRegion, master_toc::MasterToc, MasterTextRegion, area_toc::AreaToc, trl1::Trl1,
                             trl2::Trl2, igl::IsrcGenreList, track_text::TrackText, BytesRegion, StreamedTail>;
  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  Region(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: alternatives convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  Region(const Region&);
  Region(Region&&) noexcept;
  Region& operator=(const Region&);
  Region& operator=(Region&&) noexcept;
  ~Region();

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  // The opaque region of that kind, or nothing.
  const OpaqueRegion* opaque(OpaqueKind kind) const;

  // The short label of the region: the kind's label for Opaque and Bytes,
  // "<label> (typed)" for a typed record, "tail" for StreamedTail.
  std::string_view kind_label() const;
  std::uint64_t byte_len() const;

  bool operator==(const Region&) const;
};

struct DiscArea {
  std::vector<Region> toc_1;       // the TOC-1 block, Area TOC first, up to the audio
  OpaqueRegion audio;              // the track area
  std::vector<Region> post_audio;  // between the audio and TOC-2
  std::vector<Region> toc_2;       // the TOC-2 block, Area TOC first
  bool operator==(const DiscArea&) const = default;
};

struct Disc {
  std::filesystem::path source_iso;
  std::vector<Region> master;      // byte 0 up to the first TOC-1 block
  std::vector<DiscArea> areas;     // in disc order
  std::optional<Region> tail;      // after the last TOC-2 block
  bool operator==(const Disc&) const = default;

  // Whether this is the disc of a file that is not an SACD image: one opaque
  // Whole region, no areas, no tail.
  bool is_not_an_image() const;

  // The primary Master Text of text channel `c` (sector 511 + c), when the
  // parsed Master TOC declares that channel, c is at most 7 and the sector
  // parsed as a Master Text of the first copy; nothing otherwise.
  const master_text::MasterText* master_text(std::uint8_t c) const;
};

// The head region that starts exactly at byte `offset`, found by adding up the
// lengths of the regions before it; nothing when the regions end first or one
// of them runs across the offset.
const Region* head_region_at(const std::vector<Region>& head, std::uint64_t offset);

// Imports the image at `path`. Errors only for a path that cannot be looked
// at or opened (Io) or names a directory (Localized PathIsADirectory); any
// content, however broken, gives a Disc. `observer`, when given, sees every
// read the import makes.
std::expected<Disc, error::SacdError> import_iso(const std::filesystem::path& path,
                                                 file::ReadObserver observer = {});

// The image at `path` as it would read with `overlay` laid over its bytes and
// its length cut or grown to `length`: what a write of those sectors would
// leave, judged before anything is written. Errors as for `import_iso`.
std::expected<Disc, error::SacdError> import_iso_overlaid(const std::filesystem::path& path,
                                                          std::shared_ptr<const file::SectorOverlay> overlay,
                                                          std::uint64_t length);

// ---- inner steps, exposed for the tests and the layout code ----

// One 2048-byte sector, or nothing when it cannot be read whole.
std::optional<std::vector<std::uint8_t>> read_sector(file::ReadFile& file, std::uint64_t lsn);

// `count` consecutive sectors, or nothing as soon as one of them fails.
std::optional<std::vector<std::uint8_t>> read_block(file::ReadFile& file, std::uint64_t lsn, std::uint64_t count);

// Where an Area TOC places the records of its block, in sectors from the
// block's start (0: no such pointer).
struct TocPlaces {
  std::uint64_t text_span_end = 0;    // where a track text ends
  std::uint64_t track_text_ptr = 0;   // Track_Text_Ptr
  std::uint64_t access_list_ptr = 0;  // Access_List_Ptr
};

// The regions of one table-of-contents block from `start` up to `end`
// (sectors): the Area TOC, then the records found by signature, then a pad.
// A record whose signature is broken does not end the walk when `places`
// says what lies there: Track_List_1 at 1, Track_List_2 at 2, the ISRC and
// genre list at 3 and 4, the Track_Text at its pointer (each then an opaque
// region of its kind that will not parse), and the 32 sectors at the
// Access_List pointer (an untyped list: no Access_List is there).
std::vector<Region> walk_toc_block(file::ReadFile& file, std::uint64_t start, std::uint64_t end,
                                   const TocPlaces& places);

// Cuts the lists found through list pointers (block-relative sector offsets,
// ascending, distinct) out of the pad that ends `block`; each list runs to the
// next pointer, the last one to `toc_start` + `area_toc_length`.
void split_trailing_lists(std::vector<Region>& block, std::uint64_t toc_start,
                          std::span<const std::uint64_t> pointers, std::uint64_t area_toc_length);

}  // namespace sacd_core::read
