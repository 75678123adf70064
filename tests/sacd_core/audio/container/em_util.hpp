/*
 * Turns a short description of a disc or track into the bytes of a complete file held in memory.
 * em_bytes() and track_bytes() pick a DSD or DST source, pass it to the matching writer and return
 * what the sink collected. DSD comes from a new signal per file and DST from a cached list, so two
 * files with the same channel and frame counts are built from the same sound source. A refusal by
 * a writer is recorded as a test failure, and the bytes written so far are still returned.
 */
#pragma once
// Edited Masters and per-track files for the reader tests, written by the
// library's writers from the kit's DSD signal and the kit's DST frames.
#include <cstdint>
#include <expected>
#include <map>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/dsd.hpp"
#include "kit/dst.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/edit_master.hpp"
#include "test_util.hpp"

namespace container_test {

namespace em = sacd_core::audio::container::edit_master;
using sacd_core::audio::container::MemorySink;
using sacd_core::audio::container::error::ContainerError;
using sacd_core::audio::container::markers::Marker;
using sacd_core::audio::container::markers::MarkerSet;
using sacd_core::audio::container::markers::MarkType;

// Writes the low `n` bytes of `v`, highest first, and drops anything above them: be_bytes(10, 2)
// gives 00 0a. `n` must not exceed 8, or the shift would be wider than the value.
inline Bytes be_bytes(std::uint64_t v, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// A chunk with its header and pad byte.
inline Bytes chunk(std::string_view id, const Bytes& body) {
  // The size field counts the body without its pad: 13 bytes give a size of 13 and a chunk of 12 +
  // 13 + 1 = 26 bytes.
  Bytes out = cat({ascii(id), be_bytes(body.size(), 8), body});
  if (body.size() % 2 == 1) out.push_back(0);
  return out;
}

// `count` DST frames that decode, for `channels` channels.
// Kept per channel count and length, as building them is the slow part.
inline std::vector<Bytes> dst_frames(std::uint8_t channels, std::uint32_t count) {
  // Shared by the tests of one process without a lock. Lists are returned by copy, so a caller may
  // move or change its own.
  static std::map<std::pair<std::uint8_t, std::uint32_t>, std::vector<Bytes>> made;
  if (auto it = made.find({channels, count}); it != made.end()) return it->second;
  // A new generator with a fixed seed for each list keeps it independent of which lists were built
  // before.
  std::mt19937_64 rng(34);
  std::vector<Bytes> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto f = kit::dst::random_frame(rng, channels, 4704, /*ffmpeg_shape=*/true);
    // Short coded data is raised to two bytes, so adata[0] exists when its top two bits are
    // cleared below; a filler byte 0x5A there becomes 0x1A.
    if (f.adata_bits < 16) {
      f.adata_bits = 16;
      f.adata.resize(2, 0x5A);
    }
    f.adata[0] &= 0x3F;
    out.push_back(kit::dst::build(f).bytes);
  }
  made[{channels, count}] = out;
  return out;
}

inline std::vector<std::uint32_t> lengths_of(const std::vector<Bytes>& frames) {
  std::vector<std::uint32_t> out;
  for (const auto& f : frames) out.push_back(static_cast<std::uint32_t>(f.size()));
  return out;
}

// The defaults describe one frame of stereo DSD without markers. The default `emid` has 16
// characters, so it needs no pad byte.
struct EmSpec {
  std::uint8_t channels = 2;
  bool dst = false;
  std::uint32_t frames = 1;
  std::vector<Marker> markers;
  em::EmTags tags;
  std::string emid = "SACD-EM disc-2ch";
};

// The Edited Master of `spec` (DST frames from the kit, DSD from its signal).
inline Bytes em_bytes(const EmSpec& s) {
  MemorySink sink;
  if (s.dst) {
    auto frames = dst_frames(s.channels, s.frames);
    // Taken before the frames are moved into the writer.
    const auto lengths = lengths_of(frames);
    const auto r = em::write_edit_master_dst(sink, s.channels, s.markers, s.tags, s.emid, lengths, std::move(frames),
                                             s.frames);
    if (!r) ADD_FAILURE() << r.error().debug();
  } else {
    // Lives outside the lambda, so successive calls continue the signal instead of restarting it.
    kit::DsdSignal sig(s.channels);
    const auto r = em::write_edit_master_dsd(sink, s.channels, s.markers, s.tags, s.frames, s.channels * 4704U,
                                             s.emid, [&]() -> std::expected<Bytes, ContainerError> {
                                               return sig.next_interleaved();
                                             });
    if (!r) ADD_FAILURE() << r.error().debug();
  }
  return sink.bytes();
}

// A per-track DSDIFF file of `frames` frames.
inline Bytes track_bytes(const sacd_core::audio::container::TrackMeta& m, bool dst, std::uint32_t frames,
                         const std::optional<MarkerSet>& marks) {
  namespace dff = sacd_core::audio::container::dff;
  MemorySink sink;
  if (dst) {
    const auto list = dst_frames(m.channel_count, frames);
    // Advances by one per call with no bound check, so the writer must not ask for more frames
    // than lengths_of(list) announces.
    std::size_t i = 0;
    const auto r = dff::write_dff_dst_marked(sink, m, marks, lengths_of(list),
                                             [&]() -> std::expected<Bytes, ContainerError> { return list[i++]; });
    if (!r) ADD_FAILURE() << r.error().debug();
  } else {
    kit::DsdSignal sig(m.channel_count);
    const auto r = dff::write_dff_dsd_marked(sink, m, marks, frames, m.channel_count * 4704U,
                                             [&]() -> std::expected<Bytes, ContainerError> {
                                               return sig.next_interleaved();
                                             });
    if (!r) ADD_FAILURE() << r.error().debug();
  }
  return sink.bytes();
}

}  // namespace container_test
