#pragma once
// The whole-area damage scan of the audio check: the tolerant reassembly
// with a sink that follows Time_Code continuity, a tally of empty and
// damaged sectors, and one sorted list of damaged places built from both.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sacd_core/audio/area.hpp"

namespace sacd_core::audio::area {

// One break in Time_Code continuity: a step back (or repeat) when
// `previous` is set, else a jump forward past `expected`.
struct TimeCodeStep {
  std::uint32_t lsn{};
  std::uint32_t found{};
  std::optional<std::uint32_t> previous;
  std::uint32_t expected{};
  bool operator==(const TimeCodeStep&) const = default;
};

// A run of sectors that are all zero bytes (`zero`) or carry a damaged header.
struct SectorRun {
  std::uint32_t lsn{};
  std::uint32_t count{};
  bool zero{};
  bool operator==(const SectorRun&) const = default;
};

namespace what {
struct Zero {
  std::uint32_t count{};
  bool operator==(const Zero&) const = default;
};
struct BadHeader {
  std::uint32_t count{};
  bool operator==(const BadHeader&) const = default;
};
// Frames missing: from the place's `frame` up to its `end_frame`.
struct Jump {
  bool operator==(const Jump&) const = default;
};
// Time goes back from frame `from` to the place's `frame`.
struct Back {
  std::uint32_t from{};
  bool operator==(const Back&) const = default;
};
// The image ends before the area: no audio from `frame` on.
struct Truncated {
  bool operator==(const Truncated&) const = default;
};
// Reading failed at `lsn`; says nothing about the disc.
struct Unreadable {
  bool operator==(const Unreadable&) const = default;
};
}  // namespace what

using DamageWhat = std::variant<what::Zero, what::BadHeader, what::Jump, what::Back, what::Truncated, what::Unreadable>;

struct DamagePlace {
  std::optional<std::uint32_t> end_lsn;
  std::optional<std::uint32_t> end_frame;
  DamageWhat what;
  std::uint32_t lsn{};
  std::uint32_t frame{};
  bool operator==(const DamagePlace&) const = default;
};

// Scans one area. `image_len` is the image's byte length: only whole
// sectors that exist are read. `progress` gets the bytes read so far after
// every chunk; a false answer sets `cancelled`, which is also tested before
// every chunk is read. A cancelled scan's list means nothing; the caller
// reports the cancellation instead.
std::vector<DamagePlace> scan_area_damage(const AreaSpan& area, std::uint64_t image_len, const ReadFn& read,
                                          const std::function<bool(std::uint64_t bytes)>& progress,
                                          bool& cancelled);

// The same scan fed by a caller that reads the area once for several
// scans: read `span()` (the area's whole sectors inside the image) from
// sector 0 on and hand over the chunks in order, or the chunk whose read
// failed; then take the places. Cancelling is the caller's: it stops
// feeding and drops the scan.
class DamageScan {
 public:
  DamageScan(const AreaSpan& area, std::uint64_t image_len);
  ~DamageScan();
  DamageScan(const DamageScan&) = delete;
  DamageScan& operator=(const DamageScan&) = delete;

  const AreaSpan& span() const;
  // Takes no more chunks (the area's length is not whole sectors).
  bool ended() const;
  // Whole sectors from sector `first_sector` of the span on.
  void chunk(std::uint64_t first_sector, std::span<const std::uint8_t> bytes);
  void read_failed(std::uint64_t first_sector, const AudioError& e);
  // The places of `scan_area_damage`; the scan is over.
  std::vector<DamagePlace> places();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sacd_core::audio::area
