/*
 * Keeps a marker file beside a disc image while a write to it is unfinished, and finds such
 * markers again later. A caller arms before changing the image and clears once the write is
 * complete, so a marker that remains tells of an interrupted write and names the backup folder.
 * The marker holds a fingerprint, the hash of one window of the image plus the file size, by which
 * guard_for can recognise an image that was renamed. It may also hold the planned runs, which
 * runs_not_as_planned compares with what is on disk.
 */
#include "sacd_core/safety/marker.hpp"

#include <sys/stat.h>

#include <limits>

#include "safety/json.hpp"
#include "sacd_core/base/tool.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/hash.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::marker {
namespace {

namespace fs = std::filesystem;
namespace json = safety_json;
using diag::Diag;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Follows symbolic links. A missing file, a dangling link and a folder that may not be searched
// all give false.
bool metadata_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Prefers the path with links resolved, which needs the file to exist; failing that, the absolute
// path, and last the path as given.
std::string canonical_or_absolute(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (!ec) return backup::display_text(c);
  if (!p.empty()) {
    c = fs::absolute(p, ec);
    if (!ec) return backup::display_text(c);
  }
  return backup::display_text(p);
}

// The reverse preference: making a path absolute neither resolves links nor needs the folder to
// exist.
std::string absolute_or_canonical(const fs::path& p) {
  std::error_code ec;
  if (!p.empty()) {
    fs::path a = fs::absolute(p, ec);
    if (!ec) return backup::display_text(a);
  }
  fs::path c = fs::canonical(p, ec);
  if (!ec) return backup::display_text(c);
  return backup::display_text(p);
}

std::optional<Fingerprint> fingerprint_of(const fs::path& image) {
  struct stat st {};
  if (::stat(image.c_str(), &st) != 0) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> audio;
  // An image that cannot be parsed is no failure: the list stays empty, and probe_offset falls
  // back to the middle of the file.
  if (auto disc = read::import_iso(image)) {
    for (const auto& area : disc->areas) audio.emplace_back(area.audio.offset, area.audio.len);
  }
  const auto offset = probe_offset(audio, length);
  if (!offset) return std::nullopt;
  return probe_at(image, *offset);
}

// A null is accepted because arm writes one when no fingerprint could be taken.
bool read_fingerprint_value(json::Reader& r, std::optional<Fingerprint>& out) {
  if (r.peek('n')) {
    out.reset();
    return r.null();
  }
  Fingerprint fp;
  json::Field fields[] = {
      {"size", [&](json::Reader& x) { return x.unsigned_int(fp.size); }, true},
      {"offset", [&](json::Reader& x) { return x.unsigned_int(fp.offset); }, true},
      {"hash", [&](json::Reader& x) { return x.unsigned_int(fp.hash); }, true},
  };
  if (!json::read_record(r, fields)) return false;
  out = fp;
  return true;
}

// Start and count are read as 64-bit numbers limited to UINT32_MAX, so the casts below lose
// nothing.
bool read_plan(json::Reader& r, std::vector<PlannedRun>& out) {
  out.clear();
  if (!r.eat('[')) return false;
  if (r.eat(']')) return true;
  do {
    PlannedRun run;
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    json::Field fields[] = {
        {"start_lsn", [&](json::Reader& x) { return x.unsigned_int(start, UINT32_MAX); }, true},
        {"count", [&](json::Reader& x) { return x.unsigned_int(count, UINT32_MAX); }, true},
        {"hash", [&](json::Reader& x) { return x.unsigned_int(run.hash); }, true},
    };
    if (!json::read_record(r, fields)) return false;
    run.start_lsn = static_cast<std::uint32_t>(start);
    run.count = static_cast<std::uint32_t>(count);
    out.push_back(run);
  } while (r.eat(','));
  return r.eat(']');
}

std::string error_kind_text(const std::error_code& ec) {
  return std::string(error::name(SacdError::from_error_code(ec).get_if<SacdError::Io>()->kind));
}

}  // namespace

// The suffix is appended to the full name and replaces no extension, so two images that differ
// only in extension get different markers. guard_for relies on this when it cuts the suffix off
// again.
fs::path marker_path(const fs::path& image) {
  fs::path p = image;
  p += std::string(SUFFIX);
  return p;
}

// Chooses a window near the middle of the first audio area that can hold one, starting on a
// multiple of 2048. A middle of 10000 becomes 10000 / 2048 * 2048 = 8192. If no area fits, a large
// enough file is probed at its own middle, and a smaller one gets no probe.
std::optional<std::uint64_t> probe_offset(std::span<const std::pair<std::uint64_t, std::uint64_t>> audio,
                                          std::uint64_t file_length) {
  for (const auto& [a, n] : audio) {
    // Keeps the unsigned subtraction below from wrapping.
    if (n < PROBE_LEN) continue;
    if (a > U64_MAX - n) continue;
    const std::uint64_t m = a + (n - PROBE_LEN) / 2;
    const std::uint64_t offset = m / 2048 * 2048;
    if (offset > U64_MAX - PROBE_LEN) continue;
    // Rounding down can move the start in front of the area. With a = 1000 and n = PROBE_LEN +
    // 1000, m is 1500 and offset 0, so this area is passed over.
    if (offset >= a && offset + PROBE_LEN <= a + n) return offset;
  }
  if (file_length >= MIN_FILE_FOR_MIDDLE_PROBE) return file_length / 2 / 2048 * 2048;
  return std::nullopt;
}

// Gives a fingerprint only for a full window. The current file size is part of it, so an image
// that has grown or shrunk no longer matches even if the window is unchanged.
std::optional<Fingerprint> probe_at(const fs::path& image, std::uint64_t offset) {
  auto file = io::open_existing(image, false);
  if (!file) return std::nullopt;
  auto length = io::file_length(*file);
  if (!length) return std::nullopt;
  // The first comparison keeps the sum in the second from wrapping, which matters because the
  // offset may come from a marker file.
  if (offset > U64_MAX - PROBE_LEN || offset + PROBE_LEN > *length) return std::nullopt;
  std::vector<std::uint8_t> window(PROBE_LEN);
  auto n = io::pread_all(*file, offset, window);
  if (!n || *n != PROBE_LEN) return std::nullopt;
  return Fingerprint{*length, offset, hash::fnv1a64(window)};
}

// Creates the marker and returns its path. The fingerprint is taken from the image as it stands at
// this moment, so call this before the first change to it.
std::expected<fs::path, SacdError> arm(const fs::path& image, const fs::path& backup_folder,
                                       std::span<const PlannedRun> plan) {
  // Without a fingerprint the marker is still written, but guard_for then cannot link it to a
  // renamed image.
  json::Value fingerprint = json::Value::null();
  if (auto fp = fingerprint_of(image)) {
    fingerprint = json::Value::object({{"size", json::Value::uint(fp->size)},
                                       {"offset", json::Value::uint(fp->offset)},
                                       {"hash", json::Value::uint(fp->hash)}});
  }
  std::vector<std::pair<std::string, json::Value>> members = {
      {"iso_path", json::Value::string(canonical_or_absolute(image))},
      {"backup_folder", json::Value::string(absolute_or_canonical(backup_folder))},
      {"started", json::Value::string(backup::timestamp_iso())},
      {"tool_version", json::Value::string(tool::TOOL_VERSION.get_or_unknown())},
      {"fingerprint", std::move(fingerprint)},
  };
  // Written only when there is one, so that a marker without a plan reads
  // as it always has.
  if (!plan.empty()) {
    std::vector<json::Value> runs;
    for (const PlannedRun& run : plan) {
      runs.push_back(json::Value::object({{"start_lsn", json::Value::uint(run.start_lsn)},
                                          {"count", json::Value::uint(run.count)},
                                          {"hash", json::Value::uint(run.hash)}}));
    }
    members.emplace_back("plan", json::Value::array(std::move(runs)));
  }
  const json::Value doc = json::Value::object(std::move(members));
  auto text = json::dump_pretty(doc);
  if (!text) return std::unexpected(SacdError(SacdError::Io{SacdError::Io::Kind::Other, std::nullopt, text.error()}));

  const fs::path path = marker_path(image);
  // Exclusive creation lets just one of two concurrent callers succeed, and a marker from an
  // earlier write is not overwritten.
  auto file = io::create_exclusive(path, 0666);
  if (!file) {
    if (file.error() == std::errc::file_exists) {
      const auto old = read_marker(path);
      // Names the backup folder from the existing marker, or the marker file itself when its
      // content cannot be read.
      return std::unexpected(
          SacdError::localized(Diag::WriteAlreadyMarked{old ? old->backup_folder : backup::display_text(path)}));
    }
    return std::unexpected(SacdError::from_error_code(file.error()));
  }
  // Each step runs only if the one before succeeded. The content is synced before the folder
  // entry, so that success means both the marker and its name should survive a crash.
  auto step = io::write_all(*file, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  if (step) step = io::sync(*file);
  if (step) step = file->close();
  if (step) step = io::sync_folder(path.parent_path());
  if (!step) {
    (void)file->close();
    // A half-written marker would make the next arm report an unfinished write, so it is taken
    // away again.
    io::remove_quietly(path);
    return std::unexpected(SacdError::from_error_code(step.error()));
  }
  return path;
}

// Returns, in plan order, the runs whose sectors do not hash to the planned value; an empty result
// means the image matches the plan. A read error ends the check, whereas a file that is too short
// merely makes the run count as different.
std::expected<std::vector<PlannedRun>, std::error_code> runs_not_as_planned(const fs::path& image,
                                                                             std::span<const PlannedRun> plan) {
  auto file = io::open_existing(image, false);
  if (!file) return std::unexpected(file.error());
  constexpr std::uint64_t SECTOR = 2048;
  std::vector<PlannedRun> differ;
  std::vector<std::uint8_t> sector(SECTOR);
  for (const PlannedRun& run : plan) {
    // The hash runs over the sectors in order, one sector read at a time, so
    // that a run of any length costs one sector of memory.
    hash::Fnv1a64 h;
    bool whole = true;
    for (std::uint64_t k = 0; k < run.count && whole; ++k) {
      // k is 64 bits wide, so the sum and the product are too. Start 510 with k = 2 reads at 512 *
      // 2048 = 1048576.
      auto n = io::pread_all(*file, (run.start_lsn + k) * SECTOR, sector);
      if (!n) return std::unexpected(n.error());
      // A short read ends the run. The buffer may then hold bytes of the sector before, but the
      // hash no longer matters, as the run is reported anyway.
      whole = *n == SECTOR;
      h.update(sector);
    }
    if (!whole || h.value() != run.hash) differ.push_back(run);
  }
  return differ;
}

// Succeeds when there is no marker, so it can be called twice.
std::expected<void, SacdError> clear(const fs::path& image) {
  const fs::path path = marker_path(image);
  std::error_code ec;
  // remove returns false both for a missing file and for a failure; the error code tells them
  // apart.
  if (!fs::remove(path, ec)) {
    if (ec) return std::unexpected(SacdError::from_error_code(ec));
    return {};  // there was none
  }
  // Syncing the folder makes the removal last; otherwise the marker could reappear after a crash.
  if (auto s = io::sync_folder(path.parent_path()); !s) return std::unexpected(SacdError::from_error_code(s.error()));
  return {};
}

// Gives nullopt alike for a file that cannot be read and for damaged content. guard_for therefore
// asks metadata_readable as well, to tell a damaged marker from an absent one.
std::optional<Marker> read_marker(const fs::path& marker_file) {
  auto text = io::read_small_file(marker_file, MAX_MARKER_BYTES);
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  Marker m;
  json::Reader r(*text);
  json::Field fields[] = {
      {"iso_path", [&](json::Reader& x) { return x.string(m.iso_path); }, true},
      {"backup_folder", [&](json::Reader& x) { return x.string(m.backup_folder); }, true},
      {"started", [&](json::Reader& x) { return x.string(m.started); }, true},
      {"tool_version", [&](json::Reader& x) { return x.string(m.tool_version); }, true},
      {"fingerprint", [&](json::Reader& x) { return read_fingerprint_value(x, m.fingerprint); }, false},
      {"plan", [&](json::Reader& x) { return read_plan(x, m.plan); }, false},
  };
  if (!json::read_record(r, fields) || !r.at_end()) return std::nullopt;
  return m;
}

// Selects by name alone and opens nothing, so damaged markers are listed too.
std::expected<std::vector<fs::path>, std::error_code> marker_files_beside(const fs::path& folder) {
  auto entries = io::list_folder(folder);
  if (!entries) return std::unexpected(entries.error());
  std::vector<fs::path> out;
  for (auto& e : *entries) {
    const std::string text = backup::display_text(e);
    if (text.size() >= SUFFIX.size() && text.ends_with(SUFFIX)) out.push_back(std::move(e));
  }
  return out;
}

// Decides whether an unfinished write concerns this image, and the first match wins: its own
// readable marker, a failed folder listing, a neighbour's marker with the same fingerprint, its
// own damaged marker, then a damaged marker whose image is gone. A Hit without a Marker means that
// the marker exists but cannot be read.
Guard guard_for(const fs::path& image) {
  std::vector<fs::path> candidates;
  std::optional<std::string> listing_error;
  if (image.has_parent_path() || image.has_filename()) {
    // A bare file name has an empty parent, which stands for the current folder.
    const fs::path folder = image.parent_path().empty() ? fs::path(".") : image.parent_path();
    if (auto listed = marker_files_beside(folder)) {
      candidates = std::move(*listed);
    } else {
      listing_error = error_kind_text(listed.error());
    }
  }
  const fs::path own = marker_path(image);
  if (auto m = read_marker(own)) return Hit{own, std::move(m)};
  // Reported only after the image's own marker was tried, since reading that needs no listing.
  // Going on would risk answering NoMarker with neighbours unseen.
  if (listing_error) return ListingFailed{*listing_error};

  // Finds an image renamed after the marker was written: its name no longer fits, but the window
  // at the stored offset still has the stored hash and size.
  for (const auto& c : candidates) {
    auto m = read_marker(c);
    if (!m || !m->fingerprint) continue;
    auto probe = probe_at(image, m->fingerprint->offset);
    // A marker whose image still exists belongs to that image, however alike.
    if (probe && *probe == *m->fingerprint && !metadata_readable(fs::path(m->iso_path))) return Hit{c, std::move(m)};
  }
  // Comes after the fingerprint search, so a marker that can be read, and so names its backup
  // folder, is preferred to a damaged one.
  if (metadata_readable(own)) return Hit{own, std::nullopt};
  for (const auto& c : candidates) {
    // Readable markers were already judged by fingerprint above; this loop is about the damaged
    // ones.
    if (read_marker(c)) continue;
    std::string text = c.native();
    // Cutting the suffix off gives the image the marker was named after. If that image is gone, it
    // may be the present one under its former name, so the marker counts as a hit; if it exists,
    // the marker belongs to it.
    text.resize(text.size() - SUFFIX.size());
    if (!metadata_readable(fs::path(text))) return Hit{c, std::nullopt};
  }
  return NoMarker{};
}

// Reports only markers that could be read. A failed listing and a damaged marker both give nullopt
// here, so a caller that must tell them from no marker needs guard_for.
std::optional<std::pair<fs::path, Marker>> find_for(const fs::path& image) {
  Guard g = guard_for(image);
  if (auto* hit = std::get_if<Hit>(&g); hit && hit->marker) return std::pair{hit->file, *hit->marker};
  return std::nullopt;
}

}  // namespace sacd_core::marker
