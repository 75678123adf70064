#include "orvisk/sacd/trevane/extract/track_writer.hpp"

#include <string>
#include <thread>
#include <utility>

#include "orvisk/sacd/trevane/extract/channel.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/dsf.hpp"

namespace orvisk::sacd::trevane::extract {
namespace {

namespace c = ::sacd_core::audio::container;

}  // namespace

template <class T>
WriteResult run_track_writer(ParallelDecoder<T>& decoder, std::uint32_t n, const ProgressFn& progress,
                             const CancelFn& cancel, const std::type_identity_t<TrackWriterBody<T>>& writer) {
  auto [sending, receiving] = make_channel<T>(kTrackChannelFrames);
  std::optional<ContainerError> producer;
  WriteResult written;
  bool panicked = false;
  {
    // The thread's results are read only after the join at the end of this
    // block.
    std::jthread thread([&writer, &written, &panicked, rx = std::move(receiving)]() mutable {
      try {
        // Dropped as soon as the writer is done, so that a writer that
        // stops early makes the next send fail instead of waiting.
        Receiver<T> mine = std::move(rx);
        const ChannelFrames<T> frames = [&mine]() -> std::expected<T, ContainerError> {
          if (std::optional<T> frame = mine.receive()) return std::move(*frame);
          return std::unexpected(io_error("producer stopped before all frames were delivered"));
        };
        written = writer(frames);
      } catch (...) {
        panicked = true;
      }
    });
    // Declared after the thread: on every way out of this block, an
    // exception included, the sending side closes before the join, so the
    // writer can never wait for frames that will not come.
    Sender<T> tx = std::move(sending);
    for (std::uint32_t i = 0; i < n; ++i) {
      progress(event::FramesDone{i, n});
      if (cancel()) {
        producer = io_error("extract cancelled");
        break;
      }
      std::expected<T, ContainerError> frame = decoder.next_frame();
      if (!frame) {
        producer = std::move(frame.error());
        break;
      }
      // A failed send means the writer has already ended; its result says why.
      if (!tx.send(std::move(*frame))) break;
    }
    tx.close();
    thread.join();
  }
  if (producer) return std::unexpected(std::move(*producer));
  if (panicked) return std::unexpected(io_error("writer thread panicked"));
  return written;
}

template WriteResult run_track_writer<Planes>(ParallelDecoder<Planes>&, std::uint32_t, const ProgressFn&,
                                              const CancelFn&, const TrackWriterBody<Planes>&);
template WriteResult run_track_writer<std::vector<std::uint8_t>>(ParallelDecoder<std::vector<std::uint8_t>>&,
                                                                 std::uint32_t, const ProgressFn&, const CancelFn&,
                                                                 const TrackWriterBody<std::vector<std::uint8_t>>&);

WriteResult run_track_writer(ParallelDecoder<Planes>& decoder, std::uint32_t n, const ProgressFn& progress,
                             const CancelFn& cancel, c::Sink& sink, const c::TrackMeta& meta) {
  return run_track_writer<Planes>(decoder, n, progress, cancel, [&sink, &meta, n](const ChannelFrames<Planes>& frames) {
    return c::dsf::write_dsf(sink, meta, n, frames);
  });
}

WriteResult run_track_writer(ParallelDecoder<std::vector<std::uint8_t>>& decoder, std::uint32_t n,
                             const ProgressFn& progress, const CancelFn& cancel, c::Sink& sink,
                             const c::TrackMeta& meta, const std::optional<c::markers::MarkerSet>& markers,
                             std::uint32_t frame_size) {
  using Bytes = std::vector<std::uint8_t>;
  return run_track_writer<Bytes>(decoder, n, progress, cancel,
                                 [&sink, &meta, &markers, n, frame_size](const ChannelFrames<Bytes>& frames) {
                                   return c::dff::write_dff_dsd_marked(sink, meta, markers, n, frame_size, frames);
                                 });
}

}  // namespace orvisk::sacd::trevane::extract
