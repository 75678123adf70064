#pragma once
// The reassembly engine shared by every scan of an area. A sink receives the
// finished frames (and may end the scan with an error); its optional hooks
// see each chunk before it is read, each sector with its check result, each
// Audio packet's payload as it joins the open frame, each chunk after it was
// walked, and a failed read.
#include <algorithm>
#include <limits>
#include <optional>
#include <span>

#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/sector.hpp"

namespace sacd_core::audio::area::detail {

inline std::uint32_t saturating_next(std::uint32_t v) {
  return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1;
}

// Hooks a sink may leave as they are.
struct NoHooks {
  std::optional<AudioError> before_chunk() { return std::nullopt; }
  void sector(std::uint32_t, std::span<const std::uint8_t>, const std::expected<sector::SectorView, AudioError>&) {}
  void after_chunk(std::uint64_t /*bytes_read*/) {}
  void read_failed(std::uint32_t) {}
  // The payload of an Audio packet just added to the open frame.
  void packet(std::span<const std::uint8_t>) {}
  // The open frame is gone: handed to `frame`, or dropped for damage.
  void dropped() {}
};

struct EngineArgs {
  const AreaSpan& area;
  const ReadFn& read;
  Tolerance* tolerance = nullptr;  // none: strict
  std::optional<std::uint32_t> bound;
};

// One scan fed chunk by chunk: `run` below reads the chunks itself, and a
// caller that reads an area once for several scans feeds each its Walk. A
// walk ends on its own (a strict defect, a tolerant scan that cannot pick the
// stream up again, a sink's error); its result is then settled and it takes
// no more chunks. Strict scans end with their first error; tolerant scans
// record what they lose in the Tolerance and end with nothing.
template <class Sink>
class Walk {
 public:
  Walk(const AreaSpan& area, Tolerance* tolerance, std::optional<std::uint32_t> bound, Sink& sink)
      : area_(area),
        tol_(tolerance),
        strict_(tolerance == nullptr),
        bound_(bound),
        sink_(sink),
        first_lsn_(static_cast<std::uint32_t>(area.start / sector::kSectorBytes)),
        limit_(n_sectors_limit(area.n_channels)),
        dst_(sector::dst_format(area.frame_format)) {
    if (area.len % sector::kSectorBytes != 0) {
      const AudioError e = AudioError::Unmappable{error::reason::kSpanNotWhole};
      if (strict_) {
        stop(e);
        return;
      }
      tol_->lost.push_back(LostSpan{std::nullopt, std::nullopt, e, first_lsn_, 0});
      tol_->in_damage = true;
      stop(std::nullopt);
    }
  }

  bool ended() const { return ended_; }
  const std::optional<AudioError>& result() const { return result_; }
  // Sectors of the area, to be fed from index 0 on in chunks of any size.
  std::uint64_t sectors() const { return area_.len / sector::kSectorBytes; }

  // Before the chunk is read: false when the sink ended the walk.
  bool before_chunk() {
    if (ended_) return false;
    if (auto e = sink_.before_chunk()) stop(sink_failed(*e));
    return !ended_;
  }

  // The chunk that starts at sector `i` of the area failed to read (or came
  // back short): the walk ends there.
  void read_failed(std::uint64_t i, const AudioError& e) {
    if (ended_) return;
    const auto chunk_lsn = static_cast<std::uint32_t>(first_lsn_ + i);
    if (strict_) {
      stop(fail(e));
      return;
    }
    loss(chunk_lsn, e);
    sink_.read_failed(chunk_lsn);
    stop(finish());
  }

  // The whole sectors read from sector `i` of the area on.
  void chunk(std::uint64_t i, std::span<const std::uint8_t> bytes) {
    if (ended_) return;
    const std::uint64_t n = bytes.size() / sector::kSectorBytes;
    bytes_read_ += n * sector::kSectorBytes;
    for (std::uint64_t j = 0; j < n; ++j) {
      if (auto e = walk_sector(i + j, bytes.subspan(j * sector::kSectorBytes, sector::kSectorBytes))) {
        stop(*e);
        return;
      }
    }
    sink_.after_chunk(bytes_read_);
  }

  // After the last chunk.
  void end() {
    if (ended_) return;
    if (!strict_) note_prev();
    stop(finish());
  }

 private:
  using Outcome = std::optional<std::optional<AudioError>>;  // set: the walk ends with this result

  void stop(std::optional<AudioError> result) {
    ended_ = true;
    result_ = std::move(result);
  }
  void drop() {
    open_ = false;
    cur_.slices.clear();
    sink_.dropped();
  }
  std::optional<AudioError> flush() {
    if (!open_) return std::nullopt;
    auto e = sink_.frame(cur_);
    drop();
    return e;
  }
  // A strict failure: the open frame still reaches the sink first.
  std::optional<AudioError> fail(AudioError e) {
    (void)flush();
    return e;
  }
  // A sink's error ends the scan; a tolerant scan notes it as a loss at the
  // area's start.
  std::optional<AudioError> sink_failed(AudioError e) {
    if (strict_) return e;
    tol_->lost.push_back(LostSpan{std::nullopt, std::nullopt, e, first_lsn_, 0});
    return std::nullopt;
  }
  // A defect met by a tolerant scan: recorded unless a loss is open; the
  // frame under construction is dropped either way.
  void loss(std::uint32_t lsn, AudioError e) {
    tol_->damage(open_ ? &cur_ : nullptr, lsn, e);
    drop();
  }
  std::optional<AudioError> finish() {
    if (auto e = flush()) {
      sink_ended_ = true;
      return sink_failed(*e);
    }
    return std::nullopt;
  }
  void note_prev() {
    if (open_) {
      if (auto prev = cur_.time_code.frame_number()) tol_->prev_frame = prev;
    }
  }

  // One sector; set when the walk ends there.
  Outcome walk_sector(std::uint64_t index, std::span<const std::uint8_t> sec) {
    using sector::DataType;
    const auto lsn = static_cast<std::uint32_t>(first_lsn_ + index);
    const auto checked = sector::check(sec, area_.frame_format);
    sink_.sector(lsn, sec, checked);
    if (!checked) {
      if (strict_) return fail(checked.error());
      loss(lsn, checked.error());
      return std::nullopt;
    }
    const sector::SectorView& v = *checked;
    const std::uint64_t sector_offset = area_.start + index * sector::kSectorBytes;
    std::size_t next_info = 0;
    for (std::size_t k = 0; k < v.n_packets; ++k) {
      const sector::PacketInfo& p = v.packets[k];
      const bool audio = p.data_type == DataType::Audio;
      if (p.frame_start) {
        if (next_info >= v.n_frames) {
          const AudioError e = AudioError::Unmappable{error::reason::kNoFrameInfo};
          if (strict_) return fail(e);
          loss(lsn, e);
          break;
        }
        const sector::FrameInfo& info = v.frames[next_info++];
        if (!audio) continue;
        if (dst_ && (info.dst->n_sectors < 1 || info.dst->n_sectors > limit_)) {
          const AudioError e = AudioError::Unmappable{error::reason::kNSectorsRange};
          if (strict_) return fail(e);
          loss(lsn, e);
          break;
        }
        const std::optional<std::uint32_t> number = info.time_code.frame_number();
        if (strict_ && bound_ && number) {
          if (prev_bounded_ && *number < *prev_bounded_) {
            return fail(AudioError::Unmappable{error::reason::kNotIncreasing});
          }
          if (*number >= *bound_) return finish();
          prev_bounded_ = number;
        }
        if (!strict_ && tol_->in_damage) {
          if (!number) continue;
          if (tol_->lost.empty()) return finish();
          LostSpan& span = tol_->lost.back();
          if (!tol_->resync_any && ((tol_->prev_frame && *number <= *tol_->prev_frame) || *number < span.frame)) {
            return finish();
          }
          span.end_lsn = lsn;
          span.end_frame = *number;
          tol_->in_damage = false;
        }
        if (!strict_) note_prev();
        if (auto e = finish(); e || sink_ended_) return e;
        open_ = true;
        cur_.lsn = lsn;
        cur_.time_code = info.time_code;
      }
      if (!audio) continue;
      if (!open_) {
        const AudioError e = AudioError::Unmappable{error::reason::kAudioBeforeStart};
        if (strict_) return fail(e);
        if (!tol_->in_damage) {
          const std::uint32_t from = tol_->prev_frame ? saturating_next(*tol_->prev_frame) : 0;
          tol_->lost.push_back(LostSpan{std::nullopt, std::nullopt, e, lsn, from});
          tol_->in_damage = true;
        }
        continue;
      }
      cur_.slices.push_back(PacketSlice{sector_offset + v.offsets[k], p.packet_length});
      // check() has proven that every packet lies inside the sector.
      sink_.packet(sec.subspan(v.offsets[k], p.packet_length));
    }
    return std::nullopt;
  }

  const AreaSpan area_;
  Tolerance* tol_;
  bool strict_;
  std::optional<std::uint32_t> bound_;
  Sink& sink_;
  std::uint32_t first_lsn_;
  std::uint8_t limit_;
  bool dst_;
  // The frame under construction; its slice list is reused from frame to
  // frame, so a scan allocates only when a frame has more slices than any
  // before it.
  MultiplexedFrame cur_;
  bool open_ = false;
  bool sink_ended_ = false;  // a sink ended the scan
  std::optional<std::uint32_t> prev_bounded_;
  std::uint64_t bytes_read_ = 0;
  bool ended_ = false;
  std::optional<AudioError> result_;
};

// Runs one scan, reading the area through `a.read` in chunks of at most
// kChunkSectors sectors.
template <class Sink>
std::optional<AudioError> run(const EngineArgs& a, Sink& sink) {
  Walk<Sink> walk(a.area, a.tolerance, a.bound, sink);
  const std::uint64_t total = walk.sectors();
  for (std::uint64_t i = 0; i < total && !walk.ended();) {
    const std::uint64_t n = std::min<std::uint64_t>(kChunkSectors, total - i);
    if (!walk.before_chunk()) break;
    const std::size_t asked = n * sector::kSectorBytes;
    auto got = a.read(a.area.start + i * sector::kSectorBytes, asked);
    if (!got) {
      walk.read_failed(i, got.error());
    } else if (got->size() < asked) {
      walk.read_failed(i, AudioError::Truncated{asked * 8, got->size() * 8});
    } else {
      walk.chunk(i, std::span<const std::uint8_t>(got->data(), asked));
    }
    i += n;
  }
  walk.end();
  return walk.result();
}

}  // namespace sacd_core::audio::area::detail
