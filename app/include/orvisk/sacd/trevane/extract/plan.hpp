#pragma once
// Planning an extraction before anything is written: which areas, which
// tracks of each, which folders and files, and the first reason the run
// would fail on disk (a path too long, a file in the way, a file already
// there). The command line and the desktop program plan with these same
// pieces, so both refuse alike and name their files alike.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvisk/sacd/trevane/extract/area.hpp"

namespace sacd_core::describe {
struct DiscDescription;
}

namespace orvisk::sacd::trevane::extract {

// The format of its word ("dsf", "dsdiff", "dsdiff-dst", "edit-master",
// "edit-master-dst") and the DST level of a compression word ("max" 0,
// "high" 1, "fast" 2, "turbo" 3); nothing for any other word.
std::optional<ExtractFormat> format_of_word(std::string_view word);
std::optional<std::uint8_t> level_of_word(std::string_view word);

// The name an album folder falls back to: the image's file stem, or "disc"
// when it has none or it is not valid UTF-8.
std::string fallback_name(const std::filesystem::path& image);

// The album folder mask (the built-in one when blank) rendered with the
// album values, or the sanitised fallback when that names nothing.
std::string album_folder_name_masked(std::string_view mask, const AlbumExtractInfo& album, std::string_view fallback);

// One selection per area ((track offset, track count) each): none gives
// every track everywhere; otherwise the text is read against each area in
// turn and the first refusal ends the whole call.
std::expected<std::vector<std::optional<std::vector<std::uint32_t>>>, std::string> parse_track_selection_for_areas(
    const std::optional<std::string>& tracks, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& areas);

// One area the run extracts.
struct PlannedArea {
  std::filesystem::path folder;  // the area's output folder
  std::size_t index = 0;         // the area's index in the disc
  std::optional<std::vector<std::uint32_t>> selection;  // none: every track
  // The folder the person chose, which `folder` lies in (see
  // AreaExtractRequest::chosen_folder).
  std::filesystem::path chosen_folder;
};

// What every planned area shares.
struct PlanOptions {
  ExtractFormat format = ExtractFormat::Dsf;
  NameMasks masks;
  bool overwrite = false;
  std::uint8_t level = 0;
  bool keep_pause = false;
};

// The extractor's request for one planned area.
AreaExtractRequest request_for(const PlannedArea& area, const ::sacd_core::read::Disc& disc,
                               const ::sacd_core::describe::DiscDescription* desc, const AlbumExtractInfo& album,
                               const PlanOptions& options);

// The files one planned area writes, each with its disc-wide track number
// (1 for an Edited Master), in the order they are written.
std::vector<std::pair<std::uint64_t, std::filesystem::path>> planned_files(
    const PlannedArea& area, const ::sacd_core::read::Disc& disc, const ::sacd_core::describe::DiscDescription* desc,
    const AlbumExtractInfo& album, const PlanOptions& options);

// The first refusal the planned run would meet on disk, area by area, before
// anything is created; nothing when it can run.
std::optional<std::string> extract_preflight(const std::vector<PlannedArea>& areas, const ::sacd_core::read::Disc& disc,
                                             const ::sacd_core::describe::DiscDescription* desc,
                                             const AlbumExtractInfo& album, const PlanOptions& options);

}  // namespace orvisk::sacd::trevane::extract
