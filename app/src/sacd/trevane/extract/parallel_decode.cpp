/*
 * Decodes frames on background threads while the caller's thread reads ahead, and hands the
 * results out in frame order. Calls to next_frame drive everything: they drain the ready frames,
 * then join the running decode, start the prefetched chunk and read the one after it. At most one
 * chunk is decoding and one is waiting at a time. The queue and the read position belong to the
 * calling thread, while a decode thread works on its own copies and shares just the stop flag and
 * its result slot.
 */
#include "orvisk/sacd/trevane/extract/parallel_decode.hpp"

#include <algorithm>

#include "sacd_core/audio/dst/claim.hpp"

namespace orvisk::sacd::trevane::extract {
namespace {

namespace dst = ::sacd_core::audio::dst;

}  // namespace

std::size_t chunk_frames_for(std::size_t threads, std::uint8_t channels) {
  // Two and a half MiB per thread, held between 32 and 128: 4 threads give 10 and are raised to
  // 32, 16 give 40, and 64 give 160 and are cut to 128.
  const std::size_t budget_mib = std::clamp<std::size_t>(5 * threads / 2, 32, 128);
  const std::size_t frames = budget_mib * 1'048'576 / (std::max<std::size_t>(channels, 1) * dst::kSacdFrameLen);
  // A chunk has at least one frame for each thread, even when many channels make the frames large.
  return std::max(frames, threads);
}

DecodeSettings DecodeSettings::for_machine(std::uint8_t channels) {
  DecodeSettings s;
  s.threads = decode_threads();
  s.chunk_frames = chunk_frames_for(s.threads, channels);
  return s;
}

Planes map_channels(DsdFrame&& frame) { return std::move(frame.planes); }

template <class T>
ParallelDecoder<T>::ParallelDecoder(std::span<const MultiplexedFrame> frames, FrameByteReader& reader,
                                    std::uint8_t channels, std::uint32_t end, DecodeSettings settings, Map map)
    : frames_(frames), reader_(reader), channels_(channels), end_(end), settings_(std::move(settings)), map_(std::move(map)) {
  // Zero is raised to one. A chunk size of zero would make read_chunk return nothing, which
  // next_frame takes for the end of the source.
  settings_.threads = std::max<std::size_t>(settings_.threads, 1);
  settings_.chunk_frames = std::max<std::size_t>(settings_.chunk_frames, 1);
}

template <class T>
ParallelDecoder<T>::~ParallelDecoder() {
  // The workers test the flag before each claim; the thread's handle joins.
  stop_->store(true);
  pending_.reset();
}

// Reads the raw bytes of the next chunk, or nothing at the end. If the frames lie close together,
// one span covering them all is read and cut up; otherwise each frame is read by itself.
template <class T>
std::expected<std::optional<typename ParallelDecoder<T>::Chunk>, ContainerError> ParallelDecoder<T>::read_chunk() {
  if (next_index_ >= end_) return std::nullopt;
  const std::uint64_t wanted = std::uint64_t{next_index_} + settings_.chunk_frames;
  const std::size_t stop =
      static_cast<std::size_t>(std::min<std::uint64_t>({wanted, std::uint64_t{end_}, std::uint64_t{frames_.size()}}));
  Chunk chunk;
  std::uint64_t low = UINT64_MAX, high = 0;
  bool any_piece = false;
  for (std::size_t i = next_index_; i < stop; ++i) {
    for (const PacketSlice& s : frames_[i].slices) {
      any_piece = true;
      low = std::min(low, s.offset);
      // The end is capped instead of wrapping round, since a wrapped end would look small and hide
      // how far the slice reaches.
      const std::uint64_t top = s.offset > UINT64_MAX - s.len ? UINT64_MAX : s.offset + s.len;
      high = std::max(high, top);
    }
  }
  // Gaps between slices are read as well, hence the limit. Slices at 1000 with 200 bytes and at
  // 1300 with 100 bytes give a span of 400 bytes, and the second one starts at 300 within it.
  if (stop > next_index_ && any_piece && high > low && high - low <= settings_.max_span) {
    span_.resize(static_cast<std::size_t>(high - low));
    for (std::uint64_t done = 0; done < span_.size();) {
      const std::uint64_t piece = std::min<std::uint64_t>(kReadPiece, span_.size() - done);
      auto r = reader_.read(low + done, std::span(span_).subspan(static_cast<std::size_t>(done), static_cast<std::size_t>(piece)));
      if (!r) return std::unexpected(io_error("read: " + r.error()));
      done += piece;
    }
    chunk.reserve(stop - next_index_);
    for (std::size_t i = next_index_; i < stop; ++i) {
      // A frame without slices still adds an empty entry, so positions in the chunk keep matching
      // frame indexes.
      std::vector<std::uint8_t> bytes;
      for (const PacketSlice& s : frames_[i].slices) {
        const std::uint64_t from = s.offset - low;
        if (from + s.len > span_.size()) {
          return std::unexpected(io_error("frame slice outside the chunk span (short read or inconsistent frame map)"));
        }
        bytes.insert(bytes.end(), span_.begin() + static_cast<std::ptrdiff_t>(from),
                     span_.begin() + static_cast<std::ptrdiff_t>(from + s.len));
      }
      chunk.push_back(std::move(bytes));
    }
    // The position moves on only once the whole chunk has been cut.
    next_index_ = static_cast<std::uint32_t>(stop);
  } else {
    std::size_t cursor = next_index_;
    while (chunk.size() < settings_.chunk_frames && next_index_ < end_) {
      auto bytes = read_frame_dst(frames_, cursor, reader_, end_);
      next_index_ = static_cast<std::uint32_t>(cursor);
      if (!bytes) return std::unexpected(bytes.error());
      chunk.push_back(std::move(*bytes));
    }
  }
  if (chunk.empty()) return std::nullopt;
  return chunk;
}

template <class T>
void ParallelDecoder<T>::spawn_decode(Chunk chunk) {
  auto p = std::make_unique<Pending>();
  // The thread writes its results through this raw pointer, so the record must outlive the thread.
  // Moving the unique_ptr later does not change the address.
  Pending* slot = p.get();
  p->thread = std::jthread([slot, chunk = std::move(chunk), map = map_, settings = settings_, channels = channels_,
                            stop = stop_]() mutable {
    try {
      if (settings.on_decode_thread) settings.on_decode_thread();
      const std::function<bool()> cancel = [&stop] { return stop->load(); };
      std::atomic<bool> cancelled{false};
      const Result failed = std::unexpected(dst::DstError(dst::DstError::DecodeWorkerPanicked{}));
      slot->results = dst::claim::run(
          chunk.size(), dst::claim::Options{settings.threads, dst::kClaimFrames, nullptr, &cancel, &cancelled}, failed,
          [&](std::size_t i) -> Result {
            dst::DecodeResult d = dst::decode_frame(chunk[i], channels, dst::kSacdFrameLen);
            if (!d) return std::unexpected(std::move(d.error()));
            return map(std::move(*d));
          });
    } catch (...) {
      // An exception leaving a thread function would terminate the process, so it becomes a flag
      // that next_frame tests after the join.
      slot->results.clear();
      slot->panicked = true;
    }
  });
  pending_ = std::move(p);
}

template <class T>
std::expected<T, ContainerError> ParallelDecoder<T>::next_frame() {
  const auto take = [this] {
    T front = std::move(ready_.front());
    ready_.pop_front();
    return front;
  };
  // This is also how the last call ends: with no decode pending and the position at the end,
  // read_chunk returns nothing.
  const auto ended = [this] { return std::unexpected(ContainerError(ContainerError::SourceEnded{end_, next_index_})); };
  if (!ready_.empty()) return take();
  if (!pending_) {
    auto first = read_chunk();
    if (!first) return std::unexpected(first.error());
    if (!*first) return ended();
    // Decoding starts before the second read, so that the two overlap.
    spawn_decode(std::move(**first));
    auto ahead = read_chunk();
    if (!ahead) return std::unexpected(ahead.error());
    prefetched_ = std::move(*ahead);
  }
  // Taken out of the member first, because spawn_decode below fills pending_ again. The results
  // may be read only after the join.
  std::unique_ptr<Pending> done = std::move(pending_);
  done->thread.join();
  if (done->panicked) return std::unexpected(io_error("decode thread panicked"));
  if (prefetched_) {
    Chunk next = std::move(*prefetched_);
    prefetched_.reset();
    spawn_decode(std::move(next));
    auto ahead = read_chunk();
    if (!ahead) return std::unexpected(ahead.error());
    prefetched_ = std::move(*ahead);
  }
  for (Result& r : done->results) {
    if (!r) return std::unexpected(io_error("decode: " + r.error().display()));
    ready_.push_back(std::move(*r));
  }
  if (ready_.empty()) return ended();
  return take();
}

// The member templates are defined in this source file, so each result type used elsewhere needs
// its own instantiation here.
template class ParallelDecoder<Planes>;
template class ParallelDecoder<std::vector<std::uint8_t>>;

}  // namespace orvisk::sacd::trevane::extract
