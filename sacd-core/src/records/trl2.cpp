/*
 * Converts the SACDTRL2 sector between raw bytes and two lists of time codes, track starts and
 * track durations. Each four-byte entry holds minutes, seconds and frames, then one byte that
 * means the track mode in the first list and the track flags in the second. Sector layout and
 * error reporting lie with the shared track-list helpers, and the leftover bytes are carried from
 * parse to emit.
 */
#include "sacd_core/records/trl2.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/track_list_layout.hpp"

namespace sacd_core::trl2 {

namespace {
constexpr char kSig[9] = "SACDTRL2";

// With time_of this fixes the byte order of an entry: 3 minutes, 25 seconds, 10 frames and a last
// byte of 1 become {3, 25, 10, 1}.
detail::Entry4 entry(const timecode::TimeCode& tc, std::uint8_t last) {
  return {tc.minutes, tc.seconds, tc.frames, last};
}
// Leaves out the fourth byte, which parse takes separately as e[3].
timecode::TimeCode time_of(const detail::Entry4& e) { return {e[0], e[1], e[2]}; }

std::string tc_debug(const timecode::TimeCode& t) {
  return fmt::format("TimeCode {{ minutes: {}, seconds: {}, frames: {} }}", t.minutes, t.seconds, t.frames);
}
}  // namespace

std::expected<Trl2, error::SacdError> Trl2::parse(std::span<const std::uint8_t> sector,
                                                  std::uint8_t track_count) {
  auto halves = detail::read_track_list(sector, kSig, track_count);
  if (!halves) return std::unexpected(halves.error());
  Trl2 r;
  for (const auto& e : halves->first) r.starts.push_back({time_of(e), e[3]});
  for (const auto& e : halves->second) r.durations.push_back({time_of(e), e[3]});
  r.reserved_after_starts = std::move(halves->rest_first);
  r.reserved_after_durations = std::move(halves->rest_second);
  return r;
}

std::expected<std::vector<std::uint8_t>, error::SacdError> Trl2::emit() const {
  std::vector<detail::Entry4> first, second;
  for (const auto& s : starts) first.push_back(entry(s.time_code, s.track_mode));
  for (const auto& d : durations) second.push_back(entry(d.time_code, d.track_flags));
  static constexpr detail::TrackListNames kNames{"Trl2", "starts", "durations", "reserved-after-durations"};
  return detail::write_track_list(kSig, kNames, first, second, reserved_after_starts, reserved_after_durations);
}

std::string Trl2::debug() const {
  std::vector<std::string> s, d;
  for (const auto& x : starts)
    s.push_back(fmt::format("TrackStart {{ time_code: {}, track_mode: {} }}", tc_debug(x.time_code), x.track_mode));
  for (const auto& x : durations)
    d.push_back(
        fmt::format("TrackDuration {{ time_code: {}, track_flags: {} }}", tc_debug(x.time_code), x.track_flags));
  return fmt::format(
      "Trl2 {{ starts: [{}], durations: [{}], reserved_after_starts: [{}], reserved_after_durations: [{}] }}",
      fmt::join(s, ", "), fmt::join(d, ", "), fmt::join(reserved_after_starts, ", "),
      fmt::join(reserved_after_durations, ", "));
}

}  // namespace sacd_core::trl2
