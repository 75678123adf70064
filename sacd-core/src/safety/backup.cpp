/*
 * Makes backups of a disc image, either chosen sector ranges or a full copy, and reads their
 * manifests back. A backup is a new folder that gets its payload first and its manifest and
 * read-me last, and until it is complete an owner object deletes it on any early return. A full
 * copy takes two steps: FullFileCopy::copy writes and checks the data, and complete() adds the
 * manifest. A fingerprint, the hash of a window inside the audio, ties a backup to its disc where
 * one can be taken. Manifests are accepted only within a size limit and with a usable image path.
 */
#include "sacd_core/safety/backup.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "sacd_core/base/tool.hpp"
#include "sacd_core/safety/hash.hpp"
#include "sacd_core/safety/parallel_hash.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::backup {
namespace {

using diag::Diag;
namespace fs = std::filesystem;

constexpr std::uint64_t SECTOR = 2048;
constexpr std::size_t CHUNK = 1 << 20;

std::unexpected<SacdError> io_error(const std::error_code& ec) {
  return std::unexpected(SacdError::from_error_code(ec));
}
std::unexpected<SacdError> refuse(Diag d) { return std::unexpected(SacdError::localized(std::move(d))); }

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date, by the calendar's
// 400-year cycle of 146,097 days.
Civil civil_from_seconds(std::int64_t seconds) {
  // C++ division truncates toward zero, so a negative input would give a negative time of day;
  // such times become 1970-01-01 00:00:00.
  if (seconds < 0) seconds = 0;
  const std::int64_t days = seconds / 86'400;
  const std::int64_t of_day = seconds % 86'400;
  // Counts days from 0000-03-01 instead. With March as the first month the leap day falls at the
  // end of a year, so month lengths follow one formula. Day 0 gives z = 719,468, era 4, doe
  // 135,080, yoe 369, doy 306 and mp 10, which is 1 January.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = z / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year that began before them, hence the added
  // one: 369 + 4 * 400 + 1 = 1970.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {y, m, d, static_cast<unsigned>(of_day / 3600), static_cast<unsigned>(of_day % 3600 / 60),
          static_cast<unsigned>(of_day % 60)};
}

std::int64_t clock_seconds() {
  // The division takes the clock's count as microseconds; a clock set before 1970 reads as 0.
  const auto us = io::clock::now().time_since_epoch().count();
  return us < 0 ? 0 : us / 1'000'000;
}

// The folder of a backup being made: removed with everything in it unless
// the backup completes.
class FolderClaim {
 public:
  explicit FolderClaim(fs::path folder) : folder_(std::move(folder)) {}
  // A copy would be a second owner, whose destructor could delete a folder the first had already
  // released.
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;
  ~FolderClaim() {
    // An empty path means that keep() has released the folder.
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const fs::path& path() const { return folder_; }
  // The exchange leaves the member definitely empty. A plain move would leave it unspecified, and
  // the destructor decides by that emptiness.
  fs::path keep() { return std::exchange(folder_, {}); }

 private:
  fs::path folder_;
};

// Creates `path` (never over anything), writes `bytes`, flushes it to the
// storage device and closes it.
std::expected<void, SacdError> write_new_file(const fs::path& path, std::string_view bytes) {
  auto file = io::create_exclusive(path, 0666);
  if (!file) return io_error(file.error());
  auto step = io::write_all(*file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  // Each step runs only if the one before succeeded. The result of close counts too, because some
  // file systems report a failed write only then.
  if (step) step = io::sync(*file);
  if (step) step = file->close();
  if (!step) return io_error(step.error());
  return {};
}

// Writes the manifest and the read-me, then flushes the folder and its parent.
std::expected<void, SacdError> finish_folder(const fs::path& folder, const Manifest& m) {
  auto text = manifest_text(m);
  if (!text) return refuse(Diag::BackupManifestBuildFailed{text.error()});
  if (auto w = write_new_file(folder / "manifest.json", *text); !w) return w;
  if (auto w = write_new_file(folder / "README.txt", readme_text(m)); !w) return w;
  // Syncing a file does not make its name durable. The folder's flush covers the names of the
  // files in it, the parent's flush the name of the folder itself.
  if (auto s = io::sync_folder(folder); !s) return io_error(s.error());
  if (auto s = io::sync_folder(folder.parent_path()); !s) return io_error(s.error());
  return {};
}

// A name this program must write into a manifest has to be UTF-8.
std::expected<void, SacdError> require_utf8(const fs::path& path) {
  if (!utf8::is_valid(path.native())) return refuse(Diag::PathNotUtf8{display_text(path)});
  return {};
}

// Fills in what both kinds of backup share. The ranges, fingerprint and hashes are left to the
// caller, which knows them only after reading the data.
Manifest new_manifest(const fs::path& image, std::uint64_t size, BackupKind kind) {
  Manifest m;
  // Restores and deletions may run from another folder, where a relative
  // path would name another file (links are kept as given).
  std::error_code ec;
  const fs::path absolute = fs::absolute(image, ec);
  m.iso_path = display_text(ec ? image : absolute);
  m.iso_size_before = size;
  m.timestamp = timestamp_iso();
  m.tool_version = tool::TOOL_VERSION.get_or_unknown();
  m.kind = kind;
  return m;
}

void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Lowest byte first: 258 is written as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A recorded image path must name one file wherever the program runs and
// whatever reads it: absolute, UTF-8 and free of NUL, which would cut the name
// the system opens short of the one shown.
bool recorded_path_fits(std::string_view path) {
  return path.starts_with('/') && path.find('\0') == std::string_view::npos && utf8::is_valid(path);
}

bool file_exists(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a link to nothing counts as absent, as does a path that cannot be
  // examined.
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The result is in UTC and of fixed width, so that folder names sort by time as plain text; 0
// gives 19700101-000000.
std::string timestamp_compact(std::int64_t unix_seconds) {
  const Civil c = civil_from_seconds(unix_seconds);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string timestamp_iso(std::int64_t unix_seconds) {
  const Civil c = civil_from_seconds(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string timestamp_compact() { return timestamp_compact(clock_seconds()); }
std::string timestamp_iso() { return timestamp_iso(clock_seconds()); }

std::string display_text(const fs::path& path) { return utf8::encode(utf8::decode(path.native())); }

// Tries name, then name_2 up to name_999. Creating the folder is itself the test for a free name;
// checking first would let two backups started in the same second settle on the same one.
std::expected<fs::path, SacdError> create_unique_dir(const fs::path& parent, const std::string& name) {
  if (auto made = io::create_folders(parent, 0777); !made) return io_error(made.error());
  for (int n = 1; n <= 999; ++n) {
    const fs::path candidate = parent / (n == 1 ? name : fmt::format("{}_{}", name, n));
    auto made = io::create_folder(candidate, 0777);
    if (made) return candidate;
    // Only a taken name is worth another try; other failures, such as a missing permission, are
    // reported at once.
    if (made.error() != std::errc::file_exists) return io_error(made.error());
  }
  return refuse(Diag::TooManyBackupsOneTimestamp{});
}

// A read that ends early is no error here: the count is returned, and the caller decides whether
// it was enough.
std::expected<std::size_t, SacdError> read_tolerant(io::File& file, std::uint64_t offset,
                                                    std::span<std::uint8_t> buffer) {
  auto n = io::pread_all(file, offset, buffer);
  if (!n) return io_error(n.error());
  return *n;
}

namespace {

// 131,072 / 2048 = 64 sectors between the start of the audio and the start of the window.
constexpr std::uint64_t WINDOW_OFFSET_SECTORS = 131'072 / SECTOR;

// The fingerprint recorded for a backup of `image` whose audio starts at
// `audio_lsn`, its window kept inside that track area.
std::optional<Fingerprint> recorded_fingerprint(const fs::path& image, io::File& file, std::uint32_t audio_lsn,
                                                std::span<const SectorRange> saved) {
  // Zero stands for an unknown audio start, which is what the shorter
  // create_full_file_backup_with_progress overload passes.
  if (audio_lsn == 0) return std::nullopt;
  std::uint64_t len = FINGERPRINT_LEN;
  // An image that cannot be imported, or has no area starting at audio_lsn, is still
  // fingerprinted, with the full default length.
  if (const auto disc = read::import_iso(image)) {
    if (const auto end = track_area_end(*disc, audio_lsn)) len = window_len_within(audio_lsn, *end);
  }
  return read_fingerprint(file, audio_lsn, saved, len);
}

}  // namespace

bool fingerprint_len_fits(std::uint64_t window_len) {
  return window_len % SECTOR == 0 && window_len <= FINGERPRINT_LEN && window_len >= MIN_OWN_WINDOW_SECTORS * SECTOR;
}

// Returns the first sector after the track area, so an inclusive track_end of 999 gives 1000. An
// area whose end lies before its start never matches.
std::optional<std::uint64_t> track_area_end(const read::Disc& disc, std::uint32_t audio_lsn) {
  for (const auto& area : disc.areas) {
    for (const auto& r : area.toc_1) {
      const auto* toc = r.get_if<area_toc::AreaToc>();
      if (toc == nullptr) continue;
      if (toc->track_start == audio_lsn && toc->track_end >= toc->track_start) return std::uint64_t{toc->track_end} + 1;
      // Only the first entry that holds an AreaToc speaks for its area; if it does not match, the
      // search goes on with the next area.
      break;
    }
  }
  return std::nullopt;
}

std::uint64_t window_len_within(std::uint32_t audio_lsn, std::uint64_t track_end) {
  const std::uint64_t first = std::uint64_t{audio_lsn} + WINDOW_OFFSET_SECTORS;
  // Without this return the unsigned subtraction below would wrap to a huge length. With audio_lsn
  // 1000 the window starts at 1064, so a track_end of 1100 leaves at most 36 sectors, or 73,728
  // bytes.
  if (track_end <= first) return 0;
  return std::min(WINDOW_SECTORS, track_end - first) * SECTOR;
}

bool window_reaches_past(std::uint32_t audio_lsn, std::uint64_t window_len, std::uint64_t track_end) {
  // A partly used sector counts as a whole one. Since track_end is exclusive, a window ending
  // exactly there does not reach past it: audio_lsn 1000 and 4096 bytes end at 1066, which fits a
  // track_end of 1066 but not 1065.
  return std::uint64_t{audio_lsn} + WINDOW_OFFSET_SECTORS + (window_len + SECTOR - 1) / SECTOR > track_end;
}

// Gives no fingerprint rather than an error when the window is unsuitable, unreadable or beyond
// the end of the file, so a backup can go on without one.
std::optional<Fingerprint> read_fingerprint(io::File& image, std::uint32_t audio_lsn,
                                            std::span<const SectorRange> saved, std::uint64_t window_len) {
  if (audio_lsn == 0 || !fingerprint_len_fits(window_len)) return std::nullopt;
  auto length = io::file_length(image);
  if (!length) return std::nullopt;
  const std::uint64_t first = std::uint64_t{audio_lsn} + WINDOW_OFFSET_SECTORS;
  const std::uint64_t start = first * SECTOR;
  if (*length < start + window_len) return std::nullopt;
  std::vector<std::uint8_t> block(window_len);
  auto n = read_tolerant(image, start, block);
  if (!n || *n < block.size()) return std::nullopt;
  // A sector of the window that the backup saves is one its restore writes:
  // it says nothing of the disc the backup is laid onto, so only the rest of
  // the window counts, and too little of it identifies nothing.
  std::vector<std::uint8_t> own;
  for (std::uint64_t s = 0; s < window_len / SECTOR; ++s) {
    const std::uint64_t lsn = first + s;
    const bool covered = std::any_of(saved.begin(), saved.end(), [&](const SectorRange& r) {
      // Widened before adding, because start plus count can exceed 32 bits.
      return lsn >= r.start_lsn && lsn < std::uint64_t{r.start_lsn} + r.count;
    });
    if (covered) continue;
    const auto at = block.begin() + static_cast<std::ptrdiff_t>(s * SECTOR);
    own.insert(own.end(), at, at + static_cast<std::ptrdiff_t>(SECTOR));
  }
  if (own.size() < MIN_OWN_WINDOW_SECTORS * SECTOR) return std::nullopt;
  // A window of one repeated byte, such as all zeros, could be found on many discs and would
  // identify none.
  if (std::all_of(own.begin(), own.end(), [&](std::uint8_t b) { return b == own[0]; })) return std::nullopt;
  // Start and length describe the whole window although the hash covers only the sectors not
  // saved. Whoever recomputes it has to pass the same ranges, or the hashes will differ.
  return Fingerprint{start, window_len, hash::fnv1a64(own)};
}

bool saves_in_window(std::uint32_t audio_lsn, std::span<const SectorRange> saved, std::uint64_t window_len) {
  const std::uint64_t first = std::uint64_t{audio_lsn} + WINDOW_OFFSET_SECTORS;
  const std::uint64_t end = first + window_len / SECTOR;
  return std::any_of(saved.begin(), saved.end(), [&](const SectorRange& r) {
    // Overlap test on half-open ranges. The count check is needed because an empty range in the
    // middle of the window would pass the other two conditions.
    return r.count > 0 && r.start_lsn < end && std::uint64_t{r.start_lsn} + r.count > first;
  });
}

// Stores the ranges in sectors.bin as a 32-bit count followed, for each range, by its start, its
// sector count and its data. Numbers are little-endian, and ranges keep the order given, in the
// file as in the manifest.
std::expected<fs::path, SacdError> create_backup(const fs::path& image, std::span<const SectorRange> ranges,
                                                 const fs::path& parent, std::uint32_t audio_lsn) {
  if (auto ok = require_utf8(image); !ok) return std::unexpected(ok.error());
  if (auto ok = require_utf8(parent); !ok) return std::unexpected(ok.error());
  auto file = io::open_existing(image, false);
  if (!file) return io_error(file.error());
  auto size = io::file_length(*file);
  if (!size) return io_error(size.error());

  // Four bytes for the count, then eight per range for its header: a single range of 3 sectors
  // needs 4 + 8 + 6144 = 6156 bytes. The limits are checked before any folder is created.
  std::uint64_t payload_len = 4;
  for (const auto& r : ranges) {
    if (r.count > MAX_RANGE_SECTORS) return refuse(Diag::BackupRangeTooLarge{});
    payload_len += 8 + std::uint64_t{r.count} * SECTOR;
  }
  // A larger payload could be made but never restored.
  if (payload_len > MAX_SECTORS_BIN_BYTES) return refuse(Diag::BackupRangeOverflow{});

  auto folder = create_unique_dir(parent, "backup_" + timestamp_compact());
  if (!folder) return std::unexpected(folder.error());
  // From here on every early return deletes the folder.
  FolderClaim claim(*folder);

  const fs::path sectors_bin = claim.path() / "sectors.bin";
  {
    auto out = io::create_exclusive(sectors_bin, 0666);
    if (!out) return io_error(out.error());
    io::BufferedFile buffered(*out, CHUNK);
    std::vector<std::uint8_t> head;
    put_u32_le(head, static_cast<std::uint32_t>(ranges.size()));
    if (auto w = buffered.write(head); !w) return io_error(w.error());
    std::vector<std::uint8_t> data;
    for (const auto& r : ranges) {
      head.clear();
      put_u32_le(head, r.start_lsn);
      put_u32_le(head, r.count);
      if (auto w = buffered.write(head); !w) return io_error(w.error());
      // Zero-filled first, so that sectors past the end of the image are stored as zeros and each
      // record keeps the length its header states.
      data.assign(std::size_t{r.count} * SECTOR, 0);
      auto n = read_tolerant(*file, std::uint64_t{r.start_lsn} * SECTOR, data);
      if (!n) return std::unexpected(n.error());
      // Only a range that lay wholly inside the image at the start must be read in full; a short
      // read then means the image shrank. In an image of 10 sectors, a range of 2 from sector 9
      // ends at 11, so its second sector stays zero.
      const bool inside = (std::uint64_t{r.start_lsn} + r.count) * SECTOR <= *size;
      if (inside && *n < data.size()) return refuse(Diag::IsoChangedDuringBackup{});
      if (auto w = buffered.write(data); !w) return io_error(w.error());
    }
    // The buffer has to be emptied into the file before the sync, or its last bytes would not be
    // covered.
    auto step = buffered.flush();
    if (step) step = io::sync(*out);
    if (step) step = out->close();
    if (!step) return io_error(step.error());
  }

  Manifest m = new_manifest(image, *size, BackupKind::Sectors);
  m.ranges.assign(ranges.begin(), ranges.end());
  m.fingerprint = recorded_fingerprint(image, *file, audio_lsn, ranges);
  // Read back from the file instead of hashed while writing, so the hashes describe what the
  // backup really holds, headers included.
  auto payload = io::read_small_file(sectors_bin, MAX_SECTORS_BIN_BYTES);
  if (!payload) return io_error(payload.error());
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size());
  m.payload_hash = hash::fnv1a64(bytes);
  // Covers manifest fields as well as the payload, so those fields must have their final values
  // before this call.
  m.integrity = manifest_integrity(m.iso_path, m.iso_size_before, m.kind, m.ranges, m.fingerprint, bytes);
  if (auto done = finish_folder(claim.path(), m); !done) return std::unexpected(done.error());
  return claim.keep();
}

std::expected<fs::path, SacdError> create_full_file_backup_with_progress(const fs::path& image, const fs::path& parent,
                                                                         const save::ProgressFn& progress) {
  return create_full_file_backup_with_progress(image, parent, 0, progress);
}

std::expected<fs::path, SacdError> create_full_file_backup_with_progress(const fs::path& image, const fs::path& parent,
                                                                         std::uint32_t audio_lsn,
                                                                         const save::ProgressFn& progress) {
  // This variant cannot be cancelled, but copy() wants a flag to poll.
  const std::atomic<bool> never{false};
  auto copied = FullFileCopy::copy(image, parent, progress, never, audio_lsn);
  if (!copied) return std::unexpected(copied.error());
  return copied->complete();
}

// Leaves a verified original.iso in a folder without a manifest. The returned object owns that
// folder and deletes it unless complete() succeeds.
std::expected<FullFileCopy, SacdError> FullFileCopy::copy(const fs::path& image, const fs::path& parent,
                                                          const save::ProgressFn& progress,
                                                          const std::atomic<bool>& stop, std::uint32_t audio_lsn,
                                                          const std::function<void()>& before_flush) {
  if (auto ok = require_utf8(image); !ok) return std::unexpected(ok.error());
  if (auto ok = require_utf8(parent); !ok) return std::unexpected(ok.error());
  std::uint64_t size = 0;
  std::optional<Fingerprint> fingerprint;
  {
    auto file = io::open_existing(image, false);
    if (!file) return io_error(file.error());
    auto len = io::file_length(*file);
    if (!len) return io_error(len.error());
    // Taken before copying and compared with the finished copy below.
    size = *len;
    // The disc's identity, as a sector backup records it: a restore preview
    // can then tell the disc it belongs to without warning that it cannot.
    fingerprint = recorded_fingerprint(image, *file, audio_lsn, {});
  }
  auto folder = create_unique_dir(parent, "backup_" + timestamp_compact());
  if (!folder) return std::unexpected(folder.error());
  FolderClaim claim(*folder);

  const fs::path copy = claim.path() / "original.iso";
  // Two FNV-1a streams on one thread behind the copy, hashed side by side in
  // one loop: the running hash of what is copied, and the proof, which reads
  // every chunk back from the copy once it has been written. The chunks stay
  // 1 MiB.
  hash::HashPipe hashes(CHUNK);
  {
    auto in = io::open_existing(image, false);
    if (!in) return io_error(in.error());
    auto out = io::create_exclusive(copy, 0666);
    if (!out) return io_error(out.error());
    // A second handle on the copy, so that the proof is computed from the written file and not
    // from the buffer that was written.
    auto back = io::open_existing(copy, false);
    if (!back) return io_error(back.error());
    std::uint64_t done = 0;
    for (;;) {
      // Polled once per chunk. Relaxed order is enough, as no other data is read on the strength
      // of this flag.
      if (stop.load(std::memory_order_relaxed)) return io_error({ECANCELED, std::generic_category()});
      const auto [chunk, again_into] = hashes.next_pair();
      auto n = io::pread_all(*in, done, chunk);
      if (!n) return io_error(n.error());
      // The end is found by reading, not from the recorded size, so an image that grew or shrank
      // meanwhile gives a copy of a different size and is refused below.
      if (*n == 0) break;
      const auto piece = chunk.first(*n);
      if (auto w = io::write_all(*out, piece); !w) return io_error(w.error());
      // A short read-back is not an error at this point: its own length goes to the proof stream,
      // and the comparison of the two hashes decides.
      auto again = io::pread_all(*back, done, again_into.first(*n));
      if (!again) return io_error(again.error());
      hashes.submit_pair(*n, *again);
      done += *n;
      if (progress) progress({done, size, save::SaveProgress::Phase::BackingUp});
    }
    if (before_flush) {
      before_flush();
      // Checked again because the flag may have been set while before_flush ran, and the sync that
      // follows can take long.
      if (stop.load()) return io_error({ECANCELED, std::generic_category()});
    }
    auto step = io::sync(*out);
    if (step) step = out->close();
    if (!step) return io_error(step.error());
  }
  struct stat st {};
  if (::stat(copy.c_str(), &st) != 0) return io_error({errno, std::generic_category()});
  if (static_cast<std::uint64_t>(st.st_size) != size) return refuse(Diag::BackupCopyIncomplete{});
  const auto [payload_hash, proof] = hashes.values();
  // Both streams saw the same chunks in the same order, so any difference means the copy does not
  // read back as it was written.
  if (proof != payload_hash) return refuse(Diag::BackupPayloadCorrupt{});
  return FullFileCopy(image, claim.keep(), size, payload_hash, fingerprint);
}

// Takes the folder away from the other object, whose destructor would otherwise delete it under
// the new owner.
FullFileCopy::FullFileCopy(FullFileCopy&& other) noexcept
    : image_(std::move(other.image_)),
      folder_(std::exchange(other.folder_, {})),
      size_(other.size_),
      hash_(other.hash_),
      fingerprint_(other.fingerprint_) {}

// Hands the folder to a claim that ends at once. A copy never completed is thereby deleted, while
// an empty path, left by a move or by complete(), deletes nothing.
FullFileCopy::~FullFileCopy() { FolderClaim drop(std::move(folder_)); }

// On failure folder_ stays set, so the destructor still removes the copy; on success it is emptied
// and the folder belongs to the caller.
std::expected<fs::path, SacdError> FullFileCopy::complete() {
  Manifest m = new_manifest(image_, size_, BackupKind::FullFile);
  m.fingerprint = fingerprint_;
  m.payload_hash = hash_;
  if (auto done = finish_folder(folder_, m); !done) return std::unexpected(done.error());
  return std::exchange(folder_, {});
}

std::expected<void, SacdError> attach_baseline(const fs::path& folder,
                                               std::vector<std::pair<std::string, RecordedOutcome>> outcomes) {
  const fs::path manifest_json = folder / "manifest.json";
  if (!file_exists(manifest_json)) return refuse(Diag::BackupManifestMissing{});
  auto m = parse_manifest(manifest_json);
  if (!m) return std::unexpected(m.error());
  // Replaces any baseline recorded earlier. The integrity value can stay as it was, since the
  // baseline is not among the values it is computed from.
  m->baseline = BaselineRecord{std::move(outcomes)};
  auto text = manifest_text(*m);
  if (!text) return refuse(Diag::BackupManifestBuildFailed{text.error()});
  // The manifest already exists here, so write_new_file, which never writes over anything, could
  // not be used.
  if (auto w = io::atomic_write(manifest_json, *text); !w) return io_error(w.error());
  return {};
}

std::expected<Manifest, SacdError> parse_manifest(const fs::path& manifest_json) {
  struct stat st {};
  if (::stat(manifest_json.c_str(), &st) != 0) return io_error({errno, std::generic_category()});
  // Refuses an oversized file before reading it. The read below has the same limit, because the
  // file may grow in between.
  if (static_cast<std::uint64_t>(st.st_size) > MAX_MANIFEST_BYTES) return refuse(Diag::BackupManifestDamaged{});
  auto text = io::read_small_file(manifest_json, MAX_MANIFEST_BYTES);
  if (!text) {
    if (text.error() == std::errc::file_too_large) return refuse(Diag::BackupManifestDamaged{});
    return io_error(text.error());
  }
  auto m = parse_manifest_text(*text);
  // Text that parses is still refused if its image path is relative, holds a NUL or is not UTF-8,
  // so callers can use iso_path without checking its form again.
  if (!m || !recorded_path_fits(m->iso_path)) return refuse(Diag::BackupManifestDamaged{});
  return *std::move(m);
}

// Differs from parse_manifest in its errors: a manifest that cannot be read or is not UTF-8 is
// reported as missing, and only one that is too large or has unfit contents as damaged.
std::expected<std::string, SacdError> backup_kind(const fs::path& folder) {
  const fs::path manifest_json = folder / "manifest.json";
  struct stat st {};
  if (::stat(manifest_json.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > MAX_MANIFEST_BYTES)
    return refuse(Diag::BackupManifestDamaged{});
  auto text = io::read_small_file(manifest_json, MAX_MANIFEST_BYTES);
  if (!text) {
    if (text.error() == std::errc::file_too_large) return refuse(Diag::BackupManifestDamaged{});
    return refuse(Diag::BackupManifestMissingShort{});
  }
  if (!utf8::is_valid(*text)) return refuse(Diag::BackupManifestMissingShort{});
  auto m = parse_manifest_text(*text);
  if (!m || !recorded_path_fits(m->iso_path)) return refuse(Diag::BackupManifestDamaged{});
  return std::string(kind_word(m->kind));
}

// Returns the path as recorded when the backup was made; whether an image still exists there is
// not checked.
std::expected<std::string, SacdError> backup_target(const fs::path& folder) {
  const fs::path manifest_json = folder / "manifest.json";
  if (!file_exists(manifest_json)) return refuse(Diag::BackupManifestMissing{});
  auto m = parse_manifest(manifest_json);
  if (!m) return std::unexpected(m.error());
  return m->iso_path;
}

}  // namespace sacd_core::backup
