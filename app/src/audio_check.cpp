// The audio check's run: areas in order, each read once by a reader thread
// that stays a few chunks ahead, every chunk handed to the area's scans (the
// damage scan; the muted-channel scan where its tracks mark channels empty,
// decoding on one pool that lives for the run; the frame starts the seek
// tables are compared with); then the seek tables. One progress scale in
// bytes over all of it.
#include "orvisk/audio_check.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/audio/dst/muted_scan.hpp"
#include "sacd_core/audio/sector.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/records/master_toc.hpp"

namespace orvisk::audio_check {
namespace {

namespace area = sacd_core::audio::area;
namespace muted = sacd_core::audio::muted;
namespace read = sacd_core::read;
namespace sector = sacd_core::audio::sector;
using read::OpaqueKind;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// An area with a typed Area TOC, as the check reads it.
struct AreaAudio {
  std::size_t index = 0;  // in the disc's areas
  std::string name;
  TrackContext ctx;
  bool has_acc = false;  // the area carries an Access_List
  std::vector<muted::MutedTrack> windows;
  std::vector<std::vector<std::uint8_t>> marked;  // per window
  area::AreaSpan span;
  std::uint64_t present = 0;  // audio bytes inside the file
  bool any_marked = false;
};

// The mute flags TMF1 to TMF4 (Track_Flags bits 3 to 6), one to a byte.
std::uint32_t mute_flags(std::uint8_t track_flags) {
  std::uint32_t out = 0;
  for (unsigned k = 0; k < 4; ++k) out |= std::uint32_t{(track_flags >> (3 + k)) & 1U} << (8 * k);
  return out;
}

bool holds_acc(const std::vector<read::Region>& block) {
  return std::ranges::any_of(block, [](const read::Region& r) {
    if (const auto* o = r.get_if<read::OpaqueRegion>()) return o->kind == OpaqueKind::Acc;
    if (const auto* b = r.get_if<read::BytesRegion>()) return b->kind == OpaqueKind::Acc;
    return false;
  });
}

const sacd_core::area_toc::AreaToc* typed_toc(const read::DiscArea& a) {
  if (a.toc_1.empty()) return nullptr;
  return a.toc_1.front().get_if<sacd_core::area_toc::AreaToc>();
}

std::string area_name(const sacd_core::area_toc::AreaToc& toc) {
  return i18n::t(toc.kind == sacd_core::area_toc::AreaKind::Stereo ? "conf.area_name.stereo"
                                                                   : "conf.area_name.multichannel");
}

AreaAudio area_audio(const read::DiscArea& a, const sacd_core::area_toc::AreaToc& toc, std::uint64_t file_size) {
  AreaAudio out;
  out.name = area_name(toc);
  out.ctx.track_offset = toc.track_offset;
  const sacd_core::timecode::TimeCode total{toc.total_playtime[0], toc.total_playtime[1], toc.total_playtime[2]};
  out.ctx.total_play = total.frame_number();
  for (const read::Region& r : a.toc_1) {
    const auto* trl2 = r.get_if<sacd_core::trl2::Trl2>();
    if (!trl2) continue;
    for (const auto& s : trl2->starts) out.ctx.starts.push_back(s.time_code);
    for (const auto& d : trl2->durations) out.ctx.durations.push_back(d.time_code);
    for (std::size_t k = 0; k < std::min(trl2->starts.size(), trl2->durations.size()); ++k) {
      const auto start = trl2->starts[k].time_code.frame_number();
      const auto length = trl2->durations[k].time_code.frame_number();
      if (!start || !length) continue;
      out.windows.push_back(muted::MutedTrack{mute_flags(trl2->durations[k].track_flags), *start, *length});
      out.marked.push_back(muted::unavailable_channels(toc.channel_count, out.windows.back().mute_flags));
      out.any_marked = out.any_marked || !out.marked.back().empty();
    }
    break;
  }
  out.span = area::AreaSpan{a.audio.offset, a.audio.len, static_cast<std::uint8_t>(toc.area_flags & 0x0F),
                            toc.channel_count};
  out.present = file_size > a.audio.offset ? std::min(file_size - a.audio.offset, a.audio.len) : 0;
  return out;
}

// Whether the Master TOC declares version 2 or later: a channel that the
// track before or after uses may carry its sound across the boundary.
bool boundary_rule(const read::Disc& disc) {
  const read::Region* r = read::head_region_at(disc.master, 1044480);
  const auto* toc = r ? r->get_if<sacd_core::master_toc::MasterToc>() : nullptr;
  return toc && toc->version[0] >= 2;
}

// Reads into the caller's buffer; the count read (short only where the image
// ends).
using ReadInto = std::function<std::expected<std::size_t, area::AudioError>(std::uint64_t offset,
                                                                           std::span<std::uint8_t> out)>;

// Sectors per read: 1 MiB. The buffers are touched for the first time by
// every run; four of 4 MiB cost more in page faults than the reads they
// save.
constexpr std::uint64_t kReadSectors = 512;

// Reads one span of the image in chunks of kReadSectors sectors on a thread
// of its own, up to `buffers.size()` chunks ahead of the caller, into the
// caller's buffers, which outlive it and serve every span of the run. It
// stops after the last chunk, and after a chunk that failed or came short.
class ChunkReader {
 public:
  struct Chunk {
    std::uint64_t first_sector = 0;
    std::span<const std::uint8_t> bytes;
    std::optional<area::AudioError> error;  // the read failed or came short
  };

  ChunkReader(const ReadInto& read, const area::AreaSpan& span, std::vector<std::vector<std::uint8_t>>& buffers)
      : read_(read), span_(span), buffers_(buffers), slots_(buffers.size()) {
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  }
  ~ChunkReader() {
    thread_.request_stop();
    changed_.notify_all();
  }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // The next chunk, once read; nothing after the last one. Each chunk's
  // bytes stay valid until the next call.
  std::optional<Chunk> next() {
    std::unique_lock lock(mutex_);
    if (taken_ > 0) {
      --taken_;  // the chunk given last time is done with
      ++consumed_;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return produced_ > consumed_ || finished_; });
    if (produced_ == consumed_) return std::nullopt;
    ++taken_;
    return slots_[consumed_ % slots_.size()];
  }

 private:
  void run(const std::stop_token& stop) {
    const std::uint64_t sectors = span_.len / sector::kSectorBytes;
    for (std::uint64_t i = 0; i < sectors;) {
      const std::uint64_t n = std::min<std::uint64_t>(kReadSectors, sectors - i);
      std::size_t slot = 0;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return produced_ - consumed_ < slots_.size(); })) return;
        slot = produced_ % slots_.size();
      }
      auto& buffer = buffers_[slot];
      const std::size_t asked = n * sector::kSectorBytes;
      if (buffer.size() < asked) buffer.resize(asked);
      Chunk c{i, std::span(buffer.data(), asked), std::nullopt};
      auto got = read_(span_.start + i * sector::kSectorBytes, std::span(buffer.data(), asked));
      if (!got) {
        c.error = got.error();
      } else if (*got < asked) {
        c.error = area::AudioError::Truncated{asked * 8, std::uint64_t{*got} * 8};
      }
      const bool failed = c.error.has_value();
      {
        std::lock_guard lock(mutex_);
        slots_[slot] = std::move(c);
        ++produced_;
        if (failed) finished_ = true;
      }
      changed_.notify_all();
      if (failed) return;
      i += n;
    }
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  const ReadInto& read_;
  area::AreaSpan span_;
  std::vector<std::vector<std::uint8_t>>& buffers_;
  std::vector<Chunk> slots_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t produced_ = 0, consumed_ = 0;
  std::size_t taken_ = 0;
  bool finished_ = false;
  std::jthread thread_;
};

// Chunks read ahead of the scans.
constexpr std::size_t kReadAhead = 4;

AudioCheck cancelled_result() {
  AudioCheck out;
  out.cancelled = true;
  return out;
}

// The whole check over one reader per area; `read_into` fills the caller's
// buffer.
AudioCheck check_into(const read::Disc& disc, const ReadInto& read_into, std::uint64_t file_size,
                      const Progress& progress, std::size_t threads) {
  AudioCheck out;
  std::vector<std::optional<std::string>> names;
  std::uint64_t acc_part = 0;
  std::vector<AreaAudio> areas;
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const read::DiscArea& a = disc.areas[i];
    const auto* toc = typed_toc(a);
    names.push_back(toc ? std::optional(area_name(*toc)) : std::nullopt);
    if (holds_acc(a.toc_1) || holds_acc(a.toc_2)) acc_part = sat_add(acc_part, a.audio.len);
    if (!toc) {
      out.unreadable.push_back(i18n::t_args("audio.area_toc_unreadable", {{"n", std::to_string(i + 1)}}));
      continue;
    }
    areas.push_back(area_audio(a, *toc, file_size));
    areas.back().index = i;
    areas.back().has_acc = holds_acc(a.toc_1) || holds_acc(a.toc_2);
  }
  // A disc without any area has no audio to call whole.
  if (disc.areas.empty()) out.unreadable.push_back(i18n::t("diag.no_readable_area"));

  // The bytes the check reads: each area once, however many scans the read
  // feeds. The scale says how much of the image has been read.
  std::uint64_t total = 0;
  for (const AreaAudio& a : areas) total = sat_add(total, a.present);
  std::uint64_t done = 0;
  const bool rule = boundary_rule(disc);
  bool closing = false;
  bool damaged_acc_area = false;  // damage found where a seek table points

  // One pool of decoders for the run, made when an area first needs it.
  std::optional<sacd_core::audio::dst::DecodePool> pool;
  std::vector<std::vector<std::uint8_t>> buffers(kReadAhead);
  std::map<std::size_t, std::expected<std::vector<std::uint32_t>, area::AudioError>> starts_of;

  for (const AreaAudio& a : areas) {
    area::DamageScan damage(a.span, file_size);
    std::optional<area::FrameStartScan> starts;
    if (a.has_acc) starts.emplace(a.span);
    std::optional<muted::MutedScanner> muted_scan;
    if (a.any_marked) {
      if (!pool) pool.emplace(threads);
      area::AreaSpan readable = a.span;
      readable.len = std::min(readable.len, a.present / 2048 * 2048);
      muted_scan.emplace(readable, a.windows, *pool);
    }
    // How far the area has come: the bytes read and scanned, as far as the
    // muted-channel scan, which decodes behind the reading, has followed.
    std::uint64_t read_bytes = 0;
    const auto tell = [&](std::uint64_t reached) {
      std::uint64_t here = std::min(read_bytes, a.present);
      if (muted_scan) here = std::min(here, reached);
      return progress(sat_add(done, here), total);
    };

    if (!damage.ended()) {
      ChunkReader reader(read_into, damage.span(), buffers);
      while (const auto c = reader.next()) {
        if (c->error) {
          damage.read_failed(c->first_sector, *c->error);
          if (muted_scan) muted_scan->read_failed(c->first_sector, *c->error);
          if (starts) starts->read_failed(c->first_sector, *c->error);
          break;
        }
        damage.chunk(c->first_sector, c->bytes);
        if (muted_scan) muted_scan->chunk(c->first_sector, c->bytes);
        if (starts) starts->chunk(c->first_sector, c->bytes);
        read_bytes = sat_add(read_bytes, c->bytes.size());
        if (!tell(muted_scan ? muted_scan->reached() : 0)) return cancelled_result();
      }
    }
    // The seek tables' walk reads the whole area: an image cut inside it
    // fails that walk where the reading stopped.
    if (starts && damage.span().len < a.span.len) {
      const std::uint64_t at = damage.span().len / 2048;
      starts->read_failed(at, area::AudioError::Truncated{(a.span.len - damage.span().len) * 8, 0});
    }

    for (const area::DamagePlace& p : damage.places()) {
      if (const auto line = damage_line(a.name, a.ctx, p)) {
        out.lines.push_back(*line);
        damaged_acc_area = damaged_acc_area || a.has_acc;
        closing = closing || std::holds_alternative<area::what::Zero>(p.what) ||
                  std::holds_alternative<area::what::BadHeader>(p.what) ||
                  std::holds_alternative<area::what::Truncated>(p.what);
      } else {
        out.unreadable.push_back(unreadable_line(a.name, p));
      }
    }
    read_bytes = a.present;
    if (starts) starts_of.emplace(a.index, starts->starts());

    if (muted_scan) {
      const auto scan = muted_scan->finish([&](std::uint64_t reached) { return tell(reached); });
      if (scan.cancelled) return cancelled_result();
      for (const muted::Finding& f : muted::findings(a.marked, scan.results, rule)) {
        out.notices.push_back(muted_line(a.name, a.ctx.track_offset, f));
      }
      // Frames left out leave the channels checked only in part: say so rather
      // than let the silence of what was read stand for the whole track.
      if (scan.failures > 0) {
        out.unreadable.push_back(i18n::t_args("audio.muted.not_examined",
                                              {{"area", a.name}, {"n", std::to_string(scan.failures)}}));
      }
    }
    done = sat_add(done, a.present);
  }

  if (acc_part > 0) {
    const auto counted = sacd_core::reflow::count_misaligned_access_lists_from(
        disc, [&](std::size_t i) -> std::expected<std::vector<std::uint32_t>, area::AudioError> {
          const auto found = starts_of.find(i);
          if (found == starts_of.end()) return std::unexpected(area::AudioError::Truncated{0, 0});
          return found->second;
        });
    if (!counted) {
      progress(total, total);
      // A comparison that failed is no pass: say that it was not made. Where
      // the audio a seek table points into is damaged, the damage lines say
      // it already: frames cannot be found in damaged audio, and calling that
      // audio unread would hide the damage behind "no verdict".
      if (!damaged_acc_area) {
        out.unreadable.push_back(i18n::t_args(
            "audio.seek_index.not_compared", {{"why", diag_render::render_reflow_error_localized(counted.error())}}));
      }
    } else if (!progress(total, total)) {
      return cancelled_result();
    } else {
      out.seek_index = seek_index_lines(*counted, names);
      for (const auto& c : *counted)
        if (c.misaligned > 0) out.seek_counts.push_back(c);
    }
  }

  if (!out.lines.empty() && closing) out.lines.push_back(i18n::t("audio.closing"));
  if (out.lines.empty() && out.unreadable.empty()) {
    out.lines.push_back(i18n::t("audio.clean"));
    out.clean = true;
  }
  if (!out.notices.empty()) out.notices.push_back(i18n::t("audio.muted.advice"));
  return out;
}

}  // namespace

namespace detail {

AudioCheck check_with(const read::Disc& disc, const area::ReadFn& read_fn, std::uint64_t file_size,
                      const Progress& progress, std::size_t threads) {
  const ReadInto read_into = [&read_fn](std::uint64_t offset,
                                        std::span<std::uint8_t> into) -> std::expected<std::size_t, area::AudioError> {
    auto got = read_fn(offset, into.size());
    if (!got) return std::unexpected(got.error());
    const std::size_t n = std::min(got->size(), into.size());
    std::copy_n(got->begin(), n, into.begin());
    return n;
  };
  return check_into(disc, read_into, file_size, progress, threads);
}

}  // namespace detail

std::expected<AudioCheck, std::string> check_disc_audio(const read::Disc& disc, const Progress& progress) {
  auto opened = sacd_core::fs::ByteSource::open(disc.source_iso);
  if (!opened) return std::unexpected(opened.error().display());
  const sacd_core::fs::ByteSource& image = *opened;
  // Only the reader thread reads the image.
  const ReadInto read_into = [&image](std::uint64_t offset,
                                      std::span<std::uint8_t> into) -> std::expected<std::size_t, area::AudioError> {
    if (!image.read_into(offset, into)) return std::unexpected(area::AudioError::Truncated{std::uint64_t{into.size()} * 8, 0});
    return into.size();
  };
  return check_into(disc, read_into, image.len(), progress, 0);
}

std::expected<AudioCheck, std::string> check_audio(const std::filesystem::path& path, const Progress& progress) {
  auto disc = read::import_iso(path);
  if (!disc) return std::unexpected(diag_render::render_error(disc.error()));
  if (disc->is_not_an_image()) return std::unexpected(i18n::t("main.not_sacd_image"));
  return check_disc_audio(*disc, progress);
}

}  // namespace orvisk::audio_check
