/*
 * Cuts a list of frame start sectors into access-list intervals and gives the area-encoding errors
 * their names and debug text. frame_intervals takes one run of `step` frames at a time and has
 * margin_of measure how far frames lie before a straight line through the run. The last run has no
 * following start and is measured against the end of the audio instead. Every failure is returned
 * as an AreaEncodeError, whose variant index selects its name.
 */
#include "sacd_core/audio/area_encode.hpp"

#include <algorithm>
#include <limits>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::area_encode {
namespace {

using A = AreaEncodeError;
using debug_text::Fields;
using debug_text::wrapped;

// Indexed by the variant index, so the order must be that of the alternatives in Value. The
// assertion below checks the count alone; two swapped names would compile and mislabel errors.
constexpr std::string_view kNames[] = {
    "EmptyArea",        "EmptyTrack",        "BadFrameShape",           "UnsupportedFrameFormat",
    "TooFewFrames",     "SelfCheckMismatch", "Overflow",                "Io",
    "EmptyDstBlob",     "DstBlobTooLarge",   "DstFrameExceedsNSectors", "UnsupportedChannelCount",
    "DstFrameCountMismatch", "ZeroMainStepSize", "IllegalMainStepSize", "Sector",
    "AccessListTooManyEntries", "DstMaxByteRateExceeded",
};
static_assert(std::size(kNames) == std::variant_size_v<A::Value>);

// One overload for each alternative of the variant. Errors without data print the bare name,
// single values are wrapped in it, and the rest list their fields by name.
struct DebugVisitor {
  std::string_view name;
  std::string operator()(const A::EmptyArea&) const { return std::string(name); }
  std::string operator()(const A::EmptyTrack& e) const { return Fields(name).num("track_index", e.track_index).str(); }
  std::string operator()(const A::BadFrameShape& e) const {
    return Fields(name).num("expected_bytes", e.expected_bytes).num("got_bytes", e.got_bytes).str();
  }
  std::string operator()(const A::UnsupportedFrameFormat& e) const {
    return wrapped(name, std::to_string(e.value));
  }
  std::string operator()(const A::TooFewFrames& e) const {
    return Fields(name).num("expected", e.expected).num("got", e.got).str();
  }
  std::string operator()(const A::SelfCheckMismatch& e) const { return Fields(name).text("detail", e.detail).str(); }
  std::string operator()(const A::Overflow& e) const { return Fields(name).text("what", e.what).str(); }
  std::string operator()(const A::Io& e) const { return wrapped(name, diag::name(e.kind)); }
  std::string operator()(const A::EmptyDstBlob& e) const { return Fields(name).num("frame_index", e.frame_index).str(); }
  std::string operator()(const A::DstBlobTooLarge& e) const {
    return Fields(name).num("frame_index", e.frame_index).num("len", e.len).num("max", e.max).str();
  }
  std::string operator()(const A::DstFrameExceedsNSectors& e) const {
    return Fields(name).num("frame_index", e.frame_index).num("n_sectors", e.n_sectors).num("max", e.max).str();
  }
  std::string operator()(const A::UnsupportedChannelCount& e) const { return wrapped(name, std::to_string(e.value)); }
  std::string operator()(const A::DstFrameCountMismatch& e) const {
    return Fields(name).num("expected", e.expected).num("got", e.got).str();
  }
  std::string operator()(const A::ZeroMainStepSize&) const { return std::string(name); }
  std::string operator()(const A::IllegalMainStepSize& e) const { return Fields(name).num("got", e.got).str(); }
  // Nests the inner error's own debug text inside this name.
  std::string operator()(const A::Sector& e) const { return wrapped(name, e.error.debug()); }
  std::string operator()(const A::AccessListTooManyEntries& e) const {
    return Fields(name).num("n_entries", e.n_entries).num("step", e.step).num("max", e.max).str();
  }
  std::string operator()(const A::DstMaxByteRateExceeded& e) const {
    return Fields(name).num("rate", e.rate).num("max", e.max).str();
  }
};

}  // namespace

std::string_view AreaEncodeError::name() const { return kNames[value_.index()]; }
std::string AreaEncodeError::debug() const { return std::visit(DebugVisitor{name()}, value_); }

}  // namespace sacd_core::audio::area_encode

namespace sacd_core::audio::area_encode {
namespace {

// Small enough that the cast to 16 bits in margin_of loses nothing.
constexpr std::uint64_t kMarginCap = 0x7FFF;

// The texts for the two Overflow errors of margin_of, which let a reader tell an inner interval
// from the last one.
struct Names {
  const char* addition;
  const char* margin;
};

// The largest amount by which a frame of `frames` (starting at `first`)
// lies before its interpolated place on the line from `a` to `b` over
// `count` frames, capped at 0x7FFF.
std::expected<std::uint16_t, AreaEncodeError> margin_of(std::span<const std::uint32_t> frames, std::uint64_t a,
                                                        std::uint64_t b, std::uint64_t count, Names names) {
  // For a = 100, b = 140 and count = 4 the places are 100, 110, 120 and 130. Frames at 100, 108,
  // 121 and 130 fall short by 2 at most, so the margin is 2.
  std::uint64_t worst = 0;
  for (std::uint64_t i = 0; i < frames.size(); ++i) {
    // Multiplying before dividing keeps the fraction of a sector per frame, and 64 bits hold the
    // product. The caller must ensure b >= a and a count above zero.
    const std::uint64_t step = i * (b - a) / count;
    std::uint64_t interpolated = 0;
    if (__builtin_add_overflow(a, step, &interpolated)) return std::unexpected(AreaEncodeError::Overflow{names.addition});
    // A frame at or after its place needs no margin, and skipping it keeps the unsigned
    // subtraction below from wrapping.
    if (frames[i] >= interpolated) continue;
    const std::uint64_t shortfall = interpolated - frames[i];
    if (shortfall > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(AreaEncodeError::Overflow{names.margin});
    }
    worst = std::max(worst, shortfall);
  }
  // A shortfall above the cap is cut to it and is not reported as an error.
  return static_cast<std::uint16_t>(std::min(worst, kMarginCap));
}

}  // namespace

std::expected<std::vector<FrameInterval>, AreaEncodeError> frame_intervals(std::span<const std::uint32_t> frame_starts,
                                                                           std::uint8_t step,
                                                                           std::uint32_t audio_sectors) {
  if (step == 0) return std::unexpected(AreaEncodeError::ZeroMainStepSize{});
  const auto total = static_cast<std::uint32_t>(frame_starts.size());
  // Rounds up: 25 frames with step 10 give 24 / 10 + 1 = 3 intervals. The zero case is apart
  // because total - 1 would wrap.
  const std::uint32_t expected = total == 0 ? 0 : (total - 1) / step + 1;
  if (total > 0 && (total - 1) / step >= kMaxAccessIntervals) {
    return std::unexpected(AreaEncodeError::AccessListTooManyEntries{expected, step, kMaxAccessIntervals});
  }
  // Tenths of an interval fall on whole frames only when the step is a multiple of 10.
  const bool detailable = step % 10 == 0;
  std::vector<FrameInterval> out;
  out.reserve(expected);
  for (std::uint32_t first = 0; first < total; first += step) {
    FrameInterval iv;
    iv.start = frame_starts[first];
    // Intervals that get no detail, the last one among them, keep their own start in every
    // sub-entry.
    iv.subs.fill(iv.start);
    // Widened so that the sum cannot wrap. A full run that ends the list also takes the else
    // branch, having no next start: with 20 frames and step 10, the run at 10 is the last.
    if (std::uint64_t{first} + step < total) {
      const std::uint32_t next = frame_starts[first + step];
      // margin_of subtracts the start from this value, so a start that goes backwards must be
      // refused first.
      if (next < iv.start) return std::unexpected(AreaEncodeError::Overflow{"Access_List interval span underflow"});
      auto margin = margin_of(frame_starts.subspan(first, step), iv.start, next, step,
                              {"Access_List Interp_Address overflow", "Access_List margin overflow"});
      if (!margin) return std::unexpected(margin.error());
      iv.margin = *margin;
      iv.detailable = detailable;
      for (std::uint32_t m = 1; iv.detailable && m <= 9; ++m) {
        // For step 20 the sub-entries are the starts of frames 2, 4, up to 18 of the interval;
        // frame 0 is iv.start itself.
        const std::uint32_t at = step / 10 * m;
        if (at >= step) return std::unexpected(AreaEncodeError::Overflow{"Access_List sub-entry index past interval"});
        iv.subs[m - 1] = frame_starts[first + at];
      }
    } else {
      // The line ends at the last audio sector, so the frame starts must count from the same
      // origin as audio_sectors. An end before the interval's start is refused, as is an area of
      // no sectors.
      const std::uint64_t end = audio_sectors == 0 ? 0 : std::uint64_t{audio_sectors} - 1;
      if (audio_sectors == 0 || end < iv.start) {
        return std::unexpected(AreaEncodeError::Overflow{"Access_List last-interval span underflow"});
      }
      // The last run may be shorter than the step, so its line is spread over the frames that
      // remain.
      const std::uint32_t frames = total - first;
      auto margin = margin_of(frame_starts.subspan(first, frames), iv.start, end, frames,
                              {"Access_List last Interp_Address overflow", "Access_List last margin overflow"});
      if (!margin) return std::unexpected(margin.error());
      iv.margin = *margin;
      iv.last = true;
    }
    out.push_back(iv);
  }
  if (out.size() != expected) {
    return std::unexpected(AreaEncodeError::SelfCheckMismatch{"Access_List interval count != N_Entries"});
  }
  return out;
}

// Backs the noexcept on the defaulted move constructor: an alternative whose move may throw stops
// the build here.
static_assert(std::is_nothrow_move_constructible_v<AreaEncodeError::Value>);
AreaEncodeError::AreaEncodeError(const AreaEncodeError&) = default;
AreaEncodeError::AreaEncodeError(AreaEncodeError&&) noexcept = default;
AreaEncodeError& AreaEncodeError::operator=(const AreaEncodeError&) = default;
AreaEncodeError& AreaEncodeError::operator=(AreaEncodeError&&) noexcept = default;
AreaEncodeError::~AreaEncodeError() = default;
bool AreaEncodeError::operator==(const AreaEncodeError&) const = default;

}  // namespace sacd_core::audio::area_encode
