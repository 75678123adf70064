#pragma once
// What an extraction of one area in one format would be called, worked out
// without reading any audio or creating anything: the album folder, the
// area's subfolder, the first output file and its full path. The names come
// from the same naming pieces the extraction uses, so a preview and a later
// extraction agree. The command line's dry run and the desktop program's
// preview both show it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvisk/sacd/trevane/extract/area.hpp"
#include "sacd_core/records/area_toc.hpp"

namespace sacd_core::read {
struct Disc;
}

namespace orvisk::verify_report {

struct ExtractPreview {
  std::string folder;    // album folder "/" area subfolder
  std::string file;      // the file name with its extension
  std::string fullPath;  // output folder, album folder, subfolder and file
  std::string tooLong;   // empty, or why the full path cannot be created
  bool operator==(const ExtractPreview&) const = default;
};

// Whether the area word ("stereo", "mch"; any other word takes every area)
// picks an area with this table.
bool area_word_picks(std::string_view word, const ::sacd_core::area_toc::AreaToc& toc);

// The area subfolder: variant " [" format label "]".
std::string area_subfolder(const ::sacd_core::area_toc::AreaToc& toc, sacd::trevane::extract::ExtractFormat format);

// The album folder name: a given name that is not blank, sanitised; else the
// folder mask (the built-in one when blank) with the album values, or the
// sanitised fallback when that renders no letter or digit.
std::string album_folder_name(const std::optional<std::string>& given, std::string_view folder_mask,
                              const sacd::trevane::extract::AlbumExtractInfo& album, std::string_view fallback);

struct PreviewRequest {
  std::filesystem::path output;
  std::string area_word;
  sacd::trevane::extract::ExtractFormat format = sacd::trevane::extract::ExtractFormat::Dsf;
  std::string folder_mask, file_mask, em_mask;
  std::string fallback;                      // the image's stem, or "disc"
  std::optional<std::uint64_t> track;        // position within the area, from 1
  std::optional<std::string> album_name;     // an explicit album folder name
};

// Nothing when no area of the disc answers the area word.
std::optional<ExtractPreview> extract_preview_picked(const ::sacd_core::read::Disc& disc, const PreviewRequest& request);

}  // namespace orvisk::verify_report
