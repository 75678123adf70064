/*
 * Distributes the frames of an area over its tracks by time code, and describes where a range of
 * frames lies relative to those tracks. Both jobs turn start and duration into half-open windows
 * [start, end) counted in frames. In pause mode the window ends alone decide the track, so a pause
 * belongs to the track that follows it. Missing, mismatched or sentinel times are refused before
 * any frame is placed.
 */
#include "sacd_core/audio/segment.hpp"

#include <algorithm>

namespace sacd_core::audio::segment {
namespace {

struct Window {
  std::uint32_t start{};
  std::uint32_t end{};
};

// Time codes stay below 2^21 frames, so a window end never overflows.
std::uint32_t add(std::uint32_t a, std::uint32_t b) { return a + b; }

std::unexpected<AudioError> refuse(std::string_view reason) {
  return std::unexpected<AudioError>(AudioError::Unmappable{reason});
}

// The first track whose end is above `n`, else the last.
std::size_t track_of(std::span<const Window> w, std::uint32_t n) {
  for (std::size_t k = 0; k < w.size(); ++k) {
    if (w[k].end > n) return k;
  }
  // The index would wrap for an empty list, so both callers turn away zero tracks beforehand.
  return w.size() - 1;
}

}  // namespace

std::expected<AreaTracks, AudioError> segment(std::span<const MultiplexedFrame> frames, bool with_pauses,
                                              std::span<const std::uint32_t> start_lsns, std::uint32_t first_lsn,
                                              std::span<const TimeCode> starts, std::span<const TimeCode> durations) {
  const std::size_t n = start_lsns.size();
  if (n == 0) return refuse("area has zero tracks");
  // Track numbers run from 1 and are stored in 8 bits, so 255 is the highest that fits.
  if (n > 255) return refuse("area exceeds 255 tracks");
  AreaTracks out{{}, with_pauses};
  out.tracks.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The first track takes first_lsn in place of its own listed start.
    out.tracks.push_back(TrackStream{{}, k == 0 ? first_lsn : start_lsns[k], static_cast<std::uint8_t>(k + 1)});
  }
  if (starts.size() != n || durations.size() != n) return refuse("Trl2 start/duration count != track count");
  std::vector<Window> w;
  w.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (starts[k].is_sentinel()) return refuse("Track_Start_Time_Code is the invalid sentinel");
    if (durations[k].is_sentinel()) return refuse("Track_Duration is the invalid sentinel");
    const std::uint32_t s = starts[k].frame_position();
    const Window cur{s, add(s, durations[k].frame_position())};
    if (k > 0) {
      // track_of takes the first end above a frame, so ends may not go backwards. Equal ends pass,
      // and the later track then gets no frames by that rule.
      if (with_pauses && cur.end < w.back().end) return refuse("track music ends not increasing");
      // Windows may touch but not overlap, so a frame lies in at most one of them.
      if (!with_pauses && cur.start < w.back().end) return refuse("track time windows overlap");
    }
    w.push_back(cur);
  }
  for (const MultiplexedFrame& f : frames) {
    const auto number = f.time_code.frame_number();
    if (!number) return refuse("frame Time_Code is the invalid sentinel");
    if (with_pauses) {
      // Every frame finds a track here: one in a pause goes to the next track, one behind the last
      // end goes to the last track.
      out.tracks[track_of(w, *number)].frames.push_back(f);
      continue;
    }
    const auto hit = std::ranges::find_if(w, [&](const Window& x) { return x.start <= *number && *number < x.end; });
    // Without pauses, a frame outside all windows is dropped and is no error.
    if (hit != w.end()) out.tracks[static_cast<std::size_t>(hit - w.begin())].frames.push_back(f);
  }
  return out;
}

// Takes a range from `first` up to but not including `end`; no `end` means the range is open.
// Unusable track times give nullopt instead of an error.
std::optional<TrackPlace> place_in_tracks(std::uint32_t first, std::optional<std::uint32_t> end,
                                          std::span<const TimeCode> starts, std::span<const TimeCode> durations) {
  if (starts.empty() || durations.size() != starts.size()) return std::nullopt;
  std::vector<Window> w;
  w.reserve(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (starts[k].is_sentinel() || durations[k].is_sentinel()) return std::nullopt;
    const std::uint32_t s = starts[k].frame_position();
    w.push_back(Window{s, add(s, durations[k].frame_position())});
  }
  const std::size_t k = track_of(w, first);
  const bool start_pause = first < w[k].start;
  // In a pause the offset counts down to the music, otherwise up from its start. With a start at
  // 100, frame 90 is 10 before it and frame 130 is 30 into it.
  const TrackPoint a{k, start_pause, start_pause ? w[k].start - first : first - w[k].start};
  if (!end) return place::ToEnd{a};
  if (*end <= first) return place::At{a};
  // The last frame inside the range picks the track, but the offset is measured to `end` itself.
  // For a start at 100 and an end at 120, frame 119 decides and the offset is 20.
  const std::uint32_t last = *end - 1;
  const std::size_t l = track_of(w, last);
  const bool end_pause = last < w[l].start;
  const std::uint32_t s = w[l].start;
  // The comparisons keep the unsigned subtractions from wrapping. A range that stops exactly at
  // the start of the music gets offset 0 in the pause.
  const std::uint32_t end_offset = end_pause ? (s > *end ? s - *end : 0) : (*end > s ? *end - s : 0);
  const TrackPoint b{l, end_pause, end_offset};
  // A range that begins in the pause of a track and ends in its music has k == l, but still falls
  // through to Across.
  if (!a.in_pause && !b.in_pause && k == l) return place::InTrack{k, a.offset, b.offset};
  if (a.in_pause && b.in_pause && k == l) return place::InPause{k, a.offset, b.offset};
  return place::Across{a, b};
}

}  // namespace sacd_core::audio::segment
