// The audio check's run: areas in order, each scanned for damage, then for
// muted channels where its tracks mark some empty, then the seek tables; one
// progress scale in bytes over all of it.
#include "orvisk/audio_check.hpp"

#include <algorithm>
#include <limits>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/audio/dst/muted_scan.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/records/master_toc.hpp"

namespace orvisk::audio_check {
namespace {

namespace area = sacd_core::audio::area;
namespace muted = sacd_core::audio::muted;
namespace read = sacd_core::read;
using read::OpaqueKind;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// An area with a typed Area TOC, as the check reads it.
struct AreaAudio {
  std::string name;
  TrackContext ctx;
  bool has_acc = false;  // the area carries an Access_List
  std::vector<muted::MutedTrack> windows;
  std::vector<std::vector<std::uint8_t>> marked;  // per window
  area::AreaSpan span;
  std::uint64_t present = 0;  // audio bytes inside the file
  bool any_marked = false;
};

// The mute flags TMF1 to TMF4 (Track_Flags bits 3 to 6), one to a byte.
std::uint32_t mute_flags(std::uint8_t track_flags) {
  std::uint32_t out = 0;
  for (unsigned k = 0; k < 4; ++k) out |= std::uint32_t{(track_flags >> (3 + k)) & 1U} << (8 * k);
  return out;
}

bool holds_acc(const std::vector<read::Region>& block) {
  return std::ranges::any_of(block, [](const read::Region& r) {
    if (const auto* o = r.get_if<read::OpaqueRegion>()) return o->kind == OpaqueKind::Acc;
    if (const auto* b = r.get_if<read::BytesRegion>()) return b->kind == OpaqueKind::Acc;
    return false;
  });
}

const sacd_core::area_toc::AreaToc* typed_toc(const read::DiscArea& a) {
  if (a.toc_1.empty()) return nullptr;
  return a.toc_1.front().get_if<sacd_core::area_toc::AreaToc>();
}

std::string area_name(const sacd_core::area_toc::AreaToc& toc) {
  return i18n::t(toc.kind == sacd_core::area_toc::AreaKind::Stereo ? "conf.area_name.stereo"
                                                                   : "conf.area_name.multichannel");
}

AreaAudio area_audio(const read::DiscArea& a, const sacd_core::area_toc::AreaToc& toc, std::uint64_t file_size) {
  AreaAudio out;
  out.name = area_name(toc);
  out.ctx.track_offset = toc.track_offset;
  const sacd_core::timecode::TimeCode total{toc.total_playtime[0], toc.total_playtime[1], toc.total_playtime[2]};
  out.ctx.total_play = total.frame_number();
  for (const read::Region& r : a.toc_1) {
    const auto* trl2 = r.get_if<sacd_core::trl2::Trl2>();
    if (!trl2) continue;
    for (const auto& s : trl2->starts) out.ctx.starts.push_back(s.time_code);
    for (const auto& d : trl2->durations) out.ctx.durations.push_back(d.time_code);
    for (std::size_t k = 0; k < std::min(trl2->starts.size(), trl2->durations.size()); ++k) {
      const auto start = trl2->starts[k].time_code.frame_number();
      const auto length = trl2->durations[k].time_code.frame_number();
      if (!start || !length) continue;
      out.windows.push_back(muted::MutedTrack{mute_flags(trl2->durations[k].track_flags), *start, *length});
      out.marked.push_back(muted::unavailable_channels(toc.channel_count, out.windows.back().mute_flags));
      out.any_marked = out.any_marked || !out.marked.back().empty();
    }
    break;
  }
  out.span = area::AreaSpan{a.audio.offset, a.audio.len, static_cast<std::uint8_t>(toc.area_flags & 0x0F),
                            toc.channel_count};
  out.present = file_size > a.audio.offset ? std::min(file_size - a.audio.offset, a.audio.len) : 0;
  return out;
}

// Whether the Master TOC declares version 2 or later: a channel that the
// track before or after uses may carry its sound across the boundary.
bool boundary_rule(const read::Disc& disc) {
  const read::Region* r = read::head_region_at(disc.master, 1044480);
  const auto* toc = r ? r->get_if<sacd_core::master_toc::MasterToc>() : nullptr;
  return toc && toc->version[0] >= 2;
}

AudioCheck cancelled_result() {
  AudioCheck out;
  out.cancelled = true;
  return out;
}

}  // namespace

namespace detail {

AudioCheck check_with(const read::Disc& disc, const area::ReadFn& read_fn, std::uint64_t file_size,
                      const Progress& progress, std::size_t threads) {
  AudioCheck out;
  std::vector<std::optional<std::string>> names;
  std::uint64_t acc_part = 0;
  std::vector<AreaAudio> areas;
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const read::DiscArea& a = disc.areas[i];
    const auto* toc = typed_toc(a);
    names.push_back(toc ? std::optional(area_name(*toc)) : std::nullopt);
    if (holds_acc(a.toc_1) || holds_acc(a.toc_2)) acc_part = sat_add(acc_part, a.audio.len);
    if (!toc) {
      out.unreadable.push_back(i18n::t_args("audio.area_toc_unreadable", {{"n", std::to_string(i + 1)}}));
      continue;
    }
    areas.push_back(area_audio(a, *toc, file_size));
    areas.back().has_acc = holds_acc(a.toc_1) || holds_acc(a.toc_2);
  }
  // A disc without any area has no audio to call whole.
  if (disc.areas.empty()) out.unreadable.push_back(i18n::t("diag.no_readable_area"));

  std::uint64_t total = acc_part;
  for (const AreaAudio& a : areas) {
    total = sat_add(total, a.present);
    if (a.any_marked) total = sat_add(total, a.present);
  }
  std::uint64_t done = 0;
  const bool rule = boundary_rule(disc);
  bool closing = false;
  bool damaged_acc_area = false;  // damage found where a seek table points

  for (const AreaAudio& a : areas) {
    bool cancelled = false;
    const auto places = area::scan_area_damage(
        a.span, file_size, read_fn, [&](std::uint64_t bytes) { return progress(sat_add(done, bytes), total); },
        cancelled);
    if (cancelled) return cancelled_result();
    for (const area::DamagePlace& p : places) {
      if (const auto line = damage_line(a.name, a.ctx, p)) {
        out.lines.push_back(*line);
        damaged_acc_area = damaged_acc_area || a.has_acc;
        closing = closing || std::holds_alternative<area::what::Zero>(p.what) ||
                  std::holds_alternative<area::what::BadHeader>(p.what) ||
                  std::holds_alternative<area::what::Truncated>(p.what);
      } else {
        out.unreadable.push_back(unreadable_line(a.name, p));
      }
    }
    done = sat_add(done, a.present);
    if (!a.any_marked) continue;

    const std::uint64_t base = done;
    area::AreaSpan readable = a.span;
    readable.len = std::min(readable.len, a.present / 2048 * 2048);
    const auto scan = muted::scan_muted_channels(
        readable, a.windows, read_fn,
        [&](std::uint64_t, std::uint64_t reached) { return progress(sat_add(base, std::min(reached, a.present)), total); },
        threads);
    if (scan.cancelled) return cancelled_result();
    for (const muted::Finding& f : muted::findings(a.marked, scan.results, rule)) {
      out.notices.push_back(muted_line(a.name, a.ctx.track_offset, f));
    }
    // Frames left out leave the channels checked only in part: say so rather
    // than let the silence of what was read stand for the whole track.
    if (scan.failures > 0) {
      out.unreadable.push_back(i18n::t_args("audio.muted.not_examined",
                                            {{"area", a.name}, {"n", std::to_string(scan.failures)}}));
    }
    done = sat_add(done, a.present);
  }

  if (acc_part > 0) {
    const auto counted = sacd_core::reflow::count_misaligned_access_lists(
        disc, [&](std::uint64_t own) { return progress(sat_add(done, std::min(own, acc_part)), total); });
    if (!counted) {
      progress(sat_add(done, acc_part), total);
      // A comparison that failed is no pass: say that it was not made. Where
      // the audio a seek table points into is damaged, the damage lines say
      // it already: frames cannot be found in damaged audio, and calling that
      // audio unread would hide the damage behind "no verdict".
      if (!damaged_acc_area) {
        out.unreadable.push_back(i18n::t_args(
            "audio.seek_index.not_compared", {{"why", diag_render::render_reflow_error_localized(counted.error())}}));
      }
    } else if (!*counted) {
      return cancelled_result();
    } else {
      out.seek_index = seek_index_lines(**counted, names);
      for (const auto& c : **counted)
        if (c.misaligned > 0) out.seek_counts.push_back(c);
    }
  }

  if (!out.lines.empty() && closing) out.lines.push_back(i18n::t("audio.closing"));
  if (out.lines.empty() && out.unreadable.empty()) {
    out.lines.push_back(i18n::t("audio.clean"));
    out.clean = true;
  }
  if (!out.notices.empty()) out.notices.push_back(i18n::t("audio.muted.advice"));
  return out;
}

}  // namespace detail

std::expected<AudioCheck, std::string> check_disc_audio(const read::Disc& disc, const Progress& progress) {
  auto opened = sacd_core::fs::ByteSource::open(disc.source_iso);
  if (!opened) return std::unexpected(opened.error().display());
  const sacd_core::fs::ByteSource& image = *opened;
  const area::ReadFn read_fn = [&image](std::uint64_t offset,
                                        std::size_t len) -> std::expected<std::vector<std::uint8_t>, area::AudioError> {
    auto got = image.read_at(offset, len);
    if (!got) return std::unexpected(area::AudioError::Truncated{std::uint64_t{len} * 8, 0});
    return std::move(*got);
  };
  return detail::check_with(disc, read_fn, image.len(), progress, 0);
}

std::expected<AudioCheck, std::string> check_audio(const std::filesystem::path& path, const Progress& progress) {
  auto disc = read::import_iso(path);
  if (!disc) return std::unexpected(diag_render::render_error(disc.error()));
  if (disc->is_not_an_image()) return std::unexpected(i18n::t("main.not_sacd_image"));
  return check_disc_audio(*disc, progress);
}

}  // namespace orvisk::audio_check
