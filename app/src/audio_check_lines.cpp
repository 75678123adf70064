// The audio check's sentences: where a damaged place lies among the tracks,
// which sectors it covers, what is wrong and how much audio it costs.
#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

#include "orvisk/audio_check.hpp"
#include "orvisk/i18n.hpp"

namespace orvisk::audio_check {
namespace {

namespace area = sacd_core::audio::area;
namespace segment = sacd_core::audio::segment;
namespace what = sacd_core::audio::area::what;
using segment::TrackPoint;

std::string num(std::uint64_t n) { return std::to_string(n); }

// Positions count from 0 and printed track numbers from 1, shifted by the area's own offset:
// position 2 with offset 10 gives 13. Widening first keeps the sum from wrapping in a narrower
// type.
std::uint64_t track_number(std::size_t position, std::uint8_t track_offset) {
  return std::uint64_t{position} + track_offset + 1;
}

// The single frame `f` among the tracks, as an open end.
std::optional<TrackPoint> point_of(const TrackContext& ctx, std::uint32_t f) {
  // With no end frame the answer is expected to be a ToEnd; std::get below throws if
  // place_in_tracks ever returns another alternative here.
  const auto placed = segment::place_in_tracks(f, std::nullopt, ctx.starts, ctx.durations);
  if (!placed) return std::nullopt;
  return std::get<segment::place::ToEnd>(*placed).point;
}

std::string where_text(std::string_view area_name, const TrackContext& ctx, const area::DamagePlace& p) {
  const std::string name(area_name);
  // The sectors have an end but no frame marks it. Only the start can be told, and passing the
  // missing end frame on to place_in_tracks would make the sentence claim damage up to the end of
  // the audio.
  if (p.end_lsn && !p.end_frame) {
    const auto point = point_of(ctx, p.frame);
    if (!point) return name;
    return name + ", " + i18n::t_args("audio.where.from", {{"from", point_text(*point, ctx.track_offset, "from")}});
  }
  const auto placed = segment::place_in_tracks(p.frame, p.end_frame, ctx.starts, ctx.durations);
  // Without a place among the tracks the area's name alone has to serve; the sector numbers in the
  // same line still locate the damage.
  if (!placed) return name;
  const std::string text = std::visit(
      [&](const auto& at) -> std::string {
        using T = std::decay_t<decltype(at)>;
        if constexpr (std::is_same_v<T, segment::place::InTrack>) {
          std::string from = clock(at.start_offset, false);
          std::string to = clock(at.end_offset, false);
          // Both ends fall within one second, so frames are added to tell them apart: offsets 4510
          // and 4520 both read 1:00 and become 1:00.10 and 1:00.20.
          if (from == to) {
            from = clock(at.start_offset, true);
            to = clock(at.end_offset, true);
          }
          return i18n::t_args("audio.where.track",
                              {{"n", num(track_number(at.track, ctx.track_offset))}, {"from", from}, {"to", to}});
        } else if constexpr (std::is_same_v<T, segment::place::InPause>) {
          return i18n::t_args("audio.where.pause", {{"n", num(track_number(at.track, ctx.track_offset))}});
        } else if constexpr (std::is_same_v<T, segment::place::Across>) {
          return i18n::t_args("audio.where.across", {{"from", point_text(at.start, ctx.track_offset, "from")},
                                                     {"to", point_text(at.end, ctx.track_offset, "to")}});
        } else if constexpr (std::is_same_v<T, segment::place::ToEnd>) {
          return i18n::t_args("audio.where.to_end", {{"from", point_text(at.point, ctx.track_offset, "from")}});
        } else {
          return point_text(at.point, ctx.track_offset, "at");
        }
      },
      *placed);
  return name + ", " + text;
}

std::string what_text(const TrackContext& ctx, const area::DamagePlace& p) {
  const std::uint32_t f = p.frame;
  return std::visit(
      [&](const auto& w) -> std::string {
        using T = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<T, what::Zero>) {
          return i18n::t_args("audio.what.zero", {{"count", num(w.count)}});
        } else if constexpr (std::is_same_v<T, what::BadHeader>) {
          return i18n::t_args("audio.what.bad_header", {{"count", num(w.count)}});
        } else if constexpr (std::is_same_v<T, what::Jump>) {
          // A jump without a known end frame is treated as ending where it starts, which reports 0
          // missing frames.
          const std::uint32_t end = p.end_frame.value_or(f);
          // The jump is told from the last frame before the gap, so f = 100 with end 130 names
          // frames 99 and 130 and counts 30 missing. Frame 0 has no predecessor, and subtracting
          // there would wrap around.
          const auto [from, to] = two_points(ctx, f == 0 ? 0 : f - 1, end);
          return i18n::t_args("audio.what.jump", {{"n", num(end > f ? end - f : 0)}, {"from", from}, {"to", to}});
        } else if constexpr (std::is_same_v<T, what::Back>) {
          const auto [from, to] = two_points(ctx, w.from, f);
          return i18n::t_args("audio.what.back", {{"from", from}, {"to", to}});
        } else if constexpr (std::is_same_v<T, what::Truncated>) {
          return i18n::t_args("audio.what.truncated", {{"from", place_line(ctx, f, false)}});
        } else {
          // Kinds without a sentence here give an empty text. Unreadable places do not get this
          // far, because damage_line turns them away first.
          return {};
        }
      },
      p.what);
}

// Frames of audio a place costs; nothing when it cannot be told or is 0.
std::optional<std::uint32_t> lost_frames(const TrackContext& ctx, const area::DamagePlace& p) {
  // Time running backwards repeats frame numbers rather than skipping them, so no loss is derived
  // from it.
  if (std::holds_alternative<what::Back>(p.what)) return std::nullopt;
  std::uint32_t lost = 0;
  // A known end frame decides the loss: frame 1000 to 1150 costs 150 frames. A place open in both
  // sectors and frames costs everything up to the total playing time. One whose sectors end
  // without a frame stays at 0 and is reported without a loss. The comparisons keep the unsigned
  // differences from wrapping.
  if (p.end_frame) {
    lost = *p.end_frame > p.frame ? *p.end_frame - p.frame : 0;
  } else if (!p.end_lsn && ctx.total_play) {
    lost = *ctx.total_play > p.frame ? *ctx.total_play - p.frame : 0;
  }
  if (lost == 0) return std::nullopt;
  return lost;
}

}  // namespace

// There are 75 frames to a second and 4500 to a minute; minutes run on past 59 without turning
// into hours. Frame 5000 gives 1:06, or 1:06.50 with frames.
std::string clock(std::uint32_t frame, bool frames) {
  std::string out = fmt::format("{}:{:02}", frame / 4500, frame / 75 % 60);
  if (frames) out += fmt::format(".{:02}", frame % 75);
  return out;
}

std::string sectors_text(const area::DamagePlace& p) {
  const std::string a = num(p.lsn);
  // end_lsn is exclusive, so the last sector named is one less: 100 with end 103 reads as 100 to
  // 102, while end 101 is a single sector. The sum is made in 64 bits so that the highest sector
  // number cannot wrap to 0.
  if (p.end_lsn && std::uint64_t{p.lsn} + 1 < *p.end_lsn) {
    return i18n::t_args("audio.sectors.range", {{"a", a}, {"b", num(*p.end_lsn - 1)}});
  }
  if (p.end_lsn) return i18n::t_args("audio.sectors.one", {{"a", a}});
  return i18n::t_args("audio.sectors.open", {{"a", a}});
}

std::string point_text(const TrackPoint& point, std::uint8_t track_offset, std::string_view role) {
  // The role completes the translation key, so each role passed in ("from", "to", "at") needs both
  // a pause_ and a track_ entry.
  const std::string key = std::string(point.in_pause ? "audio.point.pause_" : "audio.point.track_") + std::string(role);
  // Time inside a pause is shown with a minus sign, which keeps it apart from time inside the
  // track of the same number.
  const std::string t = (point.in_pause ? "-" : "") + clock(point.offset, false);
  return i18n::t_args(key, {{"n", num(track_number(point.track, track_offset))}, {"t", t}});
}

std::string place_line(const TrackContext& ctx, std::uint32_t frame, bool frames) {
  const auto point = point_of(ctx, frame);
  // A frame that lies in no track is shown as time from the start of the area's frame count.
  if (!point) return clock(frame, frames);
  return (point->in_pause ? "-" : "") + clock(point->offset, frames);
}

std::pair<std::string, std::string> two_points(const TrackContext& ctx, std::uint32_t a, std::uint32_t b) {
  std::pair<std::string, std::string> out{place_line(ctx, a, false), place_line(ctx, b, false)};
  // Both points are rebuilt together so they share one format. They can still be equal afterwards,
  // when a and b are at the same offset.
  if (out.first == out.second) out = {place_line(ctx, a, true), place_line(ctx, b, true)};
  return out;
}

std::string seconds_text(std::uint32_t lost) {
  // Tenths of a second are lost * 10 / 75, doubled to lost * 20 / 150 so that adding 75 rounds to
  // the nearest: 100 frames give 2075 / 150 = 13, shown as 1.3. Below 4 frames the rounding would
  // give 0, so a tenth is the least shown.
  const std::uint64_t tenths = lost < 4 ? 1 : (std::uint64_t{lost} * 20 + 75) / 150;
  return num(tenths / 10) + i18n::t("audio.decimal_sep") + num(tenths % 10);
}

std::optional<std::string> damage_line(std::string_view area_name, const TrackContext& ctx,
                                       const area::DamagePlace& p) {
  // Nothing returned tells the caller to use unreadable_line instead: a sector that could not be
  // read is no proof of damage.
  if (std::holds_alternative<what::Unreadable>(p.what)) return std::nullopt;
  const std::string where = where_text(area_name, ctx, p);
  const std::string sectors = sectors_text(p);
  const std::string what_part = what_text(ctx, p);
  // A loss that is zero or unknown selects the sentence without seconds, so no "0.0" is ever
  // printed.
  if (const auto lost = lost_frames(ctx, p)) {
    return i18n::t_args("audio.line",
                        {{"where", where}, {"sectors", sectors}, {"what", what_part}, {"secs", seconds_text(*lost)}});
  }
  return i18n::t_args("audio.line_no_loss", {{"where", where}, {"sectors", sectors}, {"what", what_part}});
}

std::string unreadable_line(std::string_view area_name, const area::DamagePlace& p) {
  return i18n::t_args("audio.unreadable", {{"area", std::string(area_name)}, {"sectors", sectors_text(p)}});
}

std::string muted_line(std::string_view area_name, std::uint8_t track_offset,
                       const sacd_core::audio::muted::Finding& f) {
  i18n::Args args{{"area", std::string(area_name)},
                  {"t", num(track_number(f.window, track_offset))},
                  {"ch", num(f.channel)}};
  // The two kinds fill different placeholders: a change carries the time it happens at, the other
  // the byte found, as two hex digits (10 becomes 0x0A).
  if (f.kind == sacd_core::audio::muted::Finding::Kind::Changes) {
    args.emplace_back("time", clock(f.offset, false));
    return i18n::t_args("audio.muted.changes", args);
  }
  args.emplace_back("byte", fmt::format("0x{:02X}", f.byte));
  return i18n::t_args("audio.muted.not_silence", args);
}

std::vector<std::string> seek_index_lines(std::span<const sacd_core::reflow::SeekIndexCount> counts,
                                          std::span<const std::optional<std::string>> names) {
  std::vector<std::string> out;
  for (const auto& c : counts) {
    // Area numbers count from 1 while names count from 0. Zero must be ruled out before the
    // subtraction, which would otherwise index far outside the span. Areas without a name or
    // without misaligned entries get no line.
    if (c.misaligned == 0 || c.area == 0 || c.area > names.size() || !names[c.area - 1]) continue;
    out.push_back(i18n::t_args("audio.seek_index.line",
                               {{"area", *names[c.area - 1]}, {"n", num(c.misaligned)}, {"total", num(c.total)}}));
  }
  return out;
}

bool is_audio_check(std::string_view id) {
  // The size must equal the number of entries: a spare slot would hold an empty string_view, and
  // an empty id would then match.
  static constexpr std::array<std::string_view, 8> kIds = {
      "dst.frame_info_structure",
      "frame_info.n_sectors_matches_span",
      "frame_info.time_code_increases_contiguously",
      "frame_info.ch_bits_match_n_channels",
      "frame_info.time_code_fields_in_range",
      "audio.dst_coded_iff_frame_format",
      "audio.plain_dsd_14_sector_format",
      "audio.plain_dsd_16_sector_format",
  };
  return std::ranges::find(kIds, id) != kIds.end();
}

}  // namespace orvisk::audio_check
