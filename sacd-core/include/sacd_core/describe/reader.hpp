#pragma once
// The quick read-only summary of an SACD image, taken straight from its
// sectors without building the editable disc: album texts and track titles of
// the first text channel, one record per audio area, whether the stored
// copies agree. It reads a bounded number of sectors (never audio) and works
// around damage, listing each one it met.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/describe/disc_model.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/records/master_text.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::reader {

struct Parsed {
  disc_model::ParsedDisc disc;
  std::vector<disc_model::ReaderIssue> issues;  // in the order met
};

// Summarises the image open in `file`, whose size the caller took from the
// file's metadata. Fails only when LSN 510 or 511 cannot be read (Truncated or
// Io), LSN 510 is not a Master TOC (NotSacd), or no area could be read
// (Localized NoReadableArea). Moves the file position; never writes.
std::expected<Parsed, error::SacdError> parse(file::ReadFile& file, std::uint64_t iso_size);

// Opens the image at `path` for reading (a regular file only, never blocking:
// file::ReadFile::open and its refusals) and summarises it with `parse`,
// taking the size from the open file.
std::expected<Parsed, error::SacdError> read_iso(const std::filesystem::path& path);

// The sector at LSN x 2048: Truncated when the file ends first, Io for a
// failed seek or any other read failure.
std::expected<std::vector<std::uint8_t>, error::SacdError> read_sector(file::ReadFile& file, std::uint64_t lsn);

// The text of slot `a`, or of slot `b` when `a` is absent or shows empty.
// Set-7 texts are shown with their escape switches applied.
std::string read_master_text(const master_text::MasterText& text, text::CharSet cs, master_text::MasterField a,
                             master_text::MasterField b);

// (Track_Text_Ptr, sectors up to the next later list or the block end) of a
// TOC-1 Area TOC sector; the span is 0 when the block ends before the pointer.
std::pair<std::uint16_t, std::uint16_t> track_text_span(std::span<const std::uint8_t> area_toc_sector);

// The Title item of the track entry at `pos` of a Track Text `block` of `len`
// bytes, decoded in the set of Character_Set_Code `code`; empty when there is
// none or the entry is damaged.
std::string parse_track_entry_in(std::span<const std::uint8_t> block, std::size_t len, std::size_t pos,
                                 std::uint8_t code);

// The area's titles cut to, or padded with empty titles to, its track count.
std::vector<std::string> padded_titles(const disc_model::AreaInfo& area);

}  // namespace sacd_core::reader
