#pragma once
// DSDIFF 1.5 files per track, plain DSD or DST, written strictly forwards:
// every size is computed before the chunk it heads, so nothing is patched.
// One function per chunk kind (header and pad byte included), the tag chunks
// that follow the sound, and the two per-track writers.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "sacd_core/audio/container/sink.hpp"
#include "sacd_core/audio/container/write_behind.hpp"

namespace sacd_core::audio::container::dff {

using Written = std::expected<void, error::ContainerError>;
// Called once per frame in order; the next frame's bytes or an error that the
// writer returns unchanged.
using FrameSource = std::function<std::expected<std::vector<std::uint8_t>, error::ContainerError>()>;
// Called once per frame in order with the writer's own buffer (the same one
// every call, so a source that assigns or swaps into it allocates nothing per
// frame): fills it with the next frame's bytes or returns an error that the
// writer returns unchanged.
using FrameFill = std::function<std::expected<void, error::ContainerError>(std::vector<std::uint8_t>&)>;
// A source that returns frames, as one that fills the writer's buffer.
FrameFill filling(const FrameSource& source);

inline constexpr std::uint32_t kSampleRate = 2822400;
inline constexpr std::uint32_t kFrameBytesPerChannel = 4704;

// The CHNL ids of a channel count, or nothing when it has no layout.
std::optional<std::span<const std::string_view>> channel_ids(std::uint8_t channels);

// --- chunk primitives -------------------------------------------------------
// FRM8 and "DSD ", FVER, and the PROP header through its "SND " type: the 48
// bytes every DSDIFF file written here starts with.
Written write_form_head(Sink& w, std::uint64_t form_size, std::uint64_t prop_size);
Written write_chunk_header(Sink& w, std::string_view id, std::uint64_t size);
Written write_pad_if_odd(Sink& w, std::uint64_t length);
Written write_fver(Sink& w);
Written write_fs(Sink& w, std::uint32_t rate);
Written write_chnl(Sink& w, std::uint8_t channels);
Written write_cmpr_dsd(Sink& w);
Written write_cmpr_dst(Sink& w);
Written write_abss(Sink& w);
Written write_lsco(Sink& w, std::uint16_t configuration);
Written write_frte(Sink& w, std::uint32_t frames);
Written write_dstf(Sink& w, std::span<const std::uint8_t> frame);
Written write_dsti(Sink& w, std::span<const std::pair<std::uint64_t, std::uint32_t>> entries);
Written write_mark(Sink& w, const markers::Marker& marker);
Written write_text_chunk(Sink& w, std::string_view id, std::string_view text);
Written write_comt(Sink& w, std::uint16_t year, std::uint8_t month, std::uint8_t day, bool file_history,
                   std::string_view text);
Written write_id3_chunk(Sink& w, std::span<const std::uint8_t> tag);

// --- the sound -------------------------------------------------------------------
// The DSTI entries of frames whose first DSTF body lies at `first`, and the
// "DST " chunk's size (FRTE and every padded DSTF chunk).
struct DstPlan {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> index;
  std::uint64_t size = 18;
};
DstPlan plan_dst(std::span<const std::uint32_t> frame_lengths, std::uint64_t first);
// `count` frames of `frame_size` bytes from `source`, written as they come.
Written write_dsd_frames(Sink& w, std::uint32_t count, std::uint32_t frame_size, const FrameFill& fill);
// One DSTF chunk per announced length, each frame checked against it.
Written write_dstf_frames(Sink& w, std::span<const std::uint32_t> frame_lengths, const FrameSource& source);

// --- tag chunks after the sound ----------------------------------------------
// DIIN (markers, artist, title), COMT (album) and "ID3 ", each when it has content.
Written write_track_tags(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers);
// The bytes write_track_tags writes, headers and pads included.
std::uint64_t track_tags_on_disk(const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers);

// --- per-track writers -------------------------------------------------------
// `frame_size` is the bytes of one channel-interleaved frame.
Written write_dff_dsd_marked(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers,
                             std::uint32_t frame_count, std::uint32_t frame_size, const FrameSource& source);
Written write_dff_dsd_marked(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers,
                             std::uint32_t frame_count, std::uint32_t frame_size, const FrameFill& fill);
// A plain-DSD track file written frame by frame, for callers that push
// frames rather than have the writer pull them: begin() writes everything
// before the sound, each add() one frame, finish() the pad and the tags.
class DsdWriter {
 public:
  static std::expected<DsdWriter, error::ContainerError> begin(Sink& w, const TrackMeta& meta,
                                                               const std::optional<markers::MarkerSet>& markers,
                                                               std::uint32_t frame_count, std::uint32_t frame_size);
  // The next frame, channel-interleaved, given as the pieces it is stored
  // in: their lengths must add up to the frame size.
  Written add(std::span<const std::span<const std::uint8_t>> pieces);
  // For a file whose length shows only at its end: from now on the frames
  // added so far are the announced number. Writes to `head` the bytes that
  // replace what begin() wrote (as many bytes); the caller puts them there.
  // Every frame added is in the sink when it returns.
  Written recount(Sink& head);
  // Fails unless exactly the announced number of frames was added; every
  // byte is in the sink when it returns.
  Written finish();

 private:
  // The frames are gathered and written to the sink on a thread of their
  // own; this hands over what is gathered and waits until the sink has it.
  Written drain();
  static Written write_head(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers,
                            std::uint32_t frame_count, std::uint32_t frame_size);
  DsdWriter(Sink& w, TrackMeta meta, std::optional<markers::MarkerSet> markers, std::uint32_t frame_count,
            std::uint32_t frame_size)
      : meta_(std::move(meta)), markers_(std::move(markers)), frame_count_(frame_count), frame_size_(frame_size),
        behind_(std::make_unique<BatchedSink>(w)) {}
  TrackMeta meta_;
  std::optional<markers::MarkerSet> markers_;
  std::uint32_t frame_count_;
  std::uint32_t frame_size_;
  std::uint32_t frames_ = 0;
  std::unique_ptr<BatchedSink> behind_;
};

// `frame_lengths` are the DST frames' byte lengths, known before writing.
Written write_dff_dst_marked(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers,
                             std::span<const std::uint32_t> frame_lengths, const FrameSource& source);

}  // namespace sacd_core::audio::container::dff
