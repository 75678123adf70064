/*
 * Holds an edit master, already read into an EditMaster, against the rules for its chunks, channel
 * layout and markers. The checks enter through with_master, which answers not applicable when the
 * slot is empty. The track rules rest on markers_to_tracks, which yields either the track windows
 * or a single error; the error kinds are shared out over track_min_1s, max_program_duration and
 * track_definition, so one broken marker set is not reported by all of them. The checks change
 * nothing in the edit master and can run in any order.
 */
#include "sacd_core/conformance/edit_master.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conformance/check_common.hpp"

namespace sacd_core::conformance::checks::edit_master {

namespace {

using audio::container::edit_master_read::EditMaster;
using audio::container::markers::Marker;
using audio::container::markers::markers_to_tracks;
using audio::container::markers::MarkType;
using audio::container::markers::TrackWindow;
using audio::container::markers::TrackWindowError;
using audio::container::markers::kSamplesPerFrame;

constexpr std::uint32_t kFrameRate = 75;

template <class Rule>
CheckOutcome with_master(const ConformanceCtx& ctx, Rule&& rule) {
  if (!ctx.edit_master) return CheckOutcome::not_applicable();
  return rule(*ctx.edit_master);
}

// Derives the windows anew on each call. The result has to be tested before use: on failure it
// holds a TrackWindowError and no windows, and the checks that need windows then step aside.
auto windows_of(const EditMaster& em) { return markers_to_tracks(em.markers, em.frames); }

std::size_t count_type(const EditMaster& em, MarkType t) {
  return static_cast<std::size_t>(std::ranges::count(em.markers, t, &Marker::mark_type));
}

std::string_view type_name(MarkType t) {
  switch (t) {
    case MarkType::TrackStart: return "TrackStart";
    case MarkType::TrackStop: return "TrackStop";
    case MarkType::ProgramStart: return "ProgramStart";
    case MarkType::Index: return "Index";
  }
  return "TrackStart";
}

// The first window holding `position`, or nothing.
std::optional<std::size_t> window_holding(std::span<const TrackWindow> windows, std::uint32_t position) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // A window is half-open: start 100 with length 75 holds 100 to 174, and 175 is already
    // outside, so adjoining tracks do not share a frame. The sum is made in 64 bits because start
    // + length could wrap in 32.
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{windows[i].start} + windows[i].length, std::numeric_limits<std::uint32_t>::max());
    if (windows[i].start <= position && position < end) return i;
  }
  return std::nullopt;
}

// What a channel count demands: the channel ids in order and the matching lsConfig value. Ids are
// padded with spaces to four characters, and must be, because config_matches_nchannels compares
// four bytes of each without looking at its length.
struct Layout {
  std::vector<std::string_view> ids;
  std::uint16_t ls_config = 0;
};
std::optional<Layout> layout_for(std::uint8_t channels) {
  switch (channels) {
    case 2: return Layout{{"SLFT", "SRGT"}, 0};
    case 5: return Layout{{"MLFT", "MRGT", "C   ", "LS  ", "RS  "}, 3};
    case 6: return Layout{{"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "}, 4};
    default: return std::nullopt;
  }
}

}  // namespace

CheckOutcome samplerate_2822400(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    if (em.sample_rate == 2822400) return CheckOutcome::pass();
    return fail_with("EM sampleRate = {}, expected 2822400 (DSDIFF §4.3, p.33)", em.sample_rate);
  });
}

CheckOutcome dst_framerate_75(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    if (!em.dst) return CheckOutcome::not_applicable();
    // A missing rate has two causes. With an FRTE chunk present the chunk was too short, and that
    // fails here; without one the failure belongs to required_dst_subchunks.
    if (!em.frame_rate) {
      if (em.has_dst_chunk)
        return CheckOutcome::fail(
            "EM FRTE is present but its ckDataSize is too small to hold frameRate (DSDIFF §3.4.1: the FRTE data "
            "portion is numFrames + frameRate = 6 bytes)");
      return CheckOutcome::not_applicable();
    }
    if (*em.frame_rate == kFrameRate) return CheckOutcome::pass();
    return fail_with("EM FRTE frameRate = {}, expected 75 (DSDIFF §4.3, p.33)", *em.frame_rate);
  });
}

CheckOutcome abss_frame_boundary(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    if (!em.abss_samples || *em.abss_samples % kSamplesPerFrame == 0) return CheckOutcome::pass();
    return fail_with("EM ABSS samples = {} is not a whole SACD frame (mod {} != 0) (DSDIFF §4.3, p.33)",
                     *em.abss_samples, kSamplesPerFrame);
  });
}

CheckOutcome config_matches_nchannels(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    const auto layout = layout_for(em.channel_count);
    if (!layout)
      return fail_with("EM has {} channels, expected 2/5/6 for a SACD area (DSDIFF §4.3, p.33)", em.channel_count);
    // Ids are compared position by position, so the right ids in another order fail as well: SRGT
    // before SLFT does not match the two-channel layout. The size test also catches a
    // channel_count that disagrees with the number of ids read.
    const bool same = em.channels.size() == layout->ids.size() &&
                      std::ranges::equal(em.channels, layout->ids, [](const auto& c, std::string_view want) {
                        return std::memcmp(c.bytes().data(), want.data(), 4) == 0;
                      });
    if (!same)
      return fail_with("EM channel id set does not match the {}-channel layout (DSDIFF §4.3, p.33)", em.channel_count);
    // An absent LSCO is left to required_chunks; one that is present must be 0, 3 or 4 for 2, 5 or
    // 6 channels.
    if (em.lsco && *em.lsco != layout->ls_config)
      return fail_with("EM LSCO lsConfig = {}, expected {} for {} channels (DSDIFF §4.3, p.33)", *em.lsco,
                       layout->ls_config, em.channel_count);
    return CheckOutcome::pass();
  });
}

CheckOutcome required_chunks(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // The gaps are gathered before failing, so a file without LSCO and MARK gets one text that
    // names both.
    std::vector<std::string_view> missing;
    if (!em.abss_samples) missing.push_back("ABSS");
    if (!em.lsco) missing.push_back("LSCO");
    if (!em.has_diin) missing.push_back("DIIN");
    if (!em.has_emid) missing.push_back("EMID");
    if (em.mark_count == 0) missing.push_back("MARK");
    if (missing.empty()) return CheckOutcome::pass();
    return fail_with("EM is missing required chunk(s): {} (DSDIFF §4.2, p.32)", fmt::join(missing, ", "));
  });
}

CheckOutcome required_dst_subchunks(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    if (!em.dst) return CheckOutcome::not_applicable();
    std::vector<std::string_view> missing;
    if (!em.has_dst_chunk) missing.push_back("FRTE");
    if (em.frames == 0) missing.push_back("DSTF");
    if (missing.empty()) return CheckOutcome::pass();
    return fail_with("DST EM is missing required sub-chunk(s): {} (DSDIFF §4.2, p.33)", fmt::join(missing, ", "));
  });
}

CheckOutcome diin_at_most_once(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // None at all passes; required_chunks reports the absence.
    if (em.diin_count <= 1) return CheckOutcome::pass();
    return fail_with("EM has {} DIIN containers, at most one is allowed (DSDIFF §3.7, p.25)", em.diin_count);
  });
}

CheckOutcome markers_ascending(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // Starting at 1 lets an empty or single-marker list pass. Equal neighbours are in order here;
    // unique_timestamps decides whether they may coincide.
    for (std::size_t k = 1; k < em.markers.size(); ++k)
      if (em.markers[k].position < em.markers[k - 1].position)
        return fail_with("EM markers not in ascending time order at index {} ({} < {}) (DSDIFF §4.3, p.33)", k,
                         em.markers[k].position, em.markers[k - 1].position);
    return CheckOutcome::pass();
  });
}

CheckOutcome marker_frame_boundary(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    for (std::size_t k = 0; k < em.markers.size(); ++k) {
      const Marker& m = em.markers[k];
      if (m.samples % kSamplesPerFrame != 0)
        return fail_with("EM marker {} samples = {} is not a whole SACD frame (DSDIFF §4.3, p.33)", k, m.samples);
      // The cast keeps the division signed. An offset of minus two frames then leaves 0, whereas
      // unsigned arithmetic would first turn it into a large positive number with an unrelated
      // remainder.
      if (m.offset % static_cast<std::int32_t>(kSamplesPerFrame) != 0)
        return fail_with("EM marker {} offset = {} is not a whole SACD frame (DSDIFF §4.3, p.33)", k, m.offset);
    }
    return CheckOutcome::pass();
  });
}

CheckOutcome unique_timestamps(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // Markers are grouped over the whole list before any is judged, because first_track, the
    // lowest TrackStart position, is known only at the end and the list may be out of order. The
    // map runs in ascending position, so the lowest offending time stamp is reported.
    std::map<std::uint32_t, std::vector<MarkType>> groups;
    std::optional<std::uint32_t> first_track;
    for (const Marker& m : em.markers) {
      groups[m.position].push_back(m.mark_type);
      if (m.mark_type == MarkType::TrackStart) first_track = std::min(first_track.value_or(m.position), m.position);
    }
    for (const auto& [position, types] : groups) {
      if (types.size() == 1) continue;
      // With the first track at 0, ProgramStart and TrackStart together at 0 pass. The same pair
      // at 900 fails, as does TrackStop with TrackStart at 900, or a third marker at 0.
      const bool program_and_first_track =
          types.size() == 2 && std::ranges::count(types, MarkType::ProgramStart) == 1 &&
          std::ranges::count(types, MarkType::TrackStart) == 1 && first_track == position;
      if (!program_and_first_track)
        return fail_with(
            "EM has {} markers sharing time stamp {}; only ProgramStart+first-TrackStart may coincide (DSDIFF §4.3, "
            "p.33)",
            types.size(), position);
    }
    return CheckOutcome::pass();
  });
}

CheckOutcome max_255_tracks(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    const std::size_t n = count_type(em, MarkType::TrackStart);
    if (n <= 255) return CheckOutcome::pass();
    return fail_with("EM has {} Tracks, more than the {} maximum (DSDIFF §4.3, p.33)", n, 255);
  });
}

CheckOutcome track_min_1s(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // The length test itself is made in markers_to_tracks, and only its TrackTooShort error fails
    // here. After another error there are no windows to judge, so the check does not apply.
    const auto w = windows_of(em);
    if (w) return CheckOutcome::pass();
    if (const auto* s = w.error().get_if<TrackWindowError::TrackTooShort>())
      return fail_with("EM Track {} is {} frames, shorter than the 75-frame (1 s) minimum (DSDIFF §4.3, p.33)",
                       s->track, s->frames);
    return CheckOutcome::not_applicable();
  });
}

CheckOutcome index_inside_track(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    const auto w = windows_of(em);
    if (!w) return CheckOutcome::not_applicable();
    for (std::size_t k = 0; k < em.markers.size(); ++k) {
      const Marker& m = em.markers[k];
      if (m.mark_type == MarkType::Index && !window_holding(*w, m.position))
        return fail_with("EM Index marker {} at frame {} lies inside no Track (DSDIFF §4.3, p.33)", k, m.position);
    }
    return CheckOutcome::pass();
  });
}

CheckOutcome max_254_indexes_per_track(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    const auto w = windows_of(em);
    if (!w) return CheckOutcome::not_applicable();
    // One counter per window, in window order, so the index from window_holding fits and the track
    // number in the text counts from 0. An Index outside every window is skipped, since
    // index_inside_track reports it.
    std::vector<std::size_t> per(w->size(), 0);
    for (const Marker& m : em.markers)
      if (m.mark_type == MarkType::Index)
        if (auto at = window_holding(*w, m.position)) ++per[*at];
    for (std::size_t t = 0; t < per.size(); ++t)
      if (per[t] > 254)
        return fail_with("EM Track {} has {} Index markers, more than the {} maximum (DSDIFF §4.3, p.33)", t, per[t], 254);
    return CheckOutcome::pass();
  });
}

CheckOutcome total_indexes_6000(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // Counts over the marker list and needs no windows, so the total is judged even when the
    // tracks cannot be derived.
    const std::size_t n = count_type(em, MarkType::Index);
    if (n <= 6000) return CheckOutcome::pass();
    return fail_with("EM has {} Index markers, above the ~{} approximate ceiling (DSDIFF §4.3, p.33)", n, 6000);
  });
}

CheckOutcome max_program_duration(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // Of the window errors only MarkerPastEnd is reported here, and before the duration, which
    // such a marker could distort. After another error the duration is still judged, as it needs
    // the markers alone.
    if (const auto w = windows_of(em); !w) {
      if (const auto* past = w.error().get_if<TrackWindowError::MarkerPastEnd>())
        return fail_with("an EM marker is at frame {}, past the {}-frame end of the program's audio", past->position,
                         past->total_frames);
    }
    // The program runs from the lowest ProgramStart to the highest TrackStop, wherever they stand
    // in the list, so markers out of order do not upset it. Without one of each there is no
    // duration to judge.
    std::optional<std::uint32_t> start, stop;
    for (const Marker& m : em.markers) {
      if (m.mark_type == MarkType::ProgramStart) start = std::min(start.value_or(m.position), m.position);
      if (m.mark_type == MarkType::TrackStop) stop = std::max(stop.value_or(m.position), m.position);
    }
    if (!start || !stop) return CheckOutcome::not_applicable();
    // A stop before the start counts as 0 frames; the unsigned difference would otherwise wrap and
    // could look like a breach.
    const std::uint32_t duration = *stop < *start ? 0 : *stop - *start;
    // 256 minutes of 60 seconds at 75 frames are 1152000 frames, so 255:59:74 is (255 * 60 + 59) *
    // 75 + 74 = 1151999, the longest that passes.
    if (duration < 1152000) return CheckOutcome::pass();
    return fail_with("EM program duration = {} frames, above the {}-frame (255:59:74) maximum (DSDIFF §4.3, p.33)",
                     duration, 1151999);
  });
}

CheckOutcome program_start_present(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    const std::size_t n = count_type(em, MarkType::ProgramStart);
    if (n == 1) return CheckOutcome::pass();
    return fail_with("the EM has {} ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)",
                     n);
  });
}

CheckOutcome trackflags_zero_unless_trackstart(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    for (std::size_t k = 0; k < em.markers.size(); ++k) {
      const Marker& m = em.markers[k];
      if (m.mark_type != MarkType::TrackStart && m.track_flags != 0)
        return fail_with("EM marker {} (markType {}) has TrackFlags = {:#06x}, must be 0 unless TrackStart (DSDIFF §3.7.2, p.27)",
                         k, type_name(m.mark_type), m.track_flags);
    }
    return CheckOutcome::pass();
  });
}

CheckOutcome track_definition(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    const auto w = windows_of(em);
    if (w) return CheckOutcome::pass();
    const TrackWindowError& e = w.error();
    if (e.get_if<TrackWindowError::NoTrackStart>())
      return CheckOutcome::fail(
          "the EM has no Track at all (no TrackStart marker), but a Program is one or more Tracks (DSDIFF §3.7.2, "
          "p.27)");
    if (const auto* u = e.get_if<TrackWindowError::TrackUnended>())
      return fail_with("EM Track {} has no following TrackStart/TrackStop to end it (DSDIFF §3.7.2, p.29)", u->track);
    if (const auto* d = e.get_if<TrackWindowError::Desynced>())
      return fail_with("EM marker set is desynced - {} (DSDIFF §3.7.2, p.29)", d->text);
    // TrackTooShort and MarkerPastEnd end up here, as track_min_1s and max_program_duration report
    // them.
    return CheckOutcome::not_applicable();
  });
}

CheckOutcome marktype_values(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    if (em.skipped_marks == 0) return CheckOutcome::pass();
    return fail_with(
        "EM dropped {} marker(s) on read (a reserved/obsolete markType or an off-grid position); a conformant EM drops "
        "none (DSDIFF §3.7.2, p.27 / §4.3, p.33)",
        em.skipped_marks);
  });
}

CheckOutcome markchannel_zero(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // Looking at the highest value is enough: it is 0 only when every marker has 0.
    if (em.max_mark_channel == 0) return CheckOutcome::pass();
    return fail_with(
        "EM has a marker with markChannel = {}, must be 0 (all channels) for every EM marker (DSDIFF §4.3, p.33)",
        em.max_mark_channel);
  });
}

CheckOutcome markchannel_range(const ConformanceCtx& ctx) {
  return with_master(ctx, [](const EditMaster& em) {
    // The range is judged apart from the zero rule: in a two-channel file a highest markChannel of
    // 2 passes here and fails markchannel_zero, while 3 fails both.
    if (em.max_mark_channel <= em.channel_count) return CheckOutcome::pass();
    return fail_with("EM has a marker with markChannel = {}, above numChannels = {} (DSDIFF §3.7.2, p.27)",
                     em.max_mark_channel, em.channel_count);
  });
}

}  // namespace sacd_core::conformance::checks::edit_master
