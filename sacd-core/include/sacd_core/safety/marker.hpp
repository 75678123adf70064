#pragma once
// The unfinished-write marker: a small JSON file beside an image saying that
// a write of it has begun and is not yet proven, and naming the backup folder
// that can put it back. While one may concern an image, no new write starts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/base/error.hpp"

namespace sacd_core::marker {

using error::SacdError;

inline constexpr std::string_view SUFFIX = ".unfinished-write.json";
inline constexpr std::uint64_t PROBE_LEN = 262'144;
inline constexpr std::uint64_t MIN_FILE_FOR_MIDDLE_PROBE = 524'288;
inline constexpr std::size_t MAX_MARKER_BYTES = 65'536;

// The identity of an image's content when the marker was armed.
struct Fingerprint {
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};

// A run of sectors a write is about to put in place, and the FNV-1a 64 hash
// of the bytes they are to hold: what a later look can hold the image to.
struct PlannedRun {
  std::uint32_t start_lsn = 0;
  std::uint32_t count = 0;
  std::uint64_t hash = 0;
  bool operator==(const PlannedRun&) const = default;
};

struct Marker {
  std::string iso_path;
  std::string backup_folder;
  std::string started;
  std::string tool_version;
  std::optional<Fingerprint> fingerprint;
  // Empty when the write named no sectors in advance (a rebuild, a restore,
  // or a marker of an older version).
  std::vector<PlannedRun> plan;
  bool operator==(const Marker&) const = default;
};

// The image path with ".unfinished-write.json" appended to its last name.
std::filesystem::path marker_path(const std::filesystem::path& image);

// Where the probe window of an image of `file_length` bytes lies, given its
// areas' audio stretches (byte offset, byte length) in disc order: centred in
// the first stretch that holds it, else in the middle of a file of at least
// 512 KiB; nothing for a smaller file.
std::optional<std::uint64_t> probe_offset(std::span<const std::pair<std::uint64_t, std::uint64_t>> audio,
                                          std::uint64_t file_length);

// Creates the marker of `image` naming `backup_folder` (flushed, with its
// folder); WriteAlreadyMarked when any marker file is there already.
std::expected<std::filesystem::path, SacdError> arm(const std::filesystem::path& image,
                                                    const std::filesystem::path& backup_folder,
                                                    std::span<const PlannedRun> plan = {});

// The runs of `plan` whose sectors in the image do not now hold the planned
// bytes (a run past the end of the file among them), in plan order; an
// error when the image cannot be read.
std::expected<std::vector<PlannedRun>, std::error_code> runs_not_as_planned(const std::filesystem::path& image,
                                                                             std::span<const PlannedRun> plan);

// Removes the marker of `image` (and flushes its folder); an absent marker
// counts as removed.
std::expected<void, SacdError> clear(const std::filesystem::path& image);

// The marker in a file; nothing when it is missing, over 64 KiB, not UTF-8 or
// damaged.
std::optional<Marker> read_marker(const std::filesystem::path& marker_file);

// FNV-1a 64 of the 256 KiB at `offset` of the file, with its length.
std::optional<Fingerprint> probe_at(const std::filesystem::path& image, std::uint64_t offset);

// The paths in `folder` whose name ends with ".unfinished-write.json"; an
// error when the folder cannot be listed.
std::expected<std::vector<std::filesystem::path>, std::error_code> marker_files_beside(
    const std::filesystem::path& folder);

// What `guard_for` found.
struct ListingFailed {
  std::string text;  // the kind of the listing error ("PermissionDenied")
  bool operator==(const ListingFailed&) const = default;
};
struct NoMarker {
  bool operator==(const NoMarker&) const = default;
};
struct Hit {
  std::filesystem::path file;
  std::optional<Marker> marker;  // nothing: the file exists but cannot be read
  bool operator==(const Hit&) const = default;
};
using Guard = std::variant<ListingFailed, NoMarker, Hit>;

// Whether a marker concerns `image`: its own, one of it under an earlier name
// in the same folder (by fingerprint, when that name is gone), a damaged own
// marker, or a damaged marker whose image is gone.
Guard guard_for(const std::filesystem::path& image);

// The marker `guard_for` found, when it could be read.
std::optional<std::pair<std::filesystem::path, Marker>> find_for(const std::filesystem::path& image);

}  // namespace sacd_core::marker
