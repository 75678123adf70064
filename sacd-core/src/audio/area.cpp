/*
 * Gathers the multiplexed frames of an audio area by running one shared walk engine with different
 * sinks, which keep whole frames, start offsets or payload bytes. The extract and scan functions
 * give the engine a read callback and return when it is done. FramePayloadScan and FrameStartScan
 * own a walk instead and are fed chunks and read failures by their caller, who closes it with
 * end() or starts(). Tolerance gathers the damaged spans for the tolerant variants.
 */
#include "sacd_core/audio/area.hpp"

#include <algorithm>

#include "audio/engine.hpp"

namespace sacd_core::audio::area {

std::uint64_t MultiplexedFrame::byte_len() const {
  std::uint64_t n = 0;
  for (const PacketSlice& s : slices) n += s.len;
  return n;
}

// Adds one LostSpan for a run of damage: once in_damage is set, further errors are ignored, and
// this method does not clear it. The frame number comes from the open frame's time code if it has
// one, else it is derived from prev_frame, else it is 0.
void Tolerance::damage(const MultiplexedFrame* open, std::uint32_t lsn, AudioError error) {
  if (in_damage) return;
  std::uint32_t frame = 0;
  if (open != nullptr && open->time_code.frame_number()) {
    frame = *open->time_code.frame_number();
  } else if (prev_frame) {
    frame = detail::saturating_next(*prev_frame);
  }
  lost.push_back(LostSpan{std::nullopt, std::nullopt, std::move(error), lsn, frame});
  in_damage = true;
}

// Any count other than 2 or 5, zero included, gets the limit 16.
std::uint8_t n_sectors_limit(std::uint8_t n_channels) {
  if (n_channels == 2) return 7;
  if (n_channels == 5) return 14;
  return 16;
}

namespace {

// Extraction keeps every frame, each slice list at its exact size.
struct FrameListSink : detail::NoHooks {
  std::vector<MultiplexedFrame> frames;
  std::optional<AudioError> frame(const MultiplexedFrame& f) {
    frames.push_back(MultiplexedFrame{std::vector<PacketSlice>(f.slices.begin(), f.slices.end()), f.lsn,
                                      f.time_code});
    return std::nullopt;
  }
};

// Lets a FrameStartSink serve as an engine sink. It holds a reference, so the offsets stay with
// the owner, which must outlive the adapter.
struct FrameStartAdapter : detail::NoHooks {
  FrameStartSink& inner;
  std::optional<AudioError> frame(const MultiplexedFrame& f) { return inner(f); }
};

}  // namespace

// All or nothing: if the run reports an error, the frames gathered so far go away with the sink
// and the caller gets the error alone.
std::expected<std::vector<MultiplexedFrame>, AudioError> extract_frames_until(
    const AreaSpan& area, std::optional<std::uint32_t> bound, const ReadFn& read) {
  FrameListSink sink;
  if (auto e = detail::run(detail::EngineArgs{area, read, nullptr, bound}, sink)) return std::unexpected(*e);
  return std::move(sink.frames);
}

// Damage is recorded through tol, so the result of the run is not looked at and the frames
// gathered are returned in any case.
TolerantScan extract_frames_tolerant(const AreaSpan& area, const ReadFn& read) {
  TolerantScan out;
  Tolerance tol{std::nullopt, out.lost};
  FrameListSink sink;
  detail::run(detail::EngineArgs{area, read, &tol, std::nullopt}, sink);
  out.frames = std::move(sink.frames);
  return out;
}

// The step is raised to at least 1 because operator() takes a remainder by it, and a zero would
// divide by zero.
FrameStartSink::FrameStartSink(std::uint32_t first_lsn, std::uint64_t area_len, std::size_t step,
                               std::function<bool(std::uint64_t)> progress, bool& cancelled)
    : first_lsn_(first_lsn),
      area_len_(area_len),
      step_(std::max<std::size_t>(step, 1)),
      progress_(std::move(progress)),
      cancelled_(cancelled) {}

std::optional<AudioError> FrameStartSink::operator()(const MultiplexedFrame& f) {
  // Sectors are counted from the area's first one, so with first_lsn_ 1000 a frame at 1012 gives
  // 12. A frame before the start gives 0, where a plain unsigned subtraction would wrap.
  const std::uint32_t offset = f.lsn > first_lsn_ ? f.lsn - first_lsn_ : 0;
  offsets_.push_back(offset);
  if (offsets_.size() % step_ == 0 && progress_) {
    const std::uint64_t done = std::min(area_len_, std::uint64_t{offset} * sector::kSectorBytes);
    if (!progress_(done)) {
      cancelled_ = true;
      // The error serves here as a stop signal; cancelled_ is what tells the caller that this was
      // a cancellation and not a real truncation.
      return AudioError::Truncated{0, 0};
    }
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint32_t>, AudioError> scan_frame_starts(
    const AreaSpan& area, const ReadFn& read, std::size_t step, std::function<bool(std::uint64_t)> progress,
    bool& cancelled) {
  FrameStartSink inner(static_cast<std::uint32_t>(area.start / sector::kSectorBytes), area.len, step,
                       std::move(progress), cancelled);
  FrameStartAdapter sink{{}, inner};
  if (auto e = detail::run(detail::EngineArgs{area, read, nullptr, std::nullopt}, sink)) {
    return std::unexpected(*e);
  }
  return std::move(inner.offsets());
}

// Keeps the open frame's bytes as its packets arrive, up to a limit.
struct PayloadSink : detail::NoHooks {
  std::uint64_t max_bytes;
  FramePayloadScan::OnFrame on_frame;
  std::vector<std::uint8_t> bytes;
  bool whole = true;
  void packet(std::span<const std::uint8_t> payload) {
    if (!whole) return;
    // Exactly max_bytes still fits. Once a packet does not, later ones are ignored even if small
    // enough, so bytes stays an unbroken prefix of the payload.
    if (bytes.size() + payload.size() > max_bytes) {
      whole = false;
      return;
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }
  // The one place where the buffer and the flag are reset; frame() hands both over and leaves them
  // as they are.
  void dropped() {
    bytes.clear();
    whole = true;
  }
  std::optional<AudioError> frame(const MultiplexedFrame& f) {
    on_frame(f, bytes, whole);
    return std::nullopt;
  }
};

struct FramePayloadScan::Impl {
  // Members are built in this order: tol needs lost, and walk takes tol and sink, so walk must
  // stay last.
  std::vector<LostSpan> lost;
  Tolerance tol{std::nullopt, lost};
  PayloadSink sink;
  detail::Walk<PayloadSink> walk;
  Impl(const AreaSpan& area, std::uint64_t max_bytes, OnFrame on_frame)
      : sink{{}, max_bytes, std::move(on_frame), {}, true}, walk(area, &tol, std::nullopt, sink) {}
};

FramePayloadScan::FramePayloadScan(const AreaSpan& area, std::uint64_t max_bytes, OnFrame on_frame)
    : impl_(std::make_unique<Impl>(area, max_bytes, std::move(on_frame))) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
FramePayloadScan::~FramePayloadScan() = default;
bool FramePayloadScan::ended() const { return impl_->walk.ended(); }
void FramePayloadScan::chunk(std::uint64_t first_sector, std::span<const std::uint8_t> bytes) {
  impl_->walk.chunk(first_sector, bytes);
}
void FramePayloadScan::read_failed(std::uint64_t first_sector, const AudioError& e) {
  impl_->walk.read_failed(first_sector, e);
}
void FramePayloadScan::end() { impl_->walk.end(); }

struct FrameStartScan::Impl {
  bool cancelled = false;  // never set: the feeder decides when to stop
  // The order matters as above: inner is given cancelled, sink refers to inner, and walk is given
  // sink. The huge step and the empty progress function mean that no progress is reported.
  FrameStartSink inner;
  FrameStartAdapter sink{{}, inner};
  detail::Walk<FrameStartAdapter> walk;
  explicit Impl(const AreaSpan& area)
      : inner(static_cast<std::uint32_t>(area.start / sector::kSectorBytes), area.len, SIZE_MAX, {}, cancelled),
        walk(area, nullptr, std::nullopt, sink) {}
};

FrameStartScan::FrameStartScan(const AreaSpan& area) : impl_(std::make_unique<Impl>(area)) {}
FrameStartScan::~FrameStartScan() = default;
bool FrameStartScan::ended() const { return impl_->walk.ended(); }
void FrameStartScan::chunk(std::uint64_t first_sector, std::span<const std::uint8_t> bytes) {
  impl_->walk.chunk(first_sector, bytes);
}
void FrameStartScan::read_failed(std::uint64_t first_sector, const AudioError& e) {
  impl_->walk.read_failed(first_sector, e);
}
// Ends the walk first, since an error or a last frame may still come out of that. The offsets are
// moved out, so call this once.
std::expected<std::vector<std::uint32_t>, AudioError> FrameStartScan::starts() {
  impl_->walk.end();
  if (const auto& e = impl_->walk.result()) return std::unexpected(*e);
  return std::move(impl_->inner.offsets());
}

}  // namespace sacd_core::audio::area
