/*
 * Picks the frames whose time code falls in a track that marks channels, decodes them in batches
 * and files, by track and marked channel, each frame's position with its frame_bytes result.
 * scan_muted_channels reads the area itself, first to locate the frames, then to fetch the wanted
 * ones; MutedScanner is fed chunks and lets a decode pool work on one batch while the next
 * gathers. Both go through marked_window and weigh. A MutedScanner gets its chunks first and
 * finish once, since finish moves the result out.
 */
#include "sacd_core/audio/dst/muted_scan.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include "sacd_core/audio/dst/decode.hpp"

namespace sacd_core::audio::muted {
namespace {

// The window of the frame when its Time_Code is given, falls in one and
// that window marks channels.
std::optional<std::size_t> marked_window(std::span<const MutedTrack> tracks,
                                         const std::vector<std::vector<std::uint8_t>>& channels_by_track,
                                         const area::MultiplexedFrame& f) {
  const auto n = f.time_code.frame_number();
  if (!n) return std::nullopt;  // FF FF FF
  // The end is exclusive: start 100 with length 50 takes frames 100 to 149. The sum is made in 64
  // bits so a window reaching past the 32-bit range does not wrap. Where windows overlap, the
  // first in `tracks` wins, even if it marks nothing and a later one does.
  const auto hit = std::find_if(tracks.begin(), tracks.end(), [&](const MutedTrack& t) {
    return *n >= t.start && std::uint64_t{*n} < std::uint64_t{t.start} + t.length;
  });
  if (hit == tracks.end()) return std::nullopt;
  const auto track = static_cast<std::size_t>(hit - tracks.begin());
  if (channels_by_track[track].empty()) return std::nullopt;
  return track;
}

}  // namespace

namespace {

// Each decoded frame of the batch tested on its track's marked channels.
void weigh(const std::vector<BatchEntry>& batch, std::span<const dst::DecodeResult> decoded,
           const std::vector<std::vector<std::uint8_t>>& channels_by_track,
           std::vector<std::vector<ChannelResults>>& results, std::uint64_t& failures) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const BatchEntry& e = batch[i];
    // Results pair with batch entries by index, so a list that comes back too short counts its
    // missing tail as failures. A failed frame adds one failure, however many channels its track
    // marks.
    if (i >= decoded.size() || !decoded[i]) {
      ++failures;
      continue;
    }
    const auto& channels = channels_by_track[e.track];
    for (std::size_t j = 0; j < channels.size(); ++j) {
      // j is the place in the track's marked list, not the channel number: with channels 2 and 4
      // marked, results[track][1] belongs to channel 4.
      results[e.track][j].emplace_back(e.position, frame_bytes(decoded[i]->planes, channels[j]));
    }
  }
}

}  // namespace

void run_muted_batch(std::vector<BatchEntry>& batch, std::uint8_t n_channels, std::size_t threads,
                     const std::vector<std::vector<std::uint8_t>>& channels_by_track,
                     std::vector<std::vector<ChannelResults>>& results, std::uint64_t& failures) {
  std::vector<dst::FrameBytes> frames;
  frames.reserve(batch.size());
  // Only the payload is moved out; track and position stay in the entry, where weigh still needs
  // them.
  for (auto& e : batch) frames.push_back(std::move(e.bytes));
  weigh(batch, dst::decode_frames_parallel(frames, n_channels, threads), channels_by_track, results, failures);
  batch.clear();
}

MutedScan scan_muted_channels(const area::AreaSpan& area, std::span<const MutedTrack> tracks,
                              const area::ReadFn& read, const MutedProgress& progress, std::size_t threads) {
  MutedScan out;
  std::vector<std::vector<std::uint8_t>> channels_by_track;
  bool any = false;
  for (const MutedTrack& t : tracks) {
    channels_by_track.push_back(unavailable_channels(area.n_channels, t.mute_flags));
    // One empty result list per marked channel, made up front: weigh indexes them without growing
    // anything, and the early return below still hands back an entry for each track.
    out.results.emplace_back(channels_by_track.back().size());
    any = any || !channels_by_track.back().empty();
  }
  if (!any) return out;

  const area::TolerantScan scan = area::extract_frames_tolerant(area, read);
  if (threads == 0) threads = std::max(1U, std::thread::hardware_concurrency());
  const std::uint64_t too_long = max_decodable_frame_bytes(area.n_channels);
  std::vector<BatchEntry> batch;
  std::uint64_t bytes_read = 0;
  for (const area::MultiplexedFrame& f : scan.frames) {
    const auto n = f.time_code.frame_number();
    const auto track = marked_window(tracks, channels_by_track, f);
    if (!track) continue;
    const MutedTrack* hit = &tracks[*track];
    // A frame longer than any decodable one (a damaged area can run one
    // frame on for gigabytes) is a failure, never read.
    if (f.byte_len() > too_long) {
      ++out.failures;
      continue;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(f.byte_len());
    bool ok = true;
    for (const area::PacketSlice& s : f.slices) {
      const auto got = read(s.offset, s.len);
      // A short read counts as a failed one: a frame with a hole is dropped whole, not decoded.
      if (!got || got->size() != s.len) {
        ok = false;
        break;
      }
      bytes.insert(bytes.end(), got->begin(), got->end());
    }
    if (!ok) {
      ++out.failures;
      continue;
    }
    bytes_read += bytes.size();
    // marked_window gave a track, so n holds a value and is at least the track's start: frame 130
    // in a track from 100 gets position 30.
    batch.push_back(BatchEntry{*track, *n - hit->start, std::move(bytes)});
    if (batch.size() == kMutedBatch) {
      run_muted_batch(batch, area.n_channels, threads, channels_by_track, out.results, out.failures);
      // Progress is where the last slice starts, relative to the area: offset 10240 in an area
      // from 4096 reports 6144. It is reported after a full batch, so a cancel keeps the results
      // weighed so far.
      const std::uint64_t last = f.slices.empty() ? 0 : f.slices.back().offset;
      if (!progress(bytes_read, last > area.start ? last - area.start : 0)) {
        out.cancelled = true;
        return out;
      }
    }
  }
  run_muted_batch(batch, area.n_channels, threads, channels_by_track, out.results, out.failures);
  if (!progress(bytes_read, area.len)) out.cancelled = true;
  return out;
}

// Two batches alternate: `batch` gathers frames while `decoding` keeps the tracks and positions of
// those on the pool. The scan's callback holds `this`, so an Impl must stay at one address; the
// pool is only referenced and must outlive it.
struct MutedScanner::Impl {
  area::AreaSpan area;
  std::vector<MutedTrack> tracks;
  dst::DecodePool& pool;
  std::vector<std::vector<std::uint8_t>> channels_by_track;
  MutedScan out;
  // The batch gathering, and the one decoding on the pool (with where its
  // last frame ends).
  std::vector<BatchEntry> batch;
  std::uint64_t batch_end = 0;
  std::vector<BatchEntry> decoding;
  std::uint64_t decoding_end = 0;
  std::uint64_t reached = 0;
  std::unique_ptr<area::FramePayloadScan> scan;

  Impl(const area::AreaSpan& a, std::span<const MutedTrack> t, dst::DecodePool& p)
      : area(a), tracks(t.begin(), t.end()), pool(p) {
    for (const MutedTrack& track : tracks) {
      channels_by_track.push_back(unavailable_channels(area.n_channels, track.mute_flags));
      out.results.emplace_back(channels_by_track.back().size());
    }
    scan = std::make_unique<area::FramePayloadScan>(
        area, max_decodable_frame_bytes(area.n_channels),
        [this](const area::MultiplexedFrame& f, std::span<const std::uint8_t> bytes, bool whole) {
          take_frame(f, bytes, whole);
        });
  }

  void take_frame(const area::MultiplexedFrame& f, std::span<const std::uint8_t> bytes, bool whole) {
    const auto track = marked_window(tracks, channels_by_track, f);
    if (!track) return;
    // A frame longer than any decodable one (a damaged area can run one
    // frame on for gigabytes) is a failure, never kept.
    if (!whole) {
      ++out.failures;
      return;
    }
    const std::uint32_t position = *f.time_code.frame_number() - tracks[*track].start;
    batch.push_back(BatchEntry{*track, position, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    const std::uint64_t last = f.slices.empty() ? 0 : f.slices.back().offset;
    batch_end = last > area.start ? last - area.start : 0;
    if (batch.size() == kMutedBatch) send();
  }

  // Weighs the batch on the pool, if any.
  void collect() {
    if (!pool.busy()) return;
    weigh(decoding, pool.take(), channels_by_track, out.results, out.failures);
    decoding.clear();
    reached = std::max(reached, decoding_end);
  }

  // The gathered batch goes to the pool once the one before is weighed.
  void send() {
    // Comes first because the batch on the pool still needs `decoding`, which is overwritten
    // below. It runs for an empty batch too, so nothing older stays on the pool.
    collect();
    if (batch.empty()) return;
    std::vector<dst::FrameBytes> frames;
    frames.reserve(batch.size());
    for (auto& e : batch) frames.push_back(std::move(e.bytes));
    decoding = std::move(batch);
    decoding_end = batch_end;
    batch.clear();
    pool.start(std::move(frames), area.n_channels);
  }
};

MutedScanner::MutedScanner(const area::AreaSpan& area, std::span<const MutedTrack> tracks, dst::DecodePool& pool)
    : impl_(std::make_unique<Impl>(area, tracks, pool)) {}

// A batch still on the pool is taken, so the pool is free for the next user.
MutedScanner::~MutedScanner() {
  if (impl_->pool.busy()) (void)impl_->pool.take();
}

void MutedScanner::chunk(std::uint64_t first_sector, std::span<const std::uint8_t> bytes) {
  impl_->scan->chunk(first_sector, bytes);
}
void MutedScanner::read_failed(std::uint64_t first_sector, const area::AudioError& e) {
  impl_->scan->read_failed(first_sector, e);
}
std::uint64_t MutedScanner::reached() const { return impl_->reached; }

MutedScan MutedScanner::finish(const std::function<bool(std::uint64_t reached)>& progress) {
  Impl& m = *impl_;
  m.scan->end();
  // The batch on the pool, then the last one, each weighed and reported.
  for (const bool last : {false, true}) {
    // With one batch on the pool and a few frames gathered, the first round weighs the former and
    // the second sends and weighs the latter. A round with nothing on the pool reports nothing; a
    // cancel in the first leaves the gathered frames undecoded.
    if (last) m.send();
    if (!m.pool.busy()) continue;
    m.collect();
    if (!progress(m.reached)) {
      m.out.cancelled = true;
      return std::move(m.out);
    }
  }
  if (!progress(m.area.len)) m.out.cancelled = true;
  return std::move(m.out);
}

}  // namespace sacd_core::audio::muted
