#pragma once
// The reassembly engine shared by every scan of an area. A sink receives the
// finished frames (and may end the scan with an error); its optional hooks
// see each chunk before it is read, each sector with its check result, each
// chunk after it was walked, and a failed read.
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/sector.hpp"

namespace sacd_core::audio::area::detail {

inline std::uint32_t saturating_next(std::uint32_t v) {
  return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1;
}

// The engine reads through a ChunkFn; a ReadFn's answer is kept until the
// next read.
inline ChunkFn chunks_of(const ReadFn& read) {
  auto held = std::make_shared<std::vector<std::uint8_t>>();
  return [&read, held](std::uint64_t offset,
                       std::size_t len) -> std::expected<std::span<const std::uint8_t>, AudioError> {
    auto got = read(offset, len);
    if (!got) return std::unexpected(std::move(got.error()));
    *held = std::move(*got);
    return std::span<const std::uint8_t>(*held);
  };
}

// Hooks a sink may leave as they are. A sink may also tell, by stopped(),
// that it ended the scan on purpose: its error is then no loss.
struct NoHooks {
  std::optional<AudioError> before_chunk() { return std::nullopt; }
  void sector(std::uint32_t, std::span<const std::uint8_t>, const std::expected<sector::SectorView, AudioError>&) {}
  void after_chunk(std::uint64_t /*bytes_read*/) {}
  void read_failed(std::uint32_t) {}
};

struct EngineArgs {
  const AreaSpan& area;
  const ChunkFn& read;
  Tolerance* tolerance = nullptr;  // none: strict
  std::optional<std::uint32_t> bound;
};

// Runs one scan. Strict scans return their first error; tolerant scans
// record what they lose in the Tolerance and return nothing.
template <class Sink>
std::optional<AudioError> run(const EngineArgs& a, Sink& sink) {
  using sector::DataType;
  Tolerance* tol = a.tolerance;
  const bool strict = tol == nullptr;
  const auto first_lsn = static_cast<std::uint32_t>(a.area.start / sector::kSectorBytes);
  // The frame under construction; its slice list is reused from frame to
  // frame, so a scan allocates only when a frame has more slices than any
  // before it.
  MultiplexedFrame cur;
  bool open = false;

  auto drop = [&] {
    open = false;
    cur.slices.clear();
  };
  auto flush = [&]() -> std::optional<AudioError> {
    if (!open) return std::nullopt;
    auto e = sink.frame(cur);
    drop();
    return e;
  };
  // A strict failure: the open frame still reaches the sink first.
  auto fail = [&](AudioError e) -> std::optional<AudioError> {
    (void)flush();
    return e;
  };
  // A sink's error ends the scan; a tolerant scan notes it as a loss at the
  // area's start.
  auto sink_failed = [&](AudioError e) -> std::optional<AudioError> {
    if (strict) return e;
    if constexpr (requires { sink.stopped(); }) {
      if (sink.stopped()) return std::nullopt;
    }
    tol->lost.push_back(LostSpan{std::nullopt, std::nullopt, e, first_lsn, 0});
    return std::nullopt;
  };
  // A defect met by a tolerant scan: recorded unless a loss is open; the
  // frame under construction is dropped either way.
  auto loss = [&](std::uint32_t lsn, AudioError e) {
    tol->damage(open ? &cur : nullptr, lsn, e);
    drop();
  };
  bool ended = false;  // a sink ended the scan
  auto finish = [&]() -> std::optional<AudioError> {
    if (auto e = flush()) {
      ended = true;
      return sink_failed(*e);
    }
    return std::nullopt;
  };
  auto note_prev = [&] {
    if (open) {
      if (auto prev = cur.time_code.frame_number()) tol->prev_frame = prev;
    }
  };

  if (a.area.len % sector::kSectorBytes != 0) {
    const AudioError e = AudioError::Unmappable{error::reason::kSpanNotWhole};
    if (strict) return e;
    tol->lost.push_back(LostSpan{std::nullopt, std::nullopt, e, first_lsn, 0});
    tol->in_damage = true;
    return std::nullopt;
  }
  const std::uint64_t total = a.area.len / sector::kSectorBytes;
  const std::uint8_t limit = n_sectors_limit(a.area.n_channels);
  const bool dst = sector::dst_format(a.area.frame_format);
  std::optional<std::uint32_t> prev_bounded;
  std::uint64_t bytes_read = 0;

  for (std::uint64_t i = 0; i < total;) {
    const std::uint64_t n = std::min<std::uint64_t>(kChunkSectors, total - i);
    const auto chunk_lsn = static_cast<std::uint32_t>(first_lsn + i);
    if (auto e = sink.before_chunk()) return sink_failed(*e);
    const std::size_t asked = n * sector::kSectorBytes;
    auto got = a.read(a.area.start + i * sector::kSectorBytes, asked);
    std::optional<AudioError> read_error;
    if (!got) {
      read_error = got.error();
    } else if (got->size() < asked) {
      read_error = AudioError::Truncated{asked * 8, got->size() * 8};
    }
    if (read_error) {
      if (strict) return fail(*read_error);
      loss(chunk_lsn, *read_error);
      sink.read_failed(chunk_lsn);
      return finish();
    }
    bytes_read += asked;
    const std::span<const std::uint8_t> bytes(got->data(), asked);

    for (std::uint64_t j = 0; j < n; ++j) {
      const auto lsn = static_cast<std::uint32_t>(chunk_lsn + j);
      const auto sec = bytes.subspan(j * sector::kSectorBytes, sector::kSectorBytes);
      const auto checked = sector::check(sec, a.area.frame_format);
      sink.sector(lsn, sec, checked);
      if (!checked) {
        if (strict) return fail(checked.error());
        loss(lsn, checked.error());
        continue;
      }
      const sector::SectorView& v = *checked;
      const std::uint64_t sector_offset = a.area.start + (i + j) * sector::kSectorBytes;
      std::size_t next_info = 0;
      for (std::size_t k = 0; k < v.n_packets; ++k) {
        const sector::PacketInfo& p = v.packets[k];
        const bool audio = p.data_type == DataType::Audio;
        if (p.frame_start) {
          if (next_info >= v.n_frames) {
            const AudioError e = AudioError::Unmappable{error::reason::kNoFrameInfo};
            if (strict) return fail(e);
            loss(lsn, e);
            break;
          }
          const sector::FrameInfo& info = v.frames[next_info++];
          if (!audio) continue;
          if (dst && (info.dst->n_sectors < 1 || info.dst->n_sectors > limit)) {
            const AudioError e = AudioError::Unmappable{error::reason::kNSectorsRange};
            if (strict) return fail(e);
            loss(lsn, e);
            break;
          }
          const std::optional<std::uint32_t> number = info.time_code.frame_number();
          if (strict && a.bound && number) {
            if (prev_bounded && *number < *prev_bounded) {
              return fail(AudioError::Unmappable{error::reason::kNotIncreasing});
            }
            if (*number >= *a.bound) return finish();
            prev_bounded = number;
          }
          if (!strict && tol->in_damage) {
            if (!number) continue;
            if (tol->lost.empty()) return finish();
            LostSpan& span = tol->lost.back();
            if (!tol->resync_any &&
                ((tol->prev_frame && *number <= *tol->prev_frame) || *number < span.frame)) {
              return finish();
            }
            span.end_lsn = lsn;
            span.end_frame = *number;
            tol->in_damage = false;
          }
          if (!strict) note_prev();
          if (auto e = finish(); e || ended) return e;
          open = true;
          cur.lsn = lsn;
          cur.time_code = info.time_code;
        }
        if (!audio) continue;
        if (!open) {
          const AudioError e = AudioError::Unmappable{error::reason::kAudioBeforeStart};
          if (strict) return fail(e);
          if (!tol->in_damage) {
            const std::uint32_t from = tol->prev_frame ? saturating_next(*tol->prev_frame) : 0;
            tol->lost.push_back(LostSpan{std::nullopt, std::nullopt, e, lsn, from});
            tol->in_damage = true;
          }
          continue;
        }
        cur.slices.push_back(PacketSlice{sector_offset + v.offsets[k], p.packet_length});
      }
    }
    i += n;
    sink.after_chunk(bytes_read);
  }
  if (!strict) note_prev();
  return finish();
}

}  // namespace sacd_core::audio::area::detail
