#pragma once
// The muted-channel scan of a whole area: the frames of tracks that mark
// channels as empty are rebuilt tolerantly, decoded in batches on worker
// threads, and each marked channel of each frame is tested for one constant
// byte. It sits here, above the audio wing's muted.hpp, because it decodes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/muted.hpp"

namespace sacd_core::audio::muted {

struct MutedTrack {
  std::uint32_t mute_flags{};
  std::uint32_t start{};   // first frame of the track's window
  std::uint32_t length{};  // frames in the window
};

struct MutedScan {
  // Per track, per channel of unavailable_channels(...) in list order.
  std::vector<std::vector<ChannelResults>> results;
  std::uint64_t failures = 0;  // frames that failed to read or to decode
  bool cancelled = false;
};

inline constexpr std::size_t kMutedBatch = 64;

struct BatchEntry {
  std::size_t track{};
  std::uint32_t position{};
  std::vector<std::uint8_t> bytes;
};

// After every batch, `progress` gets the frame bytes read so far and how far
// into the area the scan has come: the offset from the area's start of the
// last slice of the batch's last frame (0 for a frame without slices); after
// the last batch, the area's length. A false answer cancels the scan.
using MutedProgress = std::function<bool(std::uint64_t bytes, std::uint64_t reached)>;

// `threads` 0 takes as many decode workers as the machine runs at once.
MutedScan scan_muted_channels(const area::AreaSpan& area, std::span<const MutedTrack> tracks,
                              const area::ReadFn& read, const MutedProgress& progress, std::size_t threads = 0);

// Decodes the batch (emptying it) and appends each frame's tests to the
// results of its track's channels; frames that do not decode count as
// failures.
void run_muted_batch(std::vector<BatchEntry>& batch, std::uint8_t n_channels, std::size_t threads,
                     const std::vector<std::vector<std::uint8_t>>& channels_by_track,
                     std::vector<std::vector<ChannelResults>>& results, std::uint64_t& failures);

// The same scan fed by a caller that reads the area once for several scans:
// the area's chunks go in from sector 0 on (or the chunk whose read failed),
// each frame of a track that marks channels is taken from the chunk as it
// closes, and batches of kMutedBatch frames decode on `pool` while the next
// batch gathers. `area` is the readable span (whole sectors inside the
// image). The frames, failures and results are those of
// `scan_muted_channels`.
class MutedScanner {
 public:
  MutedScanner(const area::AreaSpan& area, std::span<const MutedTrack> tracks, dst::DecodePool& pool);
  ~MutedScanner();
  MutedScanner(const MutedScanner&) = delete;
  MutedScanner& operator=(const MutedScanner&) = delete;

  void chunk(std::uint64_t first_sector, std::span<const std::uint8_t> bytes);
  void read_failed(std::uint64_t first_sector, const area::AudioError& e);
  // How far into the area the weighed frames reach: the offset from the
  // area's start of the last slice of the last frame whose batch is in.
  std::uint64_t reached() const;
  // The rest decoded and weighed; `progress` is asked after each batch with
  // `reached()` and, at the end, the area's length; false cancels.
  MutedScan finish(const std::function<bool(std::uint64_t reached)>& progress);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sacd_core::audio::muted
