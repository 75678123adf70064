#pragma once
// One track of a DST area written to a file of plain DSD while it is being
// decoded. The calling thread pulls decoded frames from the track's
// ParallelDecoder, reports progress, polls the cancel test and pushes the
// frames into a channel of 256; one writer thread takes them out and runs
// the container writer over them. The sink, the tags and the markers belong
// to the writer thread until it is joined, and every way out of the call
// joins it first.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "orvisk/sacd/trevane/extract/area.hpp"
#include "orvisk/sacd/trevane/extract/output_file.hpp"
#include "orvisk/sacd/trevane/extract/parallel_decode.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "sacd_core/audio/container/sink.hpp"

namespace orvisk::sacd::trevane::extract {

// Decoded frames that may wait between the decoder and the writer.
inline constexpr std::size_t kTrackChannelFrames = 256;

// The writer thread's frame source: the next frame from the channel, or
// "producer stopped before all frames were delivered" once the channel is
// closed.
template <class T>
using ChannelFrames = std::function<std::expected<T, ContainerError>()>;
// The container writer the writer thread runs over the channel's frames.
template <class T>
using TrackWriterBody = std::function<WriteResult(const ChannelFrames<T>&)>;

// Runs `writer` on its own thread over frames 0 .. n - 1 of `decoder`,
// sending FramesDone {i, n} and asking `cancel` before each pull. The
// result is the first failure of the pulling side (the decoder's error, or
// "extract cancelled"), which wins over what the writer returned; else the
// writer's result, "writer thread panicked" when it threw.
template <class T>
WriteResult run_track_writer(ParallelDecoder<T>& decoder, std::uint32_t n, const ProgressFn& progress,
                             const CancelFn& cancel, const std::type_identity_t<TrackWriterBody<T>>& writer);

// A DSF file of the decoded channel planes.
WriteResult run_track_writer(ParallelDecoder<Planes>& decoder, std::uint32_t n, const ProgressFn& progress,
                             const CancelFn& cancel, ::sacd_core::audio::container::Sink& sink,
                             const ::sacd_core::audio::container::TrackMeta& meta);

// A DSDIFF file of the decoded byte-interleaved frames, `frame_size` bytes
// each, with the markers.
WriteResult run_track_writer(ParallelDecoder<std::vector<std::uint8_t>>& decoder, std::uint32_t n,
                             const ProgressFn& progress, const CancelFn& cancel,
                             ::sacd_core::audio::container::Sink& sink,
                             const ::sacd_core::audio::container::TrackMeta& meta,
                             const std::optional<::sacd_core::audio::container::markers::MarkerSet>& markers,
                             std::uint32_t frame_size);

extern template WriteResult run_track_writer<Planes>(ParallelDecoder<Planes>&, std::uint32_t, const ProgressFn&,
                                                     const CancelFn&, const TrackWriterBody<Planes>&);
extern template WriteResult run_track_writer<std::vector<std::uint8_t>>(
    ParallelDecoder<std::vector<std::uint8_t>>&, std::uint32_t, const ProgressFn&, const CancelFn&,
    const TrackWriterBody<std::vector<std::uint8_t>>&);

}  // namespace orvisk::sacd::trevane::extract
