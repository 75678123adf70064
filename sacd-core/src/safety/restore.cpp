#include "sacd_core/safety/restore.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <memory>
#include <optional>

#include "sacd_core/image/read.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/hash.hpp"
#include "sacd_core/safety/marker.hpp"

namespace sacd_core::backup {
namespace {

namespace fs = std::filesystem;
using diag::Diag;

constexpr std::uint64_t SECTOR = 2048;
constexpr std::uint64_t GROWTH_ALLOWED = 262'144;
constexpr std::size_t CHUNK = 1 << 20;

std::unexpected<SacdError> refuse(Diag d) { return std::unexpected(SacdError::localized(std::move(d))); }
std::unexpected<SacdError> io_error(const std::error_code& ec) {
  return std::unexpected(SacdError::from_error_code(ec));
}
std::unexpected<SacdError> end_of_file() {
  return std::unexpected(SacdError(SacdError::Io{SacdError::Io::Kind::Other, std::nullopt, "unexpected end of file"}));
}

std::optional<struct stat> stat_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool is_sacd(const std::expected<read::Disc, SacdError>& disc) { return disc && !disc->is_not_an_image(); }

// The first area, in disc order, whose Area TOC gives a track area start:
// that start and the area's index.
std::optional<std::pair<std::uint32_t, std::size_t>> audio_start(const read::Disc& disc) {
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const area_toc::AreaToc* toc = nullptr;
    for (const auto& r : disc.areas[i].toc_1) {
      if ((toc = r.get_if<area_toc::AreaToc>())) break;
    }
    if (toc != nullptr && toc->track_start != 0) return std::pair{toc->track_start, i};
  }
  return std::nullopt;
}

// Every area's track area as its own Area TOC places it: first sector and
// one past the last. An area whose TOC-1 block holds no Area TOC, or none
// with a track area, adds nothing.
std::vector<std::pair<std::uint64_t, std::uint64_t>> track_areas(const read::Disc& disc) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& area : disc.areas) {
    for (const auto& r : area.toc_1) {
      const auto* toc = r.get_if<area_toc::AreaToc>();
      if (toc == nullptr) continue;
      if (toc->track_start != 0 && toc->track_end >= toc->track_start)
        out.emplace_back(toc->track_start, std::uint64_t{toc->track_end} + 1);
      break;
    }
  }
  return out;
}

// Whether the two files hold the same bytes over [a, a + len) and [b, b + len).
std::expected<bool, SacdError> same_bytes(io::File& fa, std::uint64_t a, io::File& fb, std::uint64_t b, std::uint64_t len) {
  std::vector<std::uint8_t> x(CHUNK), y(CHUNK);
  for (std::uint64_t done = 0; done < len;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, len - done));
    auto n = io::pread_all(fa, a + done, std::span(x.data(), want));
    if (!n) return io_error(n.error());
    auto m = io::pread_all(fb, b + done, std::span(y.data(), want));
    if (!m) return io_error(m.error());
    if (*n != want || *m != want || !std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(want), y.begin()))
      return false;
    done += want;
  }
  return true;
}

// One range as restored: its first sector and its bytes from "sectors.bin".
struct RestoredRange {
  std::uint32_t start_lsn = 0;
  std::span<const std::uint8_t> bytes;
  std::uint64_t begin() const { return std::uint64_t{start_lsn} * SECTOR; }
};

struct Snapshot {
  std::uint64_t at = 0;
  std::vector<std::uint8_t> bytes;
};

// The target of a restore, once its links are resolved.
struct Target {
  fs::path given;     // as the caller (or the manifest) named it
  fs::path resolved;  // the file itself: links followed
  bool exists = false;
};

// Resolves links; refuses a target that exists but is no regular file.
std::expected<Target, SacdError> resolve_target(const fs::path& given) {
  Target t{given, given, false};
  const auto st = stat_of(given);
  if (!st) return t;
  if (!S_ISREG(st->st_mode)) return refuse(Diag::RestoreTargetNotRegularFile{display_text(given)});
  std::error_code ec;
  fs::path canonical = fs::canonical(given, ec);
  if (!ec) t.resolved = canonical;
  t.exists = true;
  return t;
}

// Opens the resolved target without following a link and makes sure it is
// still the file the path names.
std::expected<io::File, SacdError> open_target(const Target& t) {
  auto file = io::open_existing(t.resolved, true, io::Follow::NoLinks);
  if (!file) return io_error(file.error());
  auto held = io::file_id(*file);
  if (!held) return io_error(held.error());
  auto named = io::file_id(t.resolved);
  if (!named) return io_error(named.error());
  if (*held != *named) return io_error(std::make_error_code(std::errc::device_or_resource_busy));
  return std::move(*file);
}

// The protections a user's restore takes before its first write: the image
// lock, and a marker naming the backup unless a marker is already there.
struct Guarded {
  io::ImageLock lock;
  bool armed = false;
  fs::path image;

  void drop_marker() {
    if (armed) (void)marker::clear(image);
    armed = false;
  }
};

std::expected<void, SacdError> take_lock(Guarded& g, const Target& t) {
  if (!t.exists) return {};
  auto lock = io::lock_image(t.resolved);
  if (!lock) {
    if (lock.error() == std::errc::operation_would_block) return refuse(Diag::ImageBusy{display_text(t.given)});
    return io_error(lock.error());
  }
  g.lock = std::move(*lock);
  return {};
}

std::expected<void, SacdError> arm_marker(Guarded& g, const Target& t, const fs::path& backup_folder) {
  g.image = t.given;
  // A marker already there stays in charge: the image's own, or this
  // backup's under an earlier name of the image.
  if (stat_of(marker::marker_path(t.given)) || this_backups_marker_is_on(t.given, backup_folder)) return {};
  auto armed = marker::arm(t.given, backup_folder);
  if (!armed) return std::unexpected(armed.error());
  g.armed = true;
  return {};
}

// Removes the marker `find_for` finds when it names this backup; a failing
// removal is handed back.
std::optional<Restored::MarkerLeft> clear_marker_if_this_backup(const fs::path& backup_folder, const fs::path& target) {
  auto found = marker::find_for(target);
  if (!found || !same_path(fs::path(found->second.backup_folder), backup_folder)) return std::nullopt;
  std::error_code ec;
  fs::remove(found->first, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Restored::MarkerLeft{found->first, SacdError::from_error_code(ec)};
  if (auto s = io::sync_folder(found->first.parent_path()); !s)
    return Restored::MarkerLeft{found->first, SacdError::from_error_code(s.error())};
  return std::nullopt;
}

std::expected<Restored, SacdError> finished(const fs::path& backup_folder, const Target& t, bool keep_marker) {
  Restored r{display_text(t.given), std::nullopt};
  if (!keep_marker) r.marker_not_cleared = clear_marker_if_this_backup(backup_folder, t.given);
  return r;
}

std::unexpected<SacdError> interrupted(const Target& t, const fs::path& backup_folder) {
  return refuse(Diag::RestoreInterrupted{display_text(t.given), display_text(backup_folder)});
}

// --- full-file restore -----------------------------------------------------------

bool audio_told(const fs::path& copy, const Target& t);

// Whether the existing target is the disc of the full copy `copy`. Only an
// SACD image is ever replaced: whatever the manifest names, a file of any
// other kind is no disc of this backup.
std::expected<void, SacdError> full_file_identity(const fs::path& copy, const fs::path& folder, const Manifest& m,
                                                  const Target& t, bool target_given) {
  if (!is_sacd(read::import_iso(t.resolved))) return refuse(Diag::RestoreTargetNotSacd{display_text(t.given)});
  const auto ours = audio_identity(copy);
  const auto theirs = audio_identity(t.resolved);
  if (ours && theirs && ours->second == theirs->second) {
    if (ours->first.hash != theirs->first.hash) return refuse(Diag::BackupDiscMismatch{display_text(t.given)});
    return {};
  }
  // The fingerprints cannot tell. A caller names the target only once the
  // person has confirmed it: after the warning that a backup without a
  // fingerprint carries, any file; otherwise the recorded one (the
  // manifest's own path ties nothing when it was only taken from there).
  const bool confirmed = target_given && (!m.fingerprint || same_path(fs::path(m.iso_path), t.given));
  if (confirmed || this_backups_marker_is_on(t.given, folder)) return {};
  // Track areas that pair with the target's are compared byte for byte
  // before anything replaces it: the audio itself tells the disc then.
  if (audio_told(copy, t)) return {};
  return refuse(Diag::BackupIdentityUnverified{display_text(t.given)});
}

// One track area of a full copy beside the target's: where each file holds
// it, in bytes, and its length.
struct AudioPair {
  std::uint64_t ours = 0;
  std::uint64_t theirs = 0;
  std::uint64_t len = 0;
  bool operator==(const AudioPair&) const = default;
};

// A full copy puts back the texts and the layout around the audio, never
// other audio: every area's track area, each read where its own Area TOC
// places it in its own file, holds the same bytes in the copy as in the
// target. These are the areas to compare, paired in disc order; a copy whose
// areas cannot all be paired with the target's differs. Nothing to compare
// where either file is no SACD image or neither has a track area.
std::expected<std::vector<AudioPair>, SacdError> paired_audio(const fs::path& copy, const Target& t) {
  const auto ours = read::import_iso(copy);
  const auto theirs = read::import_iso(t.resolved);
  if (!is_sacd(ours) || !is_sacd(theirs)) return std::vector<AudioPair>{};
  const auto a = track_areas(*ours);
  const auto b = track_areas(*theirs);
  if (a.empty() && b.empty()) return std::vector<AudioPair>{};
  const auto differs = [&] { return refuse(Diag::BackupAudioDiffers{display_text(t.given)}); };
  if (a.size() != b.size() || ours->areas.size() != theirs->areas.size()) return differs();
  std::vector<AudioPair> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::uint64_t len = a[i].second - a[i].first;
    if (len != b[i].second - b[i].first) return differs();
    out.push_back({a[i].first * SECTOR, b[i].first * SECTOR, len * SECTOR});
  }
  return out;
}

// Whether the copy's track areas all pair with the target's, so that
// comparing them byte for byte tells whether the two are one disc.
bool audio_told(const fs::path& copy, const Target& t) {
  const auto pairs = paired_audio(copy, t);
  return pairs && !pairs->empty();
}

std::expected<void, SacdError> same_audio(const fs::path& copy, const Target& t) {
  const auto pairs = paired_audio(copy, t);
  if (!pairs) return std::unexpected(pairs.error());
  if (pairs->empty()) return {};
  auto fa = io::open_existing(copy, false);
  if (!fa) return io_error(fa.error());
  auto fb = io::open_existing(t.resolved, false);
  if (!fb) return io_error(fb.error());
  for (const auto& p : *pairs) {
    auto same = same_bytes(*fa, p.ours, *fb, p.theirs, p.len);
    if (!same) return std::unexpected(same.error());
    if (!*same) return refuse(Diag::BackupAudioDiffers{display_text(t.given)});
  }
  return {};
}

std::expected<void, SacdError> full_file_same_disc(const fs::path& copy, const fs::path& folder, const Manifest& m,
                                                   const Target& t, bool target_given) {
  if (auto same = full_file_identity(copy, folder, m, t, target_given); !same) return same;
  return same_audio(copy, t);
}

// The copy's track areas compared with the target's as the copy streams
// past, each byte of the target read once.
class AudioAlongside {
 public:
  AudioAlongside(io::File target, std::vector<AudioPair> pairs) : target_(std::move(target)), pairs_(std::move(pairs)) {}

  // Whether the copy's bytes `piece`, at `at` in the copy, are what the
  // target holds at the same place of its track areas.
  std::expected<bool, SacdError> same(std::uint64_t at, std::span<const std::uint8_t> piece) {
    for (const auto& p : pairs_) {
      const std::uint64_t from = std::max(at, p.ours);
      const std::uint64_t to = std::min(at + piece.size(), p.ours + p.len);
      if (from >= to) continue;
      theirs_.resize(static_cast<std::size_t>(to - from));
      auto n = io::pread_all(target_, p.theirs + (from - p.ours), theirs_);
      if (!n) return io_error(n.error());
      if (*n != theirs_.size()) return false;
      if (!std::equal(theirs_.begin(), theirs_.end(), piece.begin() + static_cast<std::ptrdiff_t>(from - at))) return false;
    }
    return true;
  }

 private:
  io::File target_;
  std::vector<AudioPair> pairs_;
  std::vector<std::uint8_t> theirs_;
};

// A full copy that fails its own checksum is damaged, whatever else it
// seems to be: bytes that are not the ones backed up tell nothing of the
// disc, and would put the damage onto the image. A refusal of such a copy
// names that.
SacdError unless_damaged(const fs::path& copy, const Manifest& m, SacdError refusal) {
  if (!m.payload_hash || !refusal.get_if<SacdError::Localized>()) return refusal;
  auto h = hash::fnv1a64_file(copy);
  if (!h) return SacdError::from_error_code(h.error());
  return *h != *m.payload_hash ? SacdError::localized(Diag::BackupPayloadCorrupt{}) : refusal;
}

// What a full copy is judged by besides its bytes, in the order a refusal
// names it: it must read as an SACD image, and as the target's disc where
// there is a target.
std::expected<void, SacdError> judge_copy_disc(const fs::path& copy, const fs::path& folder, const Manifest& m,
                                               const Target& t, bool target_given) {
  const auto disc = read::import_iso(copy);
  if (!disc && disc.error().get_if<SacdError::Io>()) return std::unexpected(disc.error());
  if (!is_sacd(disc)) return refuse(Diag::RestoreBackupNotSacd{});
  if (t.exists) return full_file_identity(copy, folder, m, t, target_given);
  return {};
}

std::expected<Restored, SacdError> restore_full_file(const fs::path& folder, const Manifest& m, const Target& t,
                                                     bool target_given, bool keep_marker) {
  const fs::path original = folder / "original.iso";
  if (!stat_of(original)) return refuse(Diag::FullBackupOriginalMissing{});
  if (same_path(t.given, original)) return refuse(Diag::RestoreTargetIsBackup{});
  if (t.exists) {
    auto a = io::file_id(t.resolved);
    auto b = io::file_id(original);
    if (a && b && *a == *b) return refuse(Diag::RestoreTargetIsBackup{});
  }
  const auto st = stat_of(original);
  if (!st) return io_error({errno, std::generic_category()});
  const auto length = static_cast<std::uint64_t>(st->st_size);
  if (length != m.iso_size_before) return refuse(Diag::FullBackupSizeMismatch{});
  // What replaces an image must be one itself, of the target's disc. What
  // the tables and the fingerprints tell refuses before anything is written.
  // The bytes themselves are judged on the one pass of the copy, each file
  // read once: the audio as it is copied, the backup's checksum on the copy
  // as written; and the copy is judged again as a disc before it takes the
  // image's place.
  if (!is_sacd(read::import_iso(original)))
    return std::unexpected(unless_damaged(original, m, SacdError::localized(Diag::RestoreBackupNotSacd{})));
  std::vector<AudioPair> pairs;
  if (t.exists) {
    if (auto same = full_file_identity(original, folder, m, t, target_given); !same)
      return std::unexpected(unless_damaged(original, m, same.error()));
    auto paired = paired_audio(original, t);
    if (!paired) return std::unexpected(unless_damaged(original, m, paired.error()));
    pairs = std::move(*paired);
  } else if (!target_given) {
    // A file that is not there is made only where the person names it: the
    // manifest's path is only what the backup says about itself.
    return std::unexpected(SacdError(SacdError::IsoMissing{m.iso_path}));
  }

  Guarded guard;
  if (!keep_marker) {
    if (auto l = take_lock(guard, t); !l) return std::unexpected(l.error());
  }

  // The copy is made and proven under a temporary name, then renamed over.
  fs::path temp = t.resolved;
  temp += ".restore-";
  temp += io::unique_suffix();
  {
    auto in = io::open_existing(original, false);
    if (!in) return io_error(in.error());
    if (!keep_marker) {
      if (auto a = arm_marker(guard, t, folder); !a) return std::unexpected(a.error());
    }
    auto fail = [&](SacdError e) {
      io::remove_quietly(temp);
      guard.drop_marker();
      return std::unexpected(std::move(e));
    };
    std::optional<AudioAlongside> audio;
    if (!pairs.empty()) {
      auto theirs = io::open_existing(t.resolved, false, io::Follow::NoLinks);
      if (!theirs) return fail(SacdError::from_error_code(theirs.error()));
      audio.emplace(std::move(*theirs), pairs);
    }
    auto out = io::create_exclusive(temp, 0666);
    if (!out) return fail(SacdError::from_error_code(out.error()));
    auto back = io::open_existing(temp, false);
    if (!back) return fail(SacdError::from_error_code(back.error()));
    // The proof of what was written: with a checksum in the manifest, the
    // whole copy hashed once it is written, while it is flushed to the
    // device, which proves the backup whole and the copy as written at once;
    // without one, each chunk read back as it is written and compared with
    // what was read.
    std::vector<std::uint8_t> chunk(CHUNK);
    std::vector<std::uint8_t> again(m.payload_hash ? 0 : CHUNK);
    bool audio_differs = false;
    std::uint64_t done = 0;
    for (;;) {
      auto n = io::pread_all(*in, done, chunk);
      if (!n) return fail(SacdError::from_error_code(n.error()));
      if (*n == 0) break;
      const auto piece = std::span(chunk.data(), *n);
      if (audio) {
        auto same = audio->same(done, piece);
        if (!same) return fail(same.error());
        if ((audio_differs = !*same)) break;
      }
      if (auto w = io::write_all(*out, piece); !w) return fail(SacdError::from_error_code(w.error()));
      if (!m.payload_hash) {
        auto read_back = io::pread_all(*back, done, std::span(again.data(), *n));
        if (!read_back) return fail(SacdError::from_error_code(read_back.error()));
        if (*read_back != *n || !std::equal(piece.begin(), piece.end(), again.begin()))
          return fail(SacdError::localized(Diag::RestoreContentMismatch{}));
      }
      done += *n;
    }
    // A damaged backup is told as such, not as the other audio it seems to
    // hold; otherwise the backup as it is now names the refusal.
    const auto backup_damaged = [&]() -> std::expected<bool, SacdError> {
      if (!m.payload_hash) return false;
      auto h = hash::fnv1a64_file(original);
      if (!h) return io_error(h.error());
      return *h != *m.payload_hash;
    };
    if (audio_differs) {
      auto damaged = backup_damaged();
      if (!damaged) return fail(damaged.error());
      if (*damaged) return fail(SacdError::localized(Diag::BackupPayloadCorrupt{}));
      if (auto judged = judge_copy_disc(original, folder, m, t, target_given); !judged) return fail(judged.error());
      return fail(SacdError::localized(Diag::BackupAudioDiffers{display_text(t.given)}));
    }
    auto flushed = std::async(std::launch::async, [&out] {
      auto step = io::sync(*out);
      if (step) step = out->close();
      return step;
    });
    std::optional<std::expected<std::uint64_t, std::error_code>> proof;
    if (m.payload_hash) proof = hash::fnv1a64_file(temp);
    if (auto step = flushed.get(); !step) return fail(SacdError::from_error_code(step.error()));
    if (proof && !*proof) return fail(SacdError::from_error_code(proof->error()));
    const auto written = stat_of(temp);
    if (!written) return fail(SacdError::from_error_code({errno, std::generic_category()}));
    // The copy is still under its temporary name: what it fails, the image
    // never saw.
    if (done != m.iso_size_before || static_cast<std::uint64_t>(written->st_size) != m.iso_size_before)
      return fail(SacdError::localized(Diag::RestoreContentMismatch{}));
    if (proof && **proof != *m.payload_hash) {
      auto damaged = backup_damaged();
      if (!damaged) return fail(damaged.error());
      return fail(SacdError::localized(*damaged ? Diag{Diag::BackupPayloadCorrupt{}} : Diag{Diag::RestoreContentMismatch{}}));
    }
    // Only what is judged here reaches the image, whatever became of
    // "original.iso" since it was first read.
    if (auto judged = judge_copy_disc(temp, folder, m, t, target_given); !judged) return fail(judged.error());
    if (t.exists) {
      // The audio was compared where the backup placed it when first read; a
      // copy that places it elsewhere is compared again where it does.
      auto now = paired_audio(temp, t);
      if (!now) return fail(now.error());
      if (*now != pairs) {
        if (auto same = same_audio(temp, t); !same) return fail(same.error());
      }
    }
    if (auto r = io::rename_replace(temp, t.resolved); !r) return fail(SacdError::from_error_code(r.error()));
  }
  // The image now holds the proven copy; until its folder entry is on the
  // device the marker stays.
  if (auto s = io::sync_folder(t.resolved.parent_path()); !s) return interrupted(t, folder);
  return finished(folder, t, keep_marker);
}

// --- sector restore ----------------------------------------------------------------

std::expected<std::vector<RestoredRange>, SacdError> parse_payload(std::span<const std::uint8_t> payload,
                                                                   const Manifest& m) {
  std::vector<RestoredRange> out;
  std::size_t p = 4;
  const auto u32_at = [&](std::size_t at) {
    return std::uint32_t{payload[at]} | std::uint32_t{payload[at + 1]} << 8 | std::uint32_t{payload[at + 2]} << 16 |
           std::uint32_t{payload[at + 3]} << 24;
  };
  for (std::size_t i = 0; i < m.ranges.size(); ++i) {
    if (payload.size() - p < 8) return end_of_file();
    const std::uint32_t start = u32_at(p);
    const std::uint32_t count = u32_at(p + 4);
    p += 8;
    if (start != m.ranges[i].start_lsn || count > MAX_RANGE_SECTORS || count != m.ranges[i].count)
      return refuse(Diag::BackupRangeInconsistent{i});
    const std::size_t len = std::size_t{count} * SECTOR;
    if (payload.size() - p < len) return end_of_file();
    out.push_back({start, payload.subspan(p, len)});
    p += len;
  }
  // Ranges a backup saved twice hold the same bytes where they meet; any
  // other overlap would write one over the other and prove neither.
  std::map<std::uint64_t, const std::uint8_t*> seen;
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t k = 0; k < out[i].bytes.size() / SECTOR; ++k) {
      const std::uint8_t* bytes = out[i].bytes.data() + k * SECTOR;
      const auto [at, fresh] = seen.emplace(std::uint64_t{out[i].start_lsn} + k, bytes);
      if (!fresh && !std::equal(bytes, bytes + SECTOR, at->second)) return refuse(Diag::BackupRangeInconsistent{i});
    }
  }
  return out;
}

enum class Verdict { Same, Moved, Other, Unjudged };

// The whole window at `at` with the saved sectors laid over it, hashed as
// backups made before saved sectors were left out hashed it.
std::optional<std::uint64_t> whole_window_hash(io::File& file, std::uint64_t at, std::span<const RestoredRange> ranges) {
  std::vector<std::uint8_t> block(FINGERPRINT_LEN);
  auto n = io::pread_all(file, at, block);
  if (!n || *n != block.size()) return std::nullopt;
  for (const auto& r : ranges) {
    const std::uint64_t begin = r.begin();
    const std::uint64_t end = begin + r.bytes.size();
    const std::uint64_t from = std::max(begin, at);
    const std::uint64_t to = std::min(end, at + FINGERPRINT_LEN);
    if (from >= to) continue;
    std::copy_n(r.bytes.begin() + static_cast<std::ptrdiff_t>(from - begin), to - from,
                block.begin() + static_cast<std::ptrdiff_t>(from - at));
  }
  return hash::fnv1a64(block);
}

// How the manifest's fingerprint judges the image `own`, read from the file
// `file`: from its own bytes only, the window placed by its own audio start
// and hashed over the sectors the backup does not save (as the backup hashed
// them). Where the backup saves some of the window, a backup made before
// those sectors were left out hashed all of them, as they were then: the
// saved ones are the backup's own bytes, so the image with them laid over it
// must give that hash instead. Too little of the window left unsaved judges
// nothing. The same audio found elsewhere than the manifest recorded it is
// an image rebuilt since: the backup's sectors no longer belong where it
// would write them.
Verdict judge(io::File& file, const read::Disc& own, const Manifest& m, std::span<const RestoredRange> ranges) {
  const auto start = audio_start(own);
  if (!start || !m.fingerprint) return Verdict::Other;
  const std::uint64_t len = m.fingerprint->len;
  const auto placed = [&](std::uint64_t at) { return at == m.fingerprint->offset ? Verdict::Same : Verdict::Moved; };
  const auto fp = read_fingerprint(file, start->first, m.ranges, len);
  if (fp && fp->hash == m.fingerprint->hash) return placed(fp->offset);
  const bool saves = saves_in_window(start->first, m.ranges, len);
  if (saves && fp && len == FINGERPRINT_LEN && whole_window_hash(file, fp->offset, ranges) == m.fingerprint->hash)
    return placed(fp->offset);
  // A window recorded past the track area (as backups made before the window
  // was kept inside it were) took in tables and texts an edit rewrites since:
  // bytes that differ there tell nothing of the disc.
  const auto end = track_area_end(own, start->first);
  if (!end || window_reaches_past(start->first, len, *end)) return Verdict::Unjudged;
  if (saves && !fp) return Verdict::Unjudged;
  return Verdict::Other;
}

// An image saved again since the backup by a rebuild is longer than the
// backup recorded and reads as an SACD image only at its own length: when
// its audio is the backup's, it is the same disc, rebuilt since.
// How the fingerprint judges an image whose length is not the recorded one
// and that reads as an SACD image at its own length; nothing for any other.
// Without a usable fingerprint nothing is judged.
std::optional<Verdict> regrown_verdict(const Target& t, const Manifest& m, std::span<const RestoredRange> ranges) {
  auto file = io::open_existing(t.resolved, false, io::Follow::NoLinks);
  if (!file) return std::nullopt;
  const auto length = io::file_length(*file);
  if (!length || *length == m.iso_size_before) return std::nullopt;
  const auto whole = read::import_iso(t.resolved);
  if (!is_sacd(whole)) return std::nullopt;
  if (!m.fingerprint || !fingerprint_len_fits(m.fingerprint->len)) return Verdict::Unjudged;
  return judge(*file, *whole, m, ranges);
}

bool rebuilt_since(const Target& t, const Manifest& m, std::span<const RestoredRange> ranges) {
  const auto v = regrown_verdict(t, m, ranges);
  return v && (*v == Verdict::Same || *v == Verdict::Moved);
}

// The refusal for an image saved again since by a rebuild, unless the
// fingerprint finds other audio in it.
std::optional<SacdError> regrown_refusal(const Target& t, const Manifest& m, std::span<const RestoredRange> ranges) {
  const auto v = regrown_verdict(t, m, ranges);
  if (!v) return std::nullopt;
  if (*v == Verdict::Other) return SacdError::localized(Diag::BackupSectorsFromOtherDisc{display_text(t.given)});
  return SacdError::localized(Diag::BackupImageRebuiltAfter{display_text(t.given)});
}

std::expected<void, SacdError> size_refusal(io::File& file, bool shorter, const Manifest& m, const Target& t,
                                            std::span<const RestoredRange> ranges) {
  if (m.fingerprint && fingerprint_len_fits(m.fingerprint->len)) {
    const auto own = read::import_iso(t.resolved);
    const auto start = own ? audio_start(*own) : std::nullopt;
    if (start && read_fingerprint(file, start->first, {}, m.fingerprint->len)) {
      switch (judge(file, *own, m, ranges)) {
        case Verdict::Same:
        case Verdict::Moved:
          if (shorter) return refuse(Diag::BackupImageRolledBack{display_text(t.given)});
          return refuse(Diag::BackupImageRebuiltAfter{display_text(t.given)});
        case Verdict::Other: return refuse(Diag::BackupSectorsFromOtherDisc{display_text(t.given)});
        case Verdict::Unjudged: break;
      }
    }
  }
  return refuse(Diag::BackupSizeImplausible{});
}

std::expected<void, SacdError> fingerprint_refusal(std::uint64_t expected_hash, const Target& t) {
  const auto id = audio_identity(t.resolved);
  if (id && id->first.hash == expected_hash) return refuse(Diag::BackupImageRebuiltAfter{display_text(t.given)});
  return refuse(Diag::BackupSectorsFromOtherDisc{display_text(t.given)});
}

// The saved sectors below the recorded end, laid over the image as a restore
// would write them.
std::shared_ptr<const file::SectorOverlay> restored_view(const std::vector<RestoredRange>& ranges, std::uint64_t R) {
  auto overlay = std::make_shared<file::SectorOverlay>();
  for (const auto& r : ranges) {
    const std::uint64_t begin = r.begin();
    if (begin >= R) continue;
    (void)overlay->lay(r.start_lsn, r.bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(r.bytes.size(), R - begin))));
  }
  return overlay;
}

// Whether the open target is the disc this sector backup was taken from, and
// whether the restore would leave an SACD image. Its length comes first; then
// the target must read as an SACD image, and so must the image with the saved
// sectors laid over it. The fingerprint is compared with the target's own
// bytes where its own Area TOC places the audio, never where the manifest
// says it lies and never with bytes the backup itself brings.
std::expected<void, SacdError> sector_identity(io::File& file, const fs::path& folder, const Manifest& m,
                                               const Target& t, bool target_given,
                                               const std::vector<RestoredRange>& ranges) {
  auto L = io::file_length(file);
  if (!L) return io_error(L.error());
  const std::uint64_t R = m.iso_size_before;
  if (*L < R || *L - R > GROWTH_ALLOWED) {
    if (auto r = size_refusal(file, *L < R, m, t, ranges); !r) return std::unexpected(r.error());
  }
  // Its recorded length is what must read as an image: the bytes past it are
  // cut, and only when they are zero.
  const auto own = read::import_iso_overlaid(t.resolved, nullptr, R);
  if (!is_sacd(own)) {
    // Longer, and an image only at its own length: saved again since by a
    // rebuild. Its audio tells whether it is still the backup's disc.
    if (auto r = regrown_refusal(t, m, ranges)) return std::unexpected(std::move(*r));
    return refuse(Diag::RestoreTargetNotSacd{display_text(t.given)});
  }
  if (!is_sacd(read::import_iso_overlaid(t.resolved, restored_view(ranges, R), R)))
    return refuse(Diag::RestoreBackupNotSacd{});
  if (m.fingerprint) {
    if (!fingerprint_len_fits(m.fingerprint->len)) return refuse(Diag::BackupManifestDamaged{});
    switch (judge(file, *own, m, ranges)) {
      case Verdict::Same: return {};
      case Verdict::Moved: return refuse(Diag::BackupImageRebuiltAfter{display_text(t.given)});
      case Verdict::Other: return fingerprint_refusal(m.fingerprint->hash, t);
      case Verdict::Unjudged: break;
    }
  }
  // No fingerprint can tell. A caller names the target only once the person
  // has confirmed it after the warning that says so; else this backup's
  // marker on the image ties the two.
  if (!target_given && !this_backups_marker_is_on(t.given, folder)) {
    if (m.fingerprint) return refuse(Diag::BackupIdentityUnjudged{display_text(t.given)});
    return refuse(Diag::BackupIdentityNoFingerprint{display_text(t.given)});
  }
  return {};
}

// A sector backup puts back texts, never audio: a saved sector inside an
// area's track area, placed by the image's own Area TOC or by the one the
// restore would leave, must hold the image's bytes already. Bytes past the
// image's end are judged by the length checks.
std::expected<void, SacdError> audio_untouched(const Target& t, const Manifest& m, const std::vector<RestoredRange>& ranges) {
  const std::uint64_t R = m.iso_size_before;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> audio;
  for (const auto& view : {std::shared_ptr<const file::SectorOverlay>(), restored_view(ranges, R)}) {
    const auto disc = read::import_iso_overlaid(t.resolved, view, R);
    if (is_sacd(disc)) std::ranges::copy(track_areas(*disc), std::back_inserter(audio));
  }
  if (audio.empty()) return {};
  auto file = io::open_existing(t.resolved, false, io::Follow::NoLinks);
  if (!file) return io_error(file.error());
  std::vector<std::uint8_t> own(SECTOR);
  for (const auto& r : ranges) {
    for (std::uint64_t k = 0; k < r.bytes.size() / SECTOR; ++k) {
      const std::uint64_t lsn = std::uint64_t{r.start_lsn} + k;
      if ((lsn + 1) * SECTOR > R) break;
      const bool in_audio = std::ranges::any_of(audio, [&](const auto& a) { return lsn >= a.first && lsn < a.second; });
      if (!in_audio) continue;
      auto n = io::pread_all(*file, lsn * SECTOR, own);
      if (!n) return io_error(n.error());
      if (*n != SECTOR) continue;
      if (std::equal(own.begin(), own.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(k * SECTOR))) continue;
      // The audio lies elsewhere in an image rebuilt since than it did.
      if (rebuilt_since(t, m, ranges)) return refuse(Diag::BackupImageRebuiltAfter{display_text(t.given)});
      return refuse(Diag::BackupAudioDiffers{display_text(t.given)});
    }
  }
  return {};
}

// "sectors.bin" read whole and checked against the manifest: its size, its
// hash, the integrity value and its count of ranges.
std::expected<std::string, SacdError> read_payload(const fs::path& folder, const Manifest& m) {
  const fs::path sectors_bin = folder / "sectors.bin";
  const auto st = stat_of(sectors_bin);
  if (!st) return io_error({errno, std::generic_category()});
  if (static_cast<std::uint64_t>(st->st_size) > MAX_SECTORS_BIN_BYTES) return refuse(Diag::BackupSectorDataIntegrity{});
  auto text = io::read_small_file(sectors_bin, MAX_SECTORS_BIN_BYTES);
  if (!text) return io_error(text.error());
  const auto payload = std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  if (m.payload_hash && hash::fnv1a64(payload) != *m.payload_hash) return refuse(Diag::BackupSectorDataIntegrity{});
  if (m.integrity &&
      manifest_integrity(m.iso_path, m.iso_size_before, m.kind, m.ranges, m.fingerprint, payload) != *m.integrity)
    return refuse(Diag::BackupManifestSectorMismatch{});
  if (payload.size() < 4) return end_of_file();
  const std::uint32_t count = std::uint32_t{payload[0]} | std::uint32_t{payload[1]} << 8 |
                              std::uint32_t{payload[2]} << 16 | std::uint32_t{payload[3]} << 24;
  if (count != m.ranges.size()) return refuse(Diag::BackupIndexManifestDisagree{});
  return std::move(*text);
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The first non-zero byte of [from, to) of the file, or nothing.
std::expected<std::optional<std::uint64_t>, SacdError> first_nonzero(io::File& file, std::uint64_t from,
                                                                     std::uint64_t to) {
  std::vector<std::uint8_t> chunk(CHUNK);
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, to - from));
    auto n = io::pread_all(file, from, std::span(chunk.data(), want));
    if (!n) return io_error(n.error());
    if (*n < want) return end_of_file();
    for (std::size_t i = 0; i < want; ++i) {
      if (chunk[i] != 0) return from + i;
    }
    from += want;
  }
  return std::nullopt;
}

// Where the image's own tables, read at its whole length, end: the last
// area's TOC-2 block. A rebuild that grew the image lays them out past its
// old end; bytes merely appended to it lie after them.
std::optional<std::uint64_t> tables_end(const fs::path& image) {
  const auto disc = read::import_iso(image);
  if (!is_sacd(disc)) return std::nullopt;
  std::uint64_t end = 0;
  for (const auto& r : disc->master) end += r.byte_len();
  for (const auto& a : disc->areas) {
    for (const auto* block : {&a.toc_1, &a.post_audio, &a.toc_2})
      for (const auto& r : *block) end += r.byte_len();
    end += a.audio.len;
  }
  return end;
}

// What a restore would cut off the image must be zero: the backup's own
// bytes at or past the recorded end, and every byte of the image past it
// that no range covers. An image of the backup's audio whose own tables
// reach past the recorded end was saved again since by a rebuild, and is
// called that; only data nothing explains is an inconsistency to report.
std::expected<void, SacdError> nothing_cut(io::File& file, const Manifest& m, const Target& t,
                                           const std::vector<RestoredRange>& ranges) {
  const std::uint64_t R = m.iso_size_before;
  for (const auto& r : ranges) {
    const std::uint64_t begin = r.begin();
    for (std::size_t i = 0; i < r.bytes.size(); ++i) {
      if (begin + i >= R && r.bytes[i] != 0) return refuse(Diag::RestoreWouldTruncateRealData{(begin + i) / SECTOR});
    }
  }
  auto C = io::file_length(file);
  if (!C) return io_error(C.error());
  std::vector<ByteRange> spans;
  for (const auto& r : ranges) spans.push_back({r.begin(), r.bytes.size()});
  for (const auto& [from, to] : uncovered_truncation_gaps(R, *C, spans)) {
    auto nz = first_nonzero(file, from, to);
    if (!nz) return std::unexpected(nz.error());
    if (!*nz) continue;
    const auto tables = tables_end(t.resolved);
    if (tables && *tables > R) {
      if (auto r = regrown_refusal(t, m, ranges)) return std::unexpected(std::move(*r));
    }
    return refuse(Diag::RestoreWouldTruncateRealData{**nz / SECTOR});
  }
  return {};
}

// Whether the file holds `snapshot` again and has length `length`.
bool holds(io::File& file, const std::vector<Snapshot>& snapshot, std::uint64_t length) {
  auto len = io::file_length(file);
  if (!len || *len != length) return false;
  for (const auto& s : snapshot) {
    std::vector<std::uint8_t> back(s.bytes.size());
    auto n = io::pread_all(file, s.at, back);
    if (!n || *n != back.size() || back != s.bytes) return false;
  }
  return true;
}

std::expected<void, SacdError> prove_restored_ranges(const fs::path& target, std::uint64_t recorded,
                                                     const std::vector<RestoredRange>& ranges) {
  auto file = io::open_existing(target, false, io::Follow::NoLinks);
  if (!file) return io_error(file.error());
  auto len = io::file_length(*file);
  if (!len) return io_error(len.error());
  if (*len != recorded) return refuse(Diag::RestoreSizeMismatch{});
  std::vector<std::uint8_t> back;
  for (const auto& r : ranges) {
    const std::uint64_t begin = r.begin();
    const std::uint64_t inside = begin >= recorded ? 0 : std::min<std::uint64_t>(r.bytes.size(), recorded - begin);
    if (std::any_of(r.bytes.begin() + static_cast<std::ptrdiff_t>(inside), r.bytes.end(), [](auto b) { return b != 0; }))
      return refuse(Diag::RestoreNotProven{r.start_lsn});
    back.resize(inside);
    auto n = io::pread_all(*file, begin, back);
    if (!n) return io_error(n.error());
    if (*n != inside) return end_of_file();
    if (!std::equal(back.begin(), back.end(), r.bytes.begin())) return refuse(Diag::RestoreNotProven{r.start_lsn});
  }
  return {};
}

std::expected<Restored, SacdError> restore_sectors(const fs::path& folder, const Manifest& m, const Target& t,
                                                   bool target_given, bool keep_marker) {
  const fs::path sectors_bin = folder / "sectors.bin";
  if (!stat_of(sectors_bin)) return refuse(Diag::BackupSectorsMissing{});
  // The file that is missing: the caller's target when one was given.
  if (!t.exists) return std::unexpected(SacdError(SacdError::IsoMissing{display_text(t.given)}));
  const auto text = read_payload(folder, m);
  if (!text) return std::unexpected(text.error());
  auto ranges = parse_payload(bytes_of(*text), m);
  if (ranges) {
    if (auto a = audio_untouched(t, m, *ranges); !a) return std::unexpected(a.error());
  }

  Guarded guard;
  if (!keep_marker) {
    if (auto l = take_lock(guard, t); !l) return std::unexpected(l.error());
  }
  auto file = open_target(t);
  if (!file) return std::unexpected(file.error());
  if (!ranges) return std::unexpected(ranges.error());
  if (auto same = sector_identity(*file, folder, m, t, target_given, *ranges); !same) return std::unexpected(same.error());
  if (auto kept = nothing_cut(*file, m, t, *ranges); !kept) return std::unexpected(kept.error());
  const std::uint64_t R = m.iso_size_before;
  auto C = io::file_length(*file);
  if (!C) return io_error(C.error());

  // What the image holds now where a range will be written, below its end.
  std::vector<Snapshot> snapshot;
  for (const auto& r : *ranges) {
    const std::uint64_t begin = r.begin();
    if (begin >= *C) continue;
    Snapshot s{begin, std::vector<std::uint8_t>(std::min<std::uint64_t>(r.bytes.size(), *C - begin))};
    auto n = io::pread_all(*file, begin, s.bytes);
    if (!n) return io_error(n.error());
    if (*n != s.bytes.size()) return end_of_file();
    snapshot.push_back(std::move(s));
  }

  if (!keep_marker) {
    if (auto a = arm_marker(guard, t, folder); !a) return std::unexpected(a.error());
  }
  // From the first write on, a failure either puts the image back provably
  // or leaves it marked as unfinished.
  for (const auto& r : *ranges) {
    const std::uint64_t begin = r.begin();
    if (begin >= R) continue;
    const auto below = r.bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(r.bytes.size(), R - begin)));
    if (auto w = io::pwrite_all(*file, begin, below); !w) {
      bool back = true;
      for (const auto& s : snapshot) {
        if (!io::pwrite_all(*file, s.at, s.bytes)) back = false;
      }
      if (back) {
        auto len = io::file_length(*file);
        back = len && (*len == *C || io::truncate(*file, *C));
      }
      if (back) back = static_cast<bool>(io::sync(*file)) && holds(*file, snapshot, *C);
      if (!back) return interrupted(t, folder);
      guard.drop_marker();
      return io_error(w.error());
    }
  }
  if (auto tr = io::truncate(*file, R); !tr) {
    (void)io::truncate(*file, *C);
    return interrupted(t, folder);
  }
  if (auto s = io::sync(*file); !s) return interrupted(t, folder);
  if (auto c = file->close(); !c) return interrupted(t, folder);
  if (auto proof = prove_restored_ranges(t.resolved, R, *ranges); !proof) {
    if (proof.error().get_if<SacdError::Localized>()) return std::unexpected(proof.error());
    return interrupted(t, folder);
  }
  return finished(folder, t, keep_marker);
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a.lexically_normal() == b.lexically_normal();
}

std::optional<std::pair<Fingerprint, std::size_t>> audio_identity(const fs::path& image) {
  auto disc = read::import_iso(image);
  if (!disc) return std::nullopt;
  const auto start = audio_start(*disc);
  if (!start) return std::nullopt;
  auto file = io::open_existing(image, false);
  if (!file) return std::nullopt;
  // Only the track area's own bytes tell the disc: the window stops at its end.
  const auto end = track_area_end(*disc, start->first);
  if (!end) return std::nullopt;
  auto fp = read_fingerprint(*file, start->first, {}, window_len_within(start->first, *end));
  if (!fp) return std::nullopt;
  return std::pair{*fp, start->second};
}

bool this_backups_marker_is_on(const fs::path& target, const fs::path& backup_folder) {
  auto found = marker::find_for(target);
  return found && same_path(fs::path(found->second.backup_folder), backup_folder);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> uncovered_truncation_gaps(std::uint64_t recorded_len,
                                                                               std::uint64_t current_len,
                                                                               std::span<const ByteRange> ranges) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
  if (recorded_len >= current_len) return gaps;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> clips;
  for (const auto& r : ranges) {
    const std::uint64_t start = std::max(r.start, recorded_len);
    const std::uint64_t end = std::min(r.start + r.len, current_len);
    if (start < end) clips.emplace_back(start, end);
  }
  std::sort(clips.begin(), clips.end());
  std::uint64_t cursor = recorded_len;
  for (const auto& [start, end] : clips) {
    if (start > cursor) gaps.emplace_back(cursor, start);
    cursor = std::max(cursor, end);
  }
  if (cursor < current_len) gaps.emplace_back(cursor, current_len);
  return gaps;
}

IdentityDoubt identity_doubt(const fs::path& backup_folder, const Manifest& m, const fs::path& image) {
  if (m.kind == BackupKind::FullFile) {
    if (m.fingerprint) return IdentityDoubt::None;
    // A full copy whose audio pairs with the image's is compared with it
    // byte for byte before it replaces it: the audio tells the disc.
    const auto t = resolve_target(image);
    if (t && t->exists && audio_told(backup_folder / "original.iso", *t)) return IdentityDoubt::None;
    return IdentityDoubt::NoFingerprint;
  }
  if (!m.fingerprint) return IdentityDoubt::NoFingerprint;
  if (!fingerprint_len_fits(m.fingerprint->len)) return IdentityDoubt::None;
  const auto own = read::import_iso_overlaid(image, nullptr, m.iso_size_before);
  if (!is_sacd(own)) return IdentityDoubt::None;
  auto file = io::open_existing(image, false);
  // Whether the window can judge at all does not depend on the saved bytes.
  return file && judge(*file, *own, m, {}) == Verdict::Unjudged ? IdentityDoubt::Unjudged : IdentityDoubt::None;
}

fs::path file_written(const fs::path& target) {
  // Made absolute first: a relative name of a file that is not there yet
  // would otherwise come back as given and read as another file.
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  const fs::path real = fs::weakly_canonical(ec ? target : absolute, ec);
  return ec ? target : real;
}

bool identity_unproven(const SacdError& e) {
  const auto* l = e.get_if<SacdError::Localized>();
  return l && (std::holds_alternative<Diag::BackupIdentityNoFingerprint>(l->diag.value) ||
               std::holds_alternative<Diag::BackupIdentityUnjudged>(l->diag.value) ||
               std::holds_alternative<Diag::BackupIdentityUnverified>(l->diag.value));
}

std::optional<SacdError> identity_refusal(const fs::path& backup_folder, const std::optional<fs::path>& target,
                                          Audio audio) {
  auto m = parse_manifest(backup_folder / "manifest.json");
  if (!m) return std::nullopt;
  auto t = resolve_target(target ? *target : fs::path(m->iso_path));
  if (!t) return t.error();
  if (!t->exists) return std::nullopt;
  if (m->kind == BackupKind::FullFile) {
    const fs::path original = backup_folder / "original.iso";
    if (!stat_of(original)) return std::nullopt;
    // The restore names a damaged copy so, whatever else it fails; so does
    // its preview.
    if (!is_sacd(read::import_iso(original)))
      return unless_damaged(original, *m, SacdError::localized(Diag::RestoreBackupNotSacd{}));
    if (audio == Audio::LeftToTheRestore) {
      if (auto same = full_file_identity(original, backup_folder, *m, *t, target.has_value()); !same)
        return unless_damaged(original, *m, same.error());
      if (auto paired = paired_audio(original, *t); !paired) return unless_damaged(original, *m, paired.error());
      return std::nullopt;
    }
    if (auto same = full_file_same_disc(original, backup_folder, *m, *t, target.has_value()); !same)
      return unless_damaged(original, *m, same.error());
    return std::nullopt;
  }
  // A payload that does not read is the restore's to name.
  const auto text = read_payload(backup_folder, *m);
  if (!text) return std::nullopt;
  const auto ranges = parse_payload(bytes_of(*text), *m);
  if (!ranges) return std::nullopt;
  auto file = io::open_existing(t->resolved, false, io::Follow::NoLinks);
  if (!file) return SacdError::from_error_code(file.error());
  if (auto a = audio_untouched(*t, *m, *ranges); !a) return a.error();
  if (auto same = sector_identity(*file, backup_folder, *m, *t, target.has_value(), *ranges); !same) return same.error();
  if (auto kept = nothing_cut(*file, *m, *t, *ranges); !kept) return kept.error();
  return std::nullopt;
}

std::expected<Restored, SacdError> restore_inner(const fs::path& backup_folder, const std::optional<fs::path>& target,
                                                 bool keep_marker) {
  const fs::path manifest_json = backup_folder / "manifest.json";
  if (!stat_of(manifest_json)) return refuse(Diag::BackupManifestMissing{});
  auto m = parse_manifest(manifest_json);
  if (!m) return std::unexpected(m.error());
  auto t = resolve_target(target ? *target : fs::path(m->iso_path));
  if (!t) return std::unexpected(t.error());
  if (m->kind == BackupKind::FullFile) return restore_full_file(backup_folder, *m, *t, target.has_value(), keep_marker);
  return restore_sectors(backup_folder, *m, *t, target.has_value(), keep_marker);
}

}  // namespace sacd_core::backup
