#pragma once
// What SACD structure starts at an LSN: the sector is read, recognised by
// its 8-byte signature, completed with the further sectors of a structure
// that spans several, and handed to its describer with what the disc tells
// about its area (track and text channel counts, character sets). What
// cannot be described comes back as one line of the document's language.
//
// The layout of the disc is compiled once into a `DocLayout` that every
// call of a document shares.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "sacd_core/doc/doc_text.hpp"
#include "sacd_core/doc/field.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::disc_doc::describe {

// The largest LSN whose byte offset (LSN x 2048) fits in 64 bits.
inline constexpr std::uint64_t MAX_LSN = (std::uint64_t{1} << 53) - 1;

// One region of the compiled layout with its place in sectors.
struct PlacedRegion {
  const read::Region* region = nullptr;
  std::uint64_t start = 0;  // LSN, the sum of the earlier regions' whole sectors
  std::uint64_t count = 0;  // whole sectors of the region
};

// The disc's layout and the Master TOC facts every description needs.
class DocLayout {
 public:
  explicit DocLayout(const read::Disc& disc);
  DocLayout(const DocLayout&) = delete;
  DocLayout& operator=(const DocLayout&) = delete;

  const std::vector<PlacedRegion>& regions() const { return regions_; }
  // The Master TOC at LSN 510, when it is a typed record.
  const master_toc::MasterToc* master_toc() const { return master_toc_; }
  // N_Text_Channels of the Master TOC; 1 without one.
  std::uint8_t master_channels() const;
  // The character set of Master_Text copy `index`, when the Master TOC
  // gives that channel a code of 1 to 7.
  std::optional<sacd_core::text::CharSet> master_charset(std::uint8_t index) const;
  // The last typed Area TOC that starts at or before `lsn`.
  const area_toc::AreaToc* governing_area_toc(std::uint64_t lsn) const;
  // The Frame_Format that governs the audio sector at `lsn`: that of the
  // last Area TOC before the audio region holding it.
  std::optional<std::uint8_t> audio_frame_format_at(std::uint64_t lsn) const;
  // The sector count of the first region that starts at `lsn`.
  std::optional<std::uint64_t> region_sectors_at(std::uint64_t lsn) const;
  // (first, last) LSN of every audio region of at least one sector.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> audio_spans() const;

 private:
  layout::DiscImage image_;
  std::vector<PlacedRegion> regions_;
  const master_toc::MasterToc* master_toc_ = nullptr;
};

struct DescribedBlock {
  sector_desc::TiledFields tiled;
  std::string name;
  std::uint64_t sectors = 0;
};

// The structure at `lsn` described, or the document's failure line.
// `master_text_index` is the channel a Master_Text copy belongs to.
std::expected<DescribedBlock, std::string> describe_block_at(file::ReadFile& image, const DocLayout& layout,
                                                             std::uint64_t lsn, std::uint8_t master_text_index,
                                                             const disc_doc::text::DocText& text);

// The 2048 bytes of sector `lsn`; an LSN past MAX_LSN, a failed read or a
// file that ends inside the sector fails.
std::expected<std::vector<std::uint8_t>, error::SacdError> read_sector_at(file::ReadFile& image, std::uint64_t lsn);

}  // namespace sacd_core::disc_doc::describe
