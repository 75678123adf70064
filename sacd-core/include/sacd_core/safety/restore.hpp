#pragma once
// Restore: puts an image back as a backup folder recorded it, after proving
// the backup whole and the image the disc it was taken from, and proves every
// byte it wrote. A user's restore holds the image lock and keeps a marker
// naming the backup on the image from its first write until the proof, so a
// restore cut short can always be run again to completion.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/manifest.hpp"

namespace sacd_core::backup {

using error::SacdError;

// A restore that succeeded. When the marker of this backup could not be
// removed afterwards, the image is restored all the same; the marker file and
// the error say what is left to do.
struct Restored {
  std::string path;
  struct MarkerLeft {
    std::filesystem::path marker;
    SacdError error;
    bool operator==(const MarkerLeft&) const = default;
  };
  std::optional<MarkerLeft> marker_not_cleared;
};

// `target` nothing: the image the manifest records. `keep_marker` false (a
// user's restore): the lock is taken, a marker is armed before the first
// write, and the marker of this backup is removed after the proof. True (the
// roll-back of a refused save, which holds both itself): neither.
// A `SacdError::Io` from it always leaves the image as it was: a failure
// after the first write either puts the image back provably or is told as
// `RestoreInterrupted`.
std::expected<Restored, SacdError> restore_inner(const std::filesystem::path& backup_folder,
                                                 const std::optional<std::filesystem::path>& target,
                                                 bool keep_marker);

// What `restore_inner` would refuse about the target before writing, found
// by reading only: a target that is no regular file, or one that is not the
// disc the backup was taken from (by length and fingerprint, or by path or
// marker where the backup carries none). Nothing when the target passes, is
// missing, or the manifest does not read (the restore names those itself).
// A full copy's audio is compared with the target's byte for byte only with
// `Audio::Compared`; `Audio::LeftToTheRestore` reads the tables and the
// fingerprints alone, for a caller about to run the restore, which compares
// the audio as it copies.
enum class Audio { Compared, LeftToTheRestore };
std::optional<SacdError> identity_refusal(const std::filesystem::path& backup_folder,
                                          const std::optional<std::filesystem::path>& target,
                                          Audio audio = Audio::Compared);
// Whether `e` refuses a target only because nothing proves it is the
// backup's disc: the person lifts it by naming the file.
bool identity_unproven(const SacdError& e);

// Whether nothing this backup carries can tell that `image` is its disc, so
// that only the person can, and why: it has no fingerprint, or (a sector
// backup) the one it has cannot judge, because the backup saves so much of
// the fingerprint window that too little of it is left. A fingerprint that
// judges the image to be another disc is not this case: the restore refuses
// that. Nor is a full copy whose track areas pair with the image's: the
// restore compares those byte for byte before anything is replaced.
enum class IdentityDoubt { None, NoFingerprint, Unjudged };
IdentityDoubt identity_doubt(const std::filesystem::path& backup_folder, const Manifest& m,
                             const std::filesystem::path& image);

// The file a restore onto `target` writes: links in the path followed.
std::filesystem::path file_written(const std::filesystem::path& target);

// Both canonical forms when both exist, else the paths as given, compared
// component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The audio fingerprint of an image anchored at the first area whose Area TOC
// gives a track area start, with that area's index.
std::optional<std::pair<Fingerprint, std::size_t>> audio_identity(const std::filesystem::path& image);

// Whether the marker `marker::find_for(target)` reads names `backup_folder`.
bool this_backups_marker_is_on(const std::filesystem::path& target, const std::filesystem::path& backup_folder);

// Byte intervals [start, end) of [recorded_len, current_len) that no range's
// bytes cover.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t len = 0;
};
std::vector<std::pair<std::uint64_t, std::uint64_t>> uncovered_truncation_gaps(std::uint64_t recorded_len,
                                                                               std::uint64_t current_len,
                                                                               std::span<const ByteRange> ranges);

}  // namespace sacd_core::backup
