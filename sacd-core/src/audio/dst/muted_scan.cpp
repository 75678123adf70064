#include "sacd_core/audio/dst/muted_scan.hpp"

#include <algorithm>
#include <thread>

#include "sacd_core/audio/dst/decode.hpp"

namespace sacd_core::audio::muted {

void run_muted_batch(std::vector<BatchEntry>& batch, std::uint8_t n_channels, std::size_t threads,
                     const std::vector<std::vector<std::uint8_t>>& channels_by_track,
                     std::vector<std::vector<ChannelResults>>& results, std::uint64_t& failures) {
  std::vector<dst::FrameBytes> frames;
  frames.reserve(batch.size());
  for (auto& e : batch) frames.push_back(std::move(e.bytes));
  const auto decoded = dst::decode_frames_parallel(frames, n_channels, threads);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const BatchEntry& e = batch[i];
    if (!decoded[i]) {
      ++failures;
      continue;
    }
    const auto& channels = channels_by_track[e.track];
    for (std::size_t j = 0; j < channels.size(); ++j) {
      results[e.track][j].emplace_back(e.position, frame_bytes(decoded[i]->planes, channels[j]));
    }
  }
  batch.clear();
}

MutedScan scan_muted_channels(const area::AreaSpan& area, std::span<const MutedTrack> tracks,
                              const area::ReadFn& read, const MutedProgress& progress, std::size_t threads) {
  MutedScan out;
  std::vector<std::vector<std::uint8_t>> channels_by_track;
  bool any = false;
  for (const MutedTrack& t : tracks) {
    channels_by_track.push_back(unavailable_channels(area.n_channels, t.mute_flags));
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
    if (!n) continue;  // FF FF FF
    const auto hit = std::find_if(tracks.begin(), tracks.end(), [&](const MutedTrack& t) {
      return *n >= t.start && std::uint64_t{*n} < std::uint64_t{t.start} + t.length;
    });
    if (hit == tracks.end()) continue;
    const auto track = static_cast<std::size_t>(hit - tracks.begin());
    if (channels_by_track[track].empty()) continue;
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
    batch.push_back(BatchEntry{track, *n - hit->start, std::move(bytes)});
    if (batch.size() == kMutedBatch) {
      run_muted_batch(batch, area.n_channels, threads, channels_by_track, out.results, out.failures);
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

}  // namespace sacd_core::audio::muted
