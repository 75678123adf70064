#pragma once
// Making and reading backup folders: a sector backup of chosen sector ranges,
// a full-file copy, the baseline stored afterwards, and the three readers of
// a folder's manifest. A backup is complete, and its path returned, only once
// every file and both folders are flushed to the storage device; any failure
// before that removes the folder.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/manifest.hpp"
#include "sacd_core/safety/progress.hpp"

namespace sacd_core::backup {

using error::SacdError;

inline constexpr std::uint32_t MAX_RANGE_SECTORS = 128;
inline constexpr std::uint64_t FINGERPRINT_LEN = 262'144;
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 1'048'576;
// The largest "sectors.bin" a restore reads; no backup is made larger.
inline constexpr std::uint64_t MAX_SECTORS_BIN_BYTES = 67'108'864;

// The current UTC time as YYYYMMDD-HHMMSS and YYYY-MM-DDTHH:MM:SSZ (a clock
// before 1970 reads as 1970-01-01 00:00:00; years past 9999 get more digits).
std::string timestamp_compact();
std::string timestamp_iso();
// The same for a count of seconds since 1970.
std::string timestamp_compact(std::int64_t unix_seconds);
std::string timestamp_iso(std::int64_t unix_seconds);

// The path as UTF-8 text, each ill-formed byte sequence shown as U+FFFD.
std::string display_text(const std::filesystem::path& path);

// Creates parent (with its missing ancestors) and claims parent/name, or the
// first free of name_2 ... name_999.
std::expected<std::filesystem::path, SacdError> create_unique_dir(const std::filesystem::path& parent,
                                                                  const std::string& name);

// Reads at `offset` until `buffer` is full or the file ends; the count read.
std::expected<std::size_t, SacdError> read_tolerant(io::File& file, std::uint64_t offset,
                                                    std::span<std::uint8_t> buffer);

// The sectors of the fingerprint window, and how many of them a backup must
// leave unsaved for a fingerprint.
inline constexpr std::uint64_t WINDOW_SECTORS = FINGERPRINT_LEN / 2048;
inline constexpr std::uint64_t MIN_OWN_WINDOW_SECTORS = WINDOW_SECTORS / 2;

// The fingerprint of the block of `window_len` bytes (256 KiB unless a track
// area cut it shorter) starting 128 KiB into the audio that starts at sector
// `audio_lsn`: FNV-1a 64 of the block's sectors that no range of `saved`
// covers, in order (all of the block when none does, as backups have always
// hashed it). Nothing when there is no audio, the window's length is not one
// a fingerprint can have, the file is too short, the read fails, fewer than
// half of a whole window's sectors are left or every byte left is the same.
std::optional<Fingerprint> read_fingerprint(io::File& image, std::uint32_t audio_lsn,
                                            std::span<const SectorRange> saved = {},
                                            std::uint64_t window_len = FINGERPRINT_LEN);

// Whether a fingerprint's recorded window length is one this program writes:
// whole sectors, no longer than the whole window and no shorter than the
// part of it that must be left to judge.
bool fingerprint_len_fits(std::uint64_t window_len);

// The sector one past the track area whose first sector is `audio_lsn`, as
// the disc's own Area TOC places it; nothing when no area starts its audio
// there.
std::optional<std::uint64_t> track_area_end(const read::Disc& disc, std::uint32_t audio_lsn);

// The fingerprint window's length for audio starting at `audio_lsn` in a
// track area that ends before sector `track_end`: the bytes past a track
// area are tables and texts an edit rewrites, which tell nothing of the disc,
// so the window stops there (0 when nothing of it is left).
std::uint64_t window_len_within(std::uint32_t audio_lsn, std::uint64_t track_end);

// Whether the window of `window_len` bytes at `audio_lsn` reaches past
// sector `track_end`.
bool window_reaches_past(std::uint32_t audio_lsn, std::uint64_t window_len, std::uint64_t track_end);

// Whether a range of `saved` covers a sector of that block.
bool saves_in_window(std::uint32_t audio_lsn, std::span<const SectorRange> saved,
                     std::uint64_t window_len = FINGERPRINT_LEN);

std::expected<std::filesystem::path, SacdError> create_backup(const std::filesystem::path& image,
                                                              std::span<const SectorRange> ranges,
                                                              const std::filesystem::path& parent,
                                                              std::uint32_t audio_lsn);

// A copy of the whole image; its manifest records the disc fingerprint at
// `audio_lsn`, as a sector backup's does (none for 0).
std::expected<std::filesystem::path, SacdError> create_full_file_backup_with_progress(
    const std::filesystem::path& image, const std::filesystem::path& parent, std::uint32_t audio_lsn,
    const save::ProgressFn& progress);
std::expected<std::filesystem::path, SacdError> create_full_file_backup_with_progress(
    const std::filesystem::path& image, const std::filesystem::path& parent, const save::ProgressFn& progress);

// The same backup in two steps, for a caller that copies while it still
// decides whether it wants the backup: `copy` claims the folder and makes
// and proves "original.iso" (given up between two chunks once `stop` is
// set, an Io error of ECANCELED); `complete` writes the manifest and the
// read-me, after which the backup is complete. A copy dropped before it is
// completed removes its folder, as any backup that fails while it is made.
// The manifest records the disc fingerprint at `audio_lsn` (none for 0).
class FullFileCopy {
 public:
  // `before_flush`, when given, is called once the copy is written and
  // before it is flushed: a caller that copies beside other writes can keep
  // its flushes in the order it needs. `stop` is tested again after it.
  static std::expected<FullFileCopy, SacdError> copy(const std::filesystem::path& image,
                                                     const std::filesystem::path& parent,
                                                     const save::ProgressFn& progress, const std::atomic<bool>& stop,
                                                     std::uint32_t audio_lsn = 0,
                                                     const std::function<void()>& before_flush = {});
  FullFileCopy(FullFileCopy&& other) noexcept;
  FullFileCopy& operator=(FullFileCopy&&) = delete;
  FullFileCopy(const FullFileCopy&) = delete;
  FullFileCopy& operator=(const FullFileCopy&) = delete;
  ~FullFileCopy();

  std::expected<std::filesystem::path, SacdError> complete();

 private:
  FullFileCopy(std::filesystem::path image, std::filesystem::path folder, std::uint64_t size, std::uint64_t hash,
               std::optional<Fingerprint> fingerprint)
      : image_(std::move(image)), folder_(std::move(folder)), size_(size), hash_(hash), fingerprint_(fingerprint) {}
  std::filesystem::path image_;
  std::filesystem::path folder_;  // empty once completed or moved from
  std::uint64_t size_ = 0;
  std::uint64_t hash_ = 0;
  std::optional<Fingerprint> fingerprint_;
};

// Stores the pre-write catalogue results in the folder's manifest, replacing
// the whole file at once (the old one stays on any failure).
std::expected<void, SacdError> attach_baseline(const std::filesystem::path& folder,
                                               std::vector<std::pair<std::string, RecordedOutcome>> outcomes);

// The manifest in the file `manifest_json`.
std::expected<Manifest, SacdError> parse_manifest(const std::filesystem::path& manifest_json);
// "sectors" or "full_file" of a backup folder.
std::expected<std::string, SacdError> backup_kind(const std::filesystem::path& folder);
// The "iso_path" of a backup folder's manifest, as stored.
std::expected<std::string, SacdError> backup_target(const std::filesystem::path& folder);

}  // namespace sacd_core::backup
