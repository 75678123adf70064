#pragma once
// The Edited Master: one DSDIFF file holding a whole audio area, plain DSD or
// DST, its track boundaries and index points as MARK chunks in a DIIN after
// the sound, then one COMT (file history) and one "ID3 " chunk per tag
// builder. Written strictly forwards like the per-track files: every size,
// the DSTI entries and the ID3 renderings are computed before the first byte.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "sacd_core/audio/container/sink.hpp"

namespace sacd_core::audio::container::edit_master {

using dff::FrameSource;
using dff::Written;

// The texts every Edited Master writer takes.
struct EmTags {
  std::string comment;                       // the one COMT comment, written even when empty
  std::vector<id3v2::Id3v2Builder> id3_tags;  // one "ID3 " chunk each, in order, even when empty
  std::optional<std::string> artist;         // DIAR in DIIN whenever present, also when empty
  std::optional<std::string> title;          // DITI in DIIN whenever present, also when empty
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
};

// The DSDIFF loudspeaker configuration of a channel count: stereo 0,
// 5-channel 3, 5.1 4; nothing for any other count.
std::optional<std::uint16_t> loudspeaker_config(std::uint8_t channels);

// PROP of the DST layout: FS, CHNL, CMPR for DST, ABSS, LSCO. A channel count
// without a loudspeaker configuration fails after ABSS.
Written write_em_prop(Sink& w, std::uint8_t channels);
// DIIN: EMID, one MARK per marker, DIAR and DITI when present.
Written write_diin(Sink& w, std::span<const markers::Marker> markers, std::string_view emid,
                   const std::optional<std::string>& artist, const std::optional<std::string>& title);

// Plain DSD; `frame_size` is the bytes of one channel-interleaved frame.
Written write_edit_master_dsd(Sink& w, std::uint8_t channels, std::span<const markers::Marker> markers,
                              const EmTags& tags, std::uint32_t frame_count, std::uint32_t frame_size,
                              std::string_view emid, const FrameSource& source);
Written write_edit_master_dsd(Sink& w, std::uint8_t channels, std::span<const markers::Marker> markers,
                              const EmTags& tags, std::uint32_t frame_count, std::uint32_t frame_size,
                              std::string_view emid, const dff::FrameFill& fill);

// DST with the frames in memory (just encoded). The list is consumed in
// order and each frame is freed once written. `expected_frames` must equal
// the number of lengths.
Written write_edit_master_dst(Sink& w, std::uint8_t channels, std::span<const markers::Marker> markers,
                              const EmTags& tags, std::string_view emid, std::span<const std::uint32_t> frame_lengths,
                              std::vector<std::vector<std::uint8_t>> frames, std::uint32_t expected_frames);

// DST read frame by frame through `source`.
Written write_edit_master_dst(Sink& w, std::uint8_t channels, std::span<const markers::Marker> markers,
                              const EmTags& tags, std::string_view emid, std::span<const std::uint32_t> frame_lengths,
                              const FrameSource& source);

}  // namespace sacd_core::audio::container::edit_master
