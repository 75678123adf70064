/*
 * Works out which files an extraction would write and refuses the run beforehand if one of them
 * cannot be placed. Command words become formats and levels, and track selections are parsed for
 * each area. request_for combines an area, its tags and the options into one request, and
 * planned_files derives the paths from that. extract_preflight checks folders and paths on this
 * basis and returns the first refusal as text.
 */
#include "orvisk/sacd/trevane/extract/plan.hpp"

#include "orvisk/extract_preview.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/path_text.hpp"
#include "orvisk/sacd/trevane/extract/track_selection.hpp"
#include "orvisk/sacd/trevane/names.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/records/area_toc.hpp"
#include "sacd_desktop/paths.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::sacd::trevane::extract {
namespace {

namespace fs = std::filesystem;

// The sentence for a path `length_verdict` refuses; nothing when it is fine.
std::optional<std::string> plan_too_long(const fs::path& p) {
  const auto verdict = ::sacd_desktop::paths::length_verdict(p);
  if (std::holds_alternative<::sacd_desktop::paths::Fine>(verdict)) return std::nullopt;
  return ::orvisk::sacd::trevane::names::too_long_message(p, verdict);
}

// The nearest of the folder and its ancestors that exists, when it is not a
// folder (or cannot be looked at).
std::optional<fs::path> plan_blocking_file(const fs::path& folder) {
  // Climbs towards the root until something exists. For a folder "a/b/c" where "a/b" is a regular
  // file, the lookup of "c" fails, the loop steps up and "a/b" is returned.
  for (fs::path p = folder;; p = p.parent_path()) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    if (fs::exists(st)) {
      if (fs::is_directory(st)) return std::nullopt;
      return p;
    }
    // A missing entry, or one below a non-folder, means the search goes on upwards. Other errors,
    // such as denied access, stop it at this path.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return p;
    // The root has no relative part, and a relative path shrinks to an empty one, so the loop ends
    // in both cases.
    if (!p.has_relative_path() || p.parent_path() == p) return std::nullopt;
  }
}

}  // namespace

// Words must match exactly, including case; an unknown one gives nothing and leaves the message to
// the caller.
std::optional<ExtractFormat> format_of_word(std::string_view word) {
  if (word == "dsf") return ExtractFormat::Dsf;
  if (word == "dsdiff") return ExtractFormat::DffDsd;
  if (word == "dsdiff-dst") return ExtractFormat::DffDst;
  if (word == "edit-master") return ExtractFormat::EditMaster;
  if (word == "edit-master-dst") return ExtractFormat::EditMasterDst;
  return std::nullopt;
}

// Since "max" is level 0, callers must test whether a value is present and not whether it is
// non-zero.
std::optional<std::uint8_t> level_of_word(std::string_view word) {
  if (word == "max") return 0;
  if (word == "high") return 1;
  if (word == "fast") return 2;
  if (word == "turbo") return 3;
  return std::nullopt;
}

// The image name without its last extension, so "Album.iso" gives "Album". A path without a file
// name, or a stem that is not valid UTF-8, gives "disc".
std::string fallback_name(const fs::path& image) {
  if (!image.has_filename()) return "disc";
  const std::string stem = image.stem().string();
  if (stem.empty() || !::sacd_desktop::unicode::is_valid_utf8(stem)) return "disc";
  return stem;
}

std::string album_folder_name_masked(std::string_view mask, const AlbumExtractInfo& album, std::string_view fallback) {
  return verify_report::album_folder_name(std::nullopt, mask, album, fallback);
}

// Returns one entry per area in the order given. An empty entry means that no selection was made
// and the whole area is taken, while the first area that fails to parse fails the call.
std::expected<std::vector<std::optional<std::vector<std::uint32_t>>>, std::string> parse_track_selection_for_areas(
    const std::optional<std::string>& tracks, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& areas) {
  std::vector<std::optional<std::vector<std::uint32_t>>> out;
  for (const auto& [offset, count] : areas) {
    if (!tracks) {
      out.emplace_back(std::nullopt);
      continue;
    }
    // The same text is parsed anew for each area, against that area's own offset and track count.
    auto parsed = parse_track_selection(*tracks, offset, count);
    if (!parsed) return std::unexpected(parsed.error());
    out.emplace_back(std::move(*parsed));
  }
  return out;
}

AreaExtractRequest request_for(const PlannedArea& area, const ::sacd_core::read::Disc& disc,
                               const ::sacd_core::describe::DiscDescription* desc, const AlbumExtractInfo& album,
                               const PlanOptions& options) {
  // The checked access throws for an index outside the disc, whereas an area without a table of
  // contents passes through with a track count of 0.
  const auto* toc = area_toc_of(disc.areas.at(area.index));
  AreaExtractData data = area_extract_data(desc, area.index, album, toc != nullptr ? toc->track_count : 0);
  AreaExtractRequest r;
  r.area_index = area.index;
  r.format = options.format;
  r.selection = area.selection;
  r.folder = area.folder;
  r.chosen_folder = area.chosen_folder;
  // Titles and tags are moved out of the local data, while the album is copied because the other
  // areas need it too.
  r.titles = std::move(data.titles);
  r.album = album;
  r.tags = std::move(data.tags);
  r.masks = options.masks;
  r.overwrite = options.overwrite;
  r.level = options.level;
  r.keep_pause = options.keep_pause;
  return r;
}

// Pairs each file with its number on the disc. The paths come from the same kind of request that
// request_for builds for an extraction, so changes to naming there show up here as well.
std::vector<std::pair<std::uint64_t, fs::path>> planned_files(const PlannedArea& area,
                                                              const ::sacd_core::read::Disc& disc,
                                                              const ::sacd_core::describe::DiscDescription* desc,
                                                              const AlbumExtractInfo& album, const PlanOptions& options) {
  const auto* toc = area_toc_of(disc.areas.at(area.index));
  if (toc == nullptr) return {};
  const AreaNaming naming = naming_of(request_for(area, disc, desc, album, options), *toc);
  std::vector<std::pair<std::uint64_t, fs::path>> files;
  if (!is_per_track(options.format)) {
    // An edit master is one file for the whole area, so a track selection does not affect it.
    files.emplace_back(1, naming.edit_master_path());
  } else if (area.selection) {
    // The number gets the offset added here, but track_path takes the plain one because it adds
    // the offset itself. With an offset of 12, track 3 is listed as 15.
    for (std::uint32_t n : *area.selection) files.emplace_back(toc->track_offset + std::uint64_t{n}, naming.track_path(n));
  } else {
    for (std::uint32_t n = 1; n <= toc->track_count; ++n) {
      files.emplace_back(toc->track_offset + std::uint64_t{n}, naming.track_path(n));
    }
  }
  return files;
}

// Returns nothing when the run may go ahead. It writes nothing itself, and since a file can still
// appear afterwards, finalize has to guard the name again when it renames.
std::optional<std::string> extract_preflight(const std::vector<PlannedArea>& areas, const ::sacd_core::read::Disc& disc,
                                             const ::sacd_core::describe::DiscDescription* desc,
                                             const AlbumExtractInfo& album, const PlanOptions& options) {
  using i18n::t_args;
  std::vector<std::pair<std::uint64_t, fs::path>> every_file;
  for (const PlannedArea& area : areas) {
    // This must come first, because the unchecked access below and planned_files both rely on a
    // valid index.
    if (area.index >= disc.areas.size()) {
      return t_args("extract.no_area_with_index", {{"index", std::to_string(area.index)}});
    }
    if (area_toc_of(disc.areas[area.index]) == nullptr) {
      return t_args("extract.area_not_typed", {{"err", "required AreaToc (TOC-1) region is missing from the disc model"}});
    }
    if (auto text = plan_too_long(area.folder)) return text;
    // A file standing where the folder or one of its parents should be would keep the folder from
    // being created.
    if (auto file = plan_blocking_file(area.folder)) {
      return t_args("scan.not_a_folder", {{"dir", ::orvisk::path_text(*file)}});
    }
    const auto files = planned_files(area, disc, desc, album, options);
    for (const auto& [n, p] : files) {
      const auto there = ::sacd_core::io::occupant(p);
      if (there == ::sacd_core::io::Occupant::Nothing) continue;
      const std::string path = ::orvisk::path_text(p);
      // Without leave to overwrite, anything found at the path is a refusal, whatever its kind.
      if (!options.overwrite) return t_args("extract.file_already_exists", {{"path", path}});
      // A finished file takes its name by a rename, which would replace a
      // device node or a pipe as readily as an old track file.
      if (there != ::sacd_core::io::Occupant::RegularFile) {
        return t_args("extract.file_not_replaceable", {{"path", path}});
      }
    }
    for (const auto& [n, p] : files) {
      if (auto text = plan_too_long(p)) return text;
    }
    // Collected over all areas, since two areas with the same folder and mask could produce the
    // same path.
    every_file.insert(every_file.end(), files.begin(), files.end());
  }
  // Two files of the run, of one area or of two, must not land on one name.
  if (auto dup = refuse_duplicate_paths(every_file); !dup) return dup.error();
  return std::nullopt;
}

}  // namespace orvisk::sacd::trevane::extract
