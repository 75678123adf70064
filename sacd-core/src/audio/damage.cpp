/*
 * Scans an audio area for damage and returns the places found, sorted by sector and frame. The
 * engine walks the sectors and calls DamageSink, which gathers time code steps, runs of zero or
 * bad sectors and the sector of a failed read, while the lost spans collect in a separate list.
 * build_places joins all of these once the walk is over. scan_area_damage does it in one call
 * through a read function; DamageScan has its caller feed the chunks and ends the walk in
 * places().
 */
#include "sacd_core/audio/damage.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "audio/engine.hpp"

namespace sacd_core::audio::area {
namespace {

using sector::DataType;

// Follows Time_Code continuity and tallies empty and damaged sectors.
struct DamageSink : detail::NoHooks {
  const AreaSpan& area;
  const std::function<bool(std::uint64_t)>& progress;
  bool& cancelled;
  std::uint8_t limit;
  // last is the latest frame number seen, max the highest; both stay empty until a frame carries a
  // usable number.
  std::optional<std::uint32_t> last, max;
  std::vector<TimeCodeStep> steps;
  std::vector<SectorRun> runs;
  std::optional<std::uint32_t> failed_lsn;

  std::optional<AudioError> before_chunk() {
    if (cancelled) return AudioError::Unmappable{error::reason::kCancelled};
    return std::nullopt;
  }

  std::optional<AudioError> frame(const MultiplexedFrame& f) {
    if (cancelled) return AudioError::Unmappable{error::reason::kCancelled};
    const auto n = f.time_code.frame_number();
    if (!n) return std::nullopt;
    // Steps back are judged against last, jumps against max, so ground covered twice is no jump:
    // 10, 11, 5, 6, 12 adds one step back at 5 and nothing at 6 or 12. Before the first frame 0 is
    // expected, so an area that opens at frame 3 adds a jump.
    if (last && *n <= *last) {
      steps.push_back(TimeCodeStep{f.lsn, *n, last, 0});
    } else {
      const std::uint32_t expected = max ? detail::saturating_next(*max) : 0;
      if (expected < *n) steps.push_back(TimeCodeStep{f.lsn, *n, std::nullopt, expected});
    }
    last = n;
    max = max ? std::max(*max, *n) : *n;
    return std::nullopt;
  }

  void sector(std::uint32_t lsn, std::span<const std::uint8_t> bytes,
              const std::expected<sector::SectorView, AudioError>& checked) {
    bool zero = false;
    bool bad = false;
    if (!checked) {
      zero = std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
      bad = !zero;
    } else {
      bad = !header_usable(*checked);
    }
    if (!zero && !bad) return;
    // Only a direct neighbour of the same kind extends a run: zero sectors 100, 101 and 103 give
    // runs of 2 and 1. Runs thus stay ordered and apart, which the partition search in
    // build_places relies on.
    if (!runs.empty() && runs.back().zero == zero && runs.back().lsn + runs.back().count == lsn &&
        runs.back().count < std::numeric_limits<std::uint32_t>::max()) {
      ++runs.back().count;
    } else {
      runs.push_back(SectorRun{lsn, 1, zero});
    }
  }

  // Whether every Frame_Start finds its Frame_Info and every Audio frame
  // start its N_Sectors within the channel limit.
  bool header_usable(const sector::SectorView& v) const {
    // Pairs the k-th frame start with the k-th FrameInfo whatever its data type, so next moves on
    // for starts that are not audio too.
    std::size_t next = 0;
    for (const sector::PacketInfo& p : v.packet_list()) {
      if (!p.frame_start) continue;
      if (next >= v.n_frames) return false;
      const sector::FrameInfo& info = v.frames[next++];
      if (p.data_type == DataType::Audio && info.dst && (info.dst->n_sectors < 1 || info.dst->n_sectors > limit)) {
        return false;
      }
    }
    return true;
  }

  // A refusal only sets the flag; before_chunk and frame then return kCancelled to the engine.
  void after_chunk(std::uint64_t bytes_read) {
    if (progress && !progress(bytes_read)) cancelled = true;
  }
  void read_failed(std::uint32_t lsn) { failed_lsn = lsn; }
};

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t s = std::uint64_t{a} + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(s, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

namespace {

// The readable part of the area: whole sectors inside the image.
AreaSpan readable_span(const AreaSpan& area, std::uint64_t image_len, bool& image_short) {
  AreaSpan scanned = area;
  // An image that ends before the area starts gives 0 here instead of wrapping round. If 2.5
  // sectors are present, the scan covers 2.
  const std::uint64_t present = image_len > area.start ? image_len - area.start : 0;
  image_short = present < area.len;
  if (image_short) scanned.len = present / sector::kSectorBytes * sector::kSectorBytes;
  return scanned;
}

// The sorted places of a finished scan.
std::vector<DamagePlace> build_places(const AreaSpan& area, const AreaSpan& scanned, bool image_short,
                                      const std::vector<LostSpan>& lost, const DamageSink& sink) {
  const auto first_lsn = static_cast<std::uint32_t>(area.start / sector::kSectorBytes);
  const std::uint32_t scanned_end = saturating_add(first_lsn, scanned.len / sector::kSectorBytes);
  const std::uint32_t limit = sink.failed_lsn.value_or(scanned_end);

  std::vector<DamagePlace> out;
  bool unreadable = false;
  std::optional<std::uint32_t> open_span_frame;
  for (const LostSpan& span : lost) {
    // A span that starts at the failed sector is the read failure itself. It is noted as
    // Unreadable here, and the flag keeps the end of this function from adding it again.
    if (sink.failed_lsn && span.lsn == *sink.failed_lsn) {
      out.push_back(DamagePlace{std::nullopt, std::nullopt, what::Unreadable{}, span.lsn, span.frame});
      unreadable = true;
      continue;
    }
    std::optional<std::uint32_t> end_lsn = span.end_lsn;
    const std::optional<std::uint32_t> end_frame = span.end_frame;
    // A span still open when the data stops is closed there, and its frame is kept so that the
    // closing Unreadable or Truncated place carries on from it.
    if ((sink.failed_lsn || image_short) && !end_lsn && span.lsn < limit) {
      end_lsn = limit;
      open_span_frame = span.frame;
    }
    const std::uint32_t to = end_lsn.value_or(scanned_end);
    std::uint64_t zero = 0;
    std::uint64_t bad = 0;
    // The runs lie in disc order, one after another: only those from the
    // first that reaches the span on are looked at, so that an area damaged
    // all over takes time in step with its damage, not its square.
    const auto from = std::ranges::partition_point(
        sink.runs, [&](const SectorRun& r) { return std::uint64_t{r.lsn} + r.count <= span.lsn; });
    for (const SectorRun& r : std::ranges::subrange(from, sink.runs.end())) {
      if (r.lsn >= to) break;
      // Counts only the overlap: a run of 10 sectors from 100 and a span from 105 up to 108 share
      // 3.
      const std::uint64_t lo = std::max<std::uint64_t>(r.lsn, span.lsn);
      const std::uint64_t hi = std::min<std::uint64_t>(std::uint64_t{r.lsn} + r.count, to);
      if (hi <= lo) continue;
      (r.zero ? zero : bad) += hi - lo;
    }
    // Zero needs damage that is zero throughout; 3 zero and 2 bad sectors give BadHeader with 5. A
    // span that meets no run still counts as 1.
    DamageWhat what = what::BadHeader{saturating_add(0, std::max<std::uint64_t>(zero + bad, 1))};
    if (zero > 0 && bad == 0) what = what::Zero{saturating_add(0, zero)};
    out.push_back(DamagePlace{end_lsn, end_frame, what, span.lsn, span.frame});
  }

  // The first span that ends at each frame.
  std::unordered_map<std::uint32_t, std::size_t> ending_at;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    if (lost[i].end_frame) ending_at.emplace(*lost[i].end_frame, i);
  }
  for (const TimeCodeStep& step : sink.steps) {
    if (step.previous) {
      out.push_back(DamagePlace{step.lsn, step.found, what::Back{*step.previous}, step.lsn, step.found});
      continue;
    }
    std::uint32_t lsn = step.lsn;
    std::uint32_t found = step.found;
    if (const auto ends = ending_at.find(step.found); ends != ending_at.end()) {
      const LostSpan* span = &lost[ends->second];
      // A jump that lands where a lost span ends is at least partly that span's loss. With a span
      // from frame 50 to 60 and a step that found 60, an expected 50 is covered and dropped, while
      // an expected 45 leaves a jump from 45 to 50, placed at the span's start.
      if (step.expected >= span->frame) continue;
      lsn = span->lsn;
      found = span->frame;
    }
    out.push_back(DamagePlace{lsn, found, what::Jump{}, lsn, step.expected});
  }

  // A failed read takes precedence over a short image, so at most one closing place is added.
  if (sink.failed_lsn && !unreadable) {
    out.push_back(DamagePlace{std::nullopt, std::nullopt, what::Unreadable{}, *sink.failed_lsn,
                              open_span_frame.value_or(0)});
  } else if (image_short) {
    out.push_back(DamagePlace{std::nullopt, std::nullopt, what::Truncated{}, scanned_end,
                              open_span_frame ? *open_span_frame : sink.last.value_or(0)});
  }
  // Stable, so places equal in sector and frame keep the order in which they were added: spans,
  // steps, then the closing place.
  std::ranges::stable_sort(out, [](const DamagePlace& a, const DamagePlace& b) {
    return std::pair(a.lsn, a.frame) < std::pair(b.lsn, b.frame);
  });
  return out;
}

// DamageSink keeps a reference to its progress function, so the empty one needs a lifetime longer
// than the sink's.
const std::function<bool(std::uint64_t)> kNoProgress;

}  // namespace

std::vector<DamagePlace> scan_area_damage(const AreaSpan& area, std::uint64_t image_len, const ReadFn& read,
                                          const std::function<bool(std::uint64_t)>& progress, bool& cancelled) {
  bool image_short = false;
  const AreaSpan scanned = readable_span(area, image_len, image_short);
  std::vector<LostSpan> lost;
  Tolerance tol{std::nullopt, lost, false, true};
  DamageSink sink{{}, area, progress, cancelled, n_sectors_limit(area.n_channels), {}, {}, {}, {}, {}};
  detail::run(detail::EngineArgs{scanned, read, &tol, std::nullopt}, sink);
  return build_places(area, scanned, image_short, lost, sink);
}

// Member order matters: image_short must be initialised before readable_span writes it, and lost,
// tol and sink must exist before what refers to them. The members point at each other, so an Impl
// has to stay at one address, which the unique_ptr provides.
struct DamageScan::Impl {
  AreaSpan area;
  bool image_short = false;
  AreaSpan scanned;
  std::vector<LostSpan> lost;
  Tolerance tol{std::nullopt, lost, false, true};
  bool cancelled = false;  // never set: the feeder decides when to stop
  DamageSink sink;
  detail::Walk<DamageSink> walk;
  Impl(const AreaSpan& a, std::uint64_t image_len)
      : area(a),
        scanned(readable_span(a, image_len, image_short)),
        sink{{}, area, kNoProgress, cancelled, n_sectors_limit(a.n_channels), {}, {}, {}, {}, {}},
        walk(scanned, &tol, std::nullopt, sink) {}
};

DamageScan::DamageScan(const AreaSpan& area, std::uint64_t image_len)
    : impl_(std::make_unique<Impl>(area, image_len)) {}
DamageScan::~DamageScan() = default;
const AreaSpan& DamageScan::span() const { return impl_->scanned; }
bool DamageScan::ended() const { return impl_->walk.ended(); }
void DamageScan::chunk(std::uint64_t first_sector, std::span<const std::uint8_t> bytes) {
  impl_->walk.chunk(first_sector, bytes);
}
void DamageScan::read_failed(std::uint64_t first_sector, const AudioError& e) {
  impl_->walk.read_failed(first_sector, e);
}
// The walk has to end before lost and sink are read.
std::vector<DamagePlace> DamageScan::places() {
  impl_->walk.end();
  return build_places(impl_->area, impl_->scanned, impl_->image_short, impl_->lost, impl_->sink);
}

}  // namespace sacd_core::audio::area
