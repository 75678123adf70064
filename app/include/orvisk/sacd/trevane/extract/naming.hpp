#pragma once
// Output names of an extraction: the values of the sixteen name-mask
// variables taken from the disc's text, and the final path of each track
// file and of an area's Edited Master. The command line, the desktop program
// and the extraction preview all name files through these, so a preview and
// an extraction agree.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/sacd/trevane/extract/tag_data.hpp"
#include "sacd_desktop/names.hpp"

namespace orvisk::sacd::trevane::extract {

using ::sacd_desktop::names::MaskValues;

// The user's masks; an empty (or white-space) mask means the built-in one.
struct NameMasks {
  std::string track_file;
  std::string edit_master;
};

struct AreaNaming {
  std::filesystem::path folder;
  NameMasks masks;
  AlbumExtractInfo album;
  ExtractTags tags;
  std::vector<OptText> titles;  // entry n - 1 for track n
  std::string area_name;        // "Stereo" or "Multichannel"
  std::string format_name;      // "DSF", "DFF-DSD", "DFF-DST", "Edit Master DSD", "Edit Master DST"
  std::uint64_t track_count = 0;
  std::uint64_t track_offset = 0;  // added to every shown track number and to the shown total
  std::uint8_t format = 0;         // 0 (DSF) names ".dsf" files, every other format ".dff"

  // Track n (from 1 within the area).
  std::filesystem::path track_path(std::uint64_t n) const;
  std::filesystem::path edit_master_path() const;
};

// The album variables; `tags` is an area's tag set or the album's own.
MaskValues album_mask_values(const AlbumExtractInfo& album, const ExtractTags& tags);

MaskValues track_mask_values(const AlbumExtractInfo& album, const ExtractTags& tags, std::uint64_t n,
                             std::uint64_t track_count, std::uint64_t track_offset, const OptText& title,
                             std::string_view area_name, std::string_view format_name);

// The album variables, the area and the format; the per-track ones absent.
MaskValues edit_master_mask_values(const AlbumExtractInfo& album, const ExtractTags& tags,
                                   std::string_view area_name, std::string_view format_name);

// The mask rendered as a track file's name (fallback "NN - Track") with "."
// and `extension` appended; `number` and `total` are the shown numbers.
std::string track_filename_masked(std::string_view mask, const MaskValues& values, std::uint64_t number,
                                  std::uint64_t total, std::string_view extension);

}  // namespace orvisk::sacd::trevane::extract
