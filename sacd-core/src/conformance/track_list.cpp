/*
 * Checks Track_List_1 (sector addresses and lengths) and Track_List_2 (time codes, modes and
 * flags) of each audio area, alone, against the Area TOC and against the audio sectors they point
 * to. Most checks are a small rule passed to a helper that finds the parsed records, marks the
 * area undecided when one is missing, and otherwise calls the rule. A rule returns an outcome to
 * end the check, or nothing to go on, and marks the scan as tested itself. The two checks on audio
 * sectors share track_starts, which reads the sectors at the track starts and collects the frame
 * time codes found there.
 */
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "conformance/area_walk.hpp"
#include "conformance/check_common.hpp"
#include "sacd_core/audio/sector.hpp"
#include "sacd_core/conformance/list_rules.hpp"
#include "sacd_core/conformance/master.hpp"
#include "sacd_core/conformance/track_lists.hpp"

namespace sacd_core::conformance::checks::track_list {

namespace {

using Toc = sacd_core::area_toc::AreaToc;
using sacd_core::timecode::TimeCode;
using T1 = sacd_core::trl1::Trl1;
using T2 = sacd_core::trl2::Trl2;

namespace says {
constexpr std::string_view kTrl1Undecided =
    "an audio area's Track_List_1 did not parse, so this rule could not be checked against it (the SACD standard "
    "requires one in every Area TOC)";
constexpr std::string_view kTrl2Undecided =
    "an audio area's Track_List_2 did not parse, so this rule could not be checked against it (the SACD standard "
    "requires one in every Area TOC)";
constexpr std::string_view kStartsUndecided =
    "an audio area's Track Lists or Area TOC did not parse, or the Sector at a track's Track_Start_Address is outside "
    "the Track Area or is not an Audio Sector, so that track's start could not be judged";
}  // namespace says

// The Track_List scan: areas whose TOC-1 block holds no parsed list L are
// undecided; `rule(list, scan)` judges the others and marks them tested.
template <class L, class Rule>
CheckOutcome list_scan(const ConformanceCtx& ctx, Rule&& rule) {
  // Any list type other than T1 gets the Track_List_2 wording, so a further list type would need
  // its own text here.
  const std::string_view why = std::is_same_v<L, T1> ? says::kTrl1Undecided : says::kTrl2Undecided;
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const L* list = first_record<L>(area.toc_1);
    if (!list) {
      scan.undecided(why);
      return std::nullopt;
    }
    return rule(*list, scan);
  });
}

// A per-area rule that needs the Area TOC and the list L; `why` otherwise.
template <class L, class Rule>
CheckOutcome with_toc(const ConformanceCtx& ctx, PassNeeds needs, std::string_view why, Rule&& rule) {
  // Both records must be there before the rule runs, so the rule can take them by reference
  // without testing for null.
  return each_area(ctx, needs, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    const L* list = first_record<L>(area.toc_1);
    if (!toc || !list) {
      scan.undecided(why);
      return std::nullopt;
    }
    return rule(*toc, *list, scan);
  });
}

// The per-area presence rule of one track list.
template <class L>
CheckOutcome always_present(const ConformanceCtx& ctx, std::string_view missing, std::string_view why) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    // An unparsed Area TOC must be ruled out first: a list missing beside a readable TOC is a
    // failure, but without the TOC its absence proves nothing.
    if (!area_toc_1(area)) {
      scan.undecided(why);
      return std::nullopt;
    }
    if (!first_record<L>(area.toc_1)) return CheckOutcome::fail(std::string(missing));
    scan.tested();
    return std::nullopt;
  });
}

// The sentinel is accepted before the ranges are applied, since its bytes lie outside them. Apart
// from that, 3:59:74 is valid while 3:60:0 and 3:0:75 are not; minutes have no upper limit of
// their own.
bool valid_time_code(const TimeCode& t) {
  if (t.is_sentinel()) return true;
  return !(t.minutes == 0xFF && t.seconds == 0xFF) && t.seconds <= 59 && t.frames <= 74;
}

// Seconds and frames are padded to two digits and minutes are not, as in 3:05:09.
std::string shown(const TimeCode& t) { return fmt::format("{}:{:02}:{:02}", t.minutes, t.seconds, t.frames); }

// Runs `item(track_start, scan)` over every area's track starts.
template <class Item>
CheckOutcome starts_scan(const ConformanceCtx& ctx, Item&& item) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    // The result has three levels: an error from reading the sectors, an empty optional when a
    // record is missing, and otherwise the list of starts.
    auto starts = track_starts(ctx, area.toc_1);
    if (!starts) {
      // A not applicable error skips this area without a mark; another error becomes the outcome
      // of the whole check.
      if (starts.error().tag == CheckOutcome::Tag::NotApplicable) return std::nullopt;
      return starts.error();
    }
    if (!*starts) {
      scan.undecided(says::kStartsUndecided);
      return std::nullopt;
    }
    for (const TrackStart& t : **starts) {
      // No value means that the sector lay outside the Track Area or did not parse. That differs
      // from an empty list, which means a parsed sector in which no frame starts, and which is
      // passed on to `item`. Because of this test, `item` may dereference frame_times freely.
      if (!t.frame_times) {
        scan.undecided(says::kStartsUndecided);
        continue;
      }
      if (Stop stop = item(t, scan)) return stop;
    }
    return std::nullopt;
  });
}

}  // namespace

// Pairs the start address of each track with its start time code and the time codes of the frames
// in that sector. It first collects the addresses inside the Track Area, reads those sectors in
// one call, and then walks the tracks again to hand the sectors out. An empty optional means that
// a record is missing, an error that the sectors could not be had.
std::expected<std::optional<std::vector<TrackStart>>, CheckOutcome> track_starts(
    const ConformanceCtx& ctx, const std::vector<read::Region>& block) {
  const auto* one = first_record<T1>(block);
  const auto* two = first_record<T2>(block);
  const auto* toc = first_record<Toc>(block);
  if (!one || !two || !toc) return std::optional<std::vector<TrackStart>>{};
  // The two lists may differ in length, and a track needs an entry in both, so the shorter one
  // sets the number of tracks.
  const std::size_t n = std::min(one->track_start_address.size(), two->starts.size());
  std::vector<TrackStart> out;
  std::vector<std::uint64_t> lsns;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t lsn = one->track_start_address[i];
    out.push_back({i + 1, lsn, two->starts[i].time_code, std::nullopt});
    // Addresses outside the Track Area are not read. Their tracks stay in the result without frame
    // times.
    if (lsn >= toc->track_start && lsn <= toc->track_end) lsns.push_back(lsn);
  }
  auto sectors = ctx.sectors(lsns);
  if (!sectors) return std::unexpected(std::move(sectors.error()));
  // `next` walks the sectors in the order in which their addresses were collected. With a Track
  // Area of 100 to 500 and starts at 100, 900 and 300, two sectors are read; the second track is
  // skipped and the third takes sector 1.
  std::size_t next = 0;
  const std::uint8_t format = toc->area_flags & 0x0F;
  for (TrackStart& t : out) {
    // This must be the exact opposite of the range test in the first loop, or tracks would be
    // paired with the wrong sectors.
    if (t.lsn < toc->track_start || t.lsn > toc->track_end) continue;
    // The index moves on even when parsing fails, which keeps later tracks in step.
    auto parsed = audio::sector::AudioSector::parse((*sectors)[next++], format);
    if (!parsed) continue;
    // The list is created before the loop so that a sector without frame starts gives an empty
    // list and not a missing one.
    t.frame_times.emplace();
    for (const auto& f : parsed->frames) t.frame_times->push_back(f.time_code);
  }
  return std::optional<std::vector<TrackStart>>{std::move(out)};
}

CheckOutcome trl1_signature(const ConformanceCtx& ctx) { return signature_impl(ctx, Which::Trl1, "SACDTRL1"); }
CheckOutcome trl2_signature(const ConformanceCtx& ctx) { return signature_impl(ctx, Which::Trl2, "SACDTRL2"); }

CheckOutcome trl1_always_present_one_sector(const ConformanceCtx& ctx) {
  return always_present<T1>(ctx, "an Area TOC carries no Track_List_1, which must always be present",
                            "an audio area's TOC did not parse, so whether it carries a Track_List_1 could not be "
                            "established");
}

CheckOutcome trl2_always_present_one_sector(const ConformanceCtx& ctx) {
  return always_present<T2>(ctx, "an Area TOC carries no Track_List_2, which must always be present",
                            "an audio area's TOC did not parse, so whether it carries a Track_List_2 could not be "
                            "established");
}

// Both ends of the Track Area are inside it, so a track may start on its last sector. A list
// without tracks has no address to fail.
CheckOutcome trl1_track_start_address_in_area(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "an audio area's Track_List_1 or its Area TOC did not parse, so the track start addresses could not be compared "
      "against the Track Area";
  return with_toc<T1>(ctx, PassNeeds::Always, why, [](const Toc& toc, const T1& list, Scan& scan) -> Stop {
    for (std::size_t i = 0; i < list.track_start_address.size(); ++i) {
      const std::uint32_t lsn = list.track_start_address[i];
      if (lsn < toc.track_start || lsn > toc.track_end)
        return fail_with("Track_Start_Address[{}] LSN {} is outside the Track Area [{}..={}]", i + 1, lsn,
                         toc.track_start, toc.track_end);
    }
    scan.tested();
    return std::nullopt;
  });
}

CheckOutcome trl1_track_length_nonzero(const ConformanceCtx& ctx) {
  return list_scan<T1>(ctx, [](const T1& list, Scan& scan) -> Stop {
    for (std::size_t i = 0; i < list.track_length.size(); ++i)
      if (list.track_length[i] == 0) return fail_with("Track_Length[{}] is 0 (must be non-zero)", i + 1);
    // A list without tracks had nothing to judge and is not marked as tested.
    if (!list.track_length.empty()) scan.tested();
    return std::nullopt;
  });
}

// Each track may begin no earlier than the last sector of the track before it. A track at 1000
// with length 50 ends at sector 1049, so the next may start at 1049 but not at 1048. The 1 is
// added on the left instead of subtracted on the right, which avoids wrapping below zero when
// start and length are both 0.
CheckOutcome trl1_track_ordering(const ConformanceCtx& ctx) {
  return list_scan<T1>(ctx, [](const T1& list, Scan& scan) -> Stop {
    const auto& s = list.track_start_address;
    const auto& l = list.track_length;
    // Stops at the shorter of the two lists, since a pair needs both addresses and the length of
    // the earlier track.
    for (std::size_t i = 0; i + 1 < s.size() && i + 1 < l.size(); ++i) {
      // Consecutive tracks may share one sector; 64 bits keep the sums exact.
      if (std::uint64_t{s[i + 1]} + 1 < std::uint64_t{s[i]} + l[i])
        return fail_with(
            "Track_Start_Address[{}] ({}) is less than Track_Start_Address[{}] ({}) + Track_Length[{}] ({}) - 1 "
            "(tracks overlap by more than the one allowed shared Sector)",
            i + 2, s[i + 1], i + 1, s[i], i + 1, l[i]);
    }
    if (s.size() >= 2 && !l.empty()) scan.tested();
    return std::nullopt;
  });
}

CheckOutcome trl1_reserved_zero(const ConformanceCtx& ctx) {
  return list_scan<T1>(ctx, [](const T1& list, Scan& scan) -> Stop {
    // Both regions are tested together, so the message does not say which one holds the non-zero
    // byte.
    if (!all_zero(list.reserved_after_starts) || !all_zero(list.reserved_after_lengths))
      return CheckOutcome::fail("SACDTRL1 Reserved region(s) are non-zero");
    scan.tested();
    return std::nullopt;
  });
}

CheckOutcome trl2_reserved_zero(const ConformanceCtx& ctx) {
  return list_scan<T2>(ctx, [](const T2& list, Scan& scan) -> Stop {
    if (!all_zero(list.reserved_after_starts) || !all_zero(list.reserved_after_durations))
      return CheckOutcome::fail("SACDTRL2 Reserved region(s) are non-zero");
    scan.tested();
    return std::nullopt;
  });
}

// A second has 75 frames, so a length of 0:0:74 fails and 0:1:0 passes.
CheckOutcome trl2_time_length_min_1s(const ConformanceCtx& ctx) {
  return list_scan<T2>(ctx, [](const T2& list, Scan& scan) -> Stop {
    for (std::size_t i = 0; i < list.durations.size(); ++i) {
      const TimeCode& t = list.durations[i].time_code;
      // A sentinel holds no duration to measure, so the track is neither failed nor marked as
      // tested.
      if (t.is_sentinel()) continue;
      if (t.frame_position() < 75)
        return fail_with("Track_Time_Length[{}] {}:{}:{} is under 1 second", i + 1, t.minutes, t.seconds, t.frames);
      scan.tested();
    }
    return std::nullopt;
  });
}

// Requires each track to start no earlier than the end of the one before it, measured in frames.
// After a start of 0:0:0 and a length of 3:0:0, the next track passes at 3:0:0 and fails at
// 2:59:74; a later start passes too, so pauses are allowed.
CheckOutcome trl2_start_time_code_ordering(const ConformanceCtx& ctx) {
  return list_scan<T2>(ctx, [](const T2& list, Scan& scan) -> Stop {
    if (list.starts.size() < 2) return std::nullopt;
    // `j` is the number of the later track, counted from 1 as in the message. The second condition
    // makes sure that the earlier track's length, at index j - 2, exists.
    for (std::size_t j = 2; j <= list.starts.size() && j - 1 <= list.durations.size(); ++j) {
      const TimeCode& start = list.starts[j - 1].time_code;
      const TimeCode& prev = list.starts[j - 2].time_code;
      const TimeCode& len = list.durations[j - 2].time_code;
      // With one of the three values unset the sum has no meaning, so the pair is skipped. The
      // next pair is still tested.
      if (start.is_sentinel() || prev.is_sentinel() || len.is_sentinel()) continue;
      if (start.frame_position() < std::uint64_t{prev.frame_position()} + len.frame_position())
        return fail_with(
            "Track_Start_Time_Code[{}] is less than Track_Start_Time_Code[{}] + Track_Time_Length[{}] (start times "
            "overlap)",
            j, j - 1, j - 1);
      scan.tested();
    }
    return std::nullopt;
  });
}

// Goes through the start times first and then the lengths, so a bad start time is reported ahead
// of a bad length in the same area.
CheckOutcome trl2_time_codes_valid(const ConformanceCtx& ctx) {
  return list_scan<T2>(ctx, [](const T2& list, Scan& scan) -> Stop {
    constexpr std::string_view tail = "is not a valid Time_Code (seconds 0..59, frames 0..74, or the $FF sentinel)";
    for (std::size_t i = 0; i < list.starts.size(); ++i) {
      const TimeCode& t = list.starts[i].time_code;
      if (!valid_time_code(t))
        return fail_with("Track_Start_Time_Code[{}] {}:{}:{} {}", i + 1, t.minutes, t.seconds, t.frames, tail);
    }
    for (std::size_t i = 0; i < list.durations.size(); ++i) {
      const TimeCode& t = list.durations[i].time_code;
      if (!valid_time_code(t))
        return fail_with("Track_Time_Length[{}] {}:{}:{} {}", i + 1, t.minutes, t.seconds, t.frames, tail);
    }
    if (!list.starts.empty() || !list.durations.empty()) scan.tested();
    return std::nullopt;
  });
}

CheckOutcome trl2_track_mode_reserved_zero(const ConformanceCtx& ctx) {
  return list_scan<T2>(ctx, [](const T2& list, Scan& scan) -> Stop {
    for (std::size_t i = 0; i < list.starts.size(); ++i) {
      const std::uint8_t mode = list.starts[i].track_mode;
      // The mask covers the low five bits and leaves the upper three alone: 0xE0 passes and 0xE1
      // fails.
      if ((mode & 0x1F) != 0)
        return fail_with("Track_Mode[{}] reserved bits b4..b0 are non-zero (0x{:02x})", i + 1, mode);
    }
    if (!list.starts.empty()) scan.tested();
    return std::nullopt;
  });
}

// Judges the flags byte of each track in two parts. The reserved bits need nothing but the list,
// while the mute flags in bits 3 to 6 depend on the channel count and the disc version. It fetches
// the records itself because with_toc would skip the area when the TOC is missing, and with it the
// reserved bits.
CheckOutcome trl2_track_flags_reserved_zero(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "an audio area's Track_List_2 or its Area TOC did not parse, so the Track Mute Flags could not be judged against "
      "the channel count";
  const auto* mt = master_toc_of(ctx.disc);
  // A disc without a readable Master TOC is judged by the rules of the other branch, those for
  // version 1.20.
  const bool v130 = mt && version_at_least_1_30(mt->version);
  return each_area(ctx, PassNeeds::Always, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const T2* list = first_record<T2>(area.toc_1);
    const Toc* toc = area_toc_1(area);
    if (!list) {
      scan.undecided(why);
      return std::nullopt;
    }
    for (std::size_t i = 0; i < list->durations.size(); ++i) {
      const std::size_t t = i + 1;
      const std::uint8_t f = list->durations[i].track_flags;
      if ((f & 0x07) != 0) return fail_with("Track_Flags[{}] reserved bits b2..b0 are non-zero (0x{:02x})", t, f);
      // Without the TOC the channel count is unknown, so just the reserved bits of the remaining
      // tracks are tested. The area ends as undecided unless one of them fails.
      if (!toc) continue;
      const bool tmf1 = (f & 0x08) != 0, tmf2 = (f & 0x10) != 0, tmf3 = (f & 0x20) != 0, tmf4 = (f & 0x40) != 0;
      const std::uint8_t nch = toc->channel_count;
      // The two rules shared by both versions are kept in one place, so their wording stays the
      // same in both branches.
      const auto two = [&] { return fail_with("N_Channels = 2 requires Track_Flags TMF1..TMF4 all 0, but track {} sets one", t); };
      const auto five = [&] { return fail_with("N_Channels = 5 requires Track_Flags TMF4 = 0, but track {} sets it", t); };
      if (v130) {
        if (tmf1)
          return fail_with(
              "Track_Flags TMF1 must be 0 (Channels 1 and 2 are always available), but track {} sets it (a rule for "
              "version 1.30 discs)",
              t);
        if (nch == 2 && (tmf2 || tmf3 || tmf4)) return two();
        if (nch == 5 && tmf4) return five();
        // The same byte can be judged differently by version. 0x30 sets TMF2 and TMF3, which fails
        // here for 5 or 6 channels; under version 1.20 it passes for both, and five channels fail
        // once TMF1 is set as well, as in 0x38.
        if ((nch == 5 || nch == 6) && tmf2 && tmf3)
          return fail_with(
              "N_Channels = {} but track {} mutes both TMF2 and TMF3, leaving fewer than the minimally-available "
              "Audio Channels (a rule for version 1.30 discs)",
              nch, t);
      } else {
        constexpr std::string_view every =
            "N_Channels = {} but track {} sets every one of TMF1..TMF{}; version 1.20 requires at least one of them to "
            "be zero";
        if (nch == 2 && (tmf1 || tmf2 || tmf3 || tmf4)) return two();
        // Tested before the rule on TMF1 to TMF3, so a five-channel track with all four flags set
        // is reported for TMF4.
        if (nch == 5 && tmf4) return five();
        if (nch == 5 && tmf1 && tmf2 && tmf3) return CheckOutcome::fail(fmt::format(fmt::runtime(every), 5, t, 3));
        if (nch == 6 && tmf1 && tmf2 && tmf3 && tmf4)
          return CheckOutcome::fail(fmt::format(fmt::runtime(every), 6, t, 4));
      }
    }
    if (!toc) {
      scan.undecided(why);
    } else {
      scan.tested();
    }
    return std::nullopt;
  });
}

// Compares the end of the Track Area with the last sector of the last track. A last track at 1000
// with length 50 needs an end address of 1049. The 1 is added to the end address so that nothing
// is subtracted, and the sums are taken in 64 bits.
CheckOutcome track_area_end_relation(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "an audio area's Track_List_1 or its Area TOC did not parse, so the Track Area end relation could not be "
      "evaluated";
  return with_toc<T1>(ctx, PassNeeds::NeedsItem, why, [](const Toc& toc, const T1& list, Scan& scan) -> Stop {
    // Calling back() on an empty list would be undefined, so an area without tracks leaves before
    // that, untested.
    if (list.track_start_address.empty() || list.track_length.empty()) return std::nullopt;
    const std::uint32_t s = list.track_start_address.back();
    const std::uint32_t l = list.track_length.back();
    if (std::uint64_t{toc.track_end} + 1 != std::uint64_t{s} + l)
      return fail_with("Track_Area_End_Address {} != Track_Start_Address[N] {} + Track_Length[N] {} - 1",
                       toc.track_end, s, l);
    scan.tested();
    return std::nullopt;
  });
}

// The total must equal the last track's start plus its length. Comparing frame positions takes
// care of the carries: 70:10:20 plus 3:0:60 is 73:11:05.
CheckOutcome total_play_time_relation(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "an audio area's Track_List_2 or its Area TOC did not parse, so the total play time could not be compared "
      "against the last track";
  return with_toc<T2>(ctx, PassNeeds::NeedsItem, why, [](const Toc& toc, const T2& list, Scan& scan) -> Stop {
    if (list.starts.empty() || list.durations.empty()) return std::nullopt;
    const TimeCode total{toc.total_playtime[0], toc.total_playtime[1], toc.total_playtime[2]};
    const TimeCode& start = list.starts.back().time_code;
    const TimeCode& len = list.durations.back().time_code;
    // An unset value on either side leaves nothing to compare, so the area is not marked as
    // tested.
    if (total.is_sentinel() || start.is_sentinel() || len.is_sentinel()) return std::nullopt;
    if (total.frame_position() != std::uint64_t{start.frame_position()} + len.frame_position())
      return fail_with("Total_Area_Play_Time {}:{}:{} != Track_Start_Time_Code[N] + Track_Time_Length[N]",
                       total.minutes, total.seconds, total.frames);
    scan.tested();
    return std::nullopt;
  });
}

// Looks for the listed start time among the frames that start in the track's first sector. A match
// on any of them is enough, since the sector may also hold frames from the end of the previous
// track.
CheckOutcome trl2_start_time_code_in_audio_header(const ConformanceCtx& ctx) {
  return starts_scan(ctx, [](const TrackStart& t, Scan& scan) -> Stop {
    // A sector with no frame start is left to trl1_start_address_first_frame, which fails it.
    if (t.frame_times->empty() || t.start_time.is_sentinel()) return std::nullopt;
    if (std::ranges::find(*t.frame_times, t.start_time) != t.frame_times->end()) {
      scan.tested();
      return std::nullopt;
    }
    // The message lists the time codes that were found, separated by commas, so the size of the
    // shift can be read from it.
    std::string carried;
    for (const TimeCode& c : *t.frame_times) carried += (carried.empty() ? "" : ", ") + shown(c);
    return fail_with(
        "Track_Start_Time_Code[{}] is {}:{:02}:{:02}, but the Audio_Header of the Sector at Track_Start_Address[{}] "
        "(LSN {}) carries {}",
        t.track, t.start_time.minutes, t.start_time.seconds, t.start_time.frames, t.track, t.lsn, carried);
  });
}

CheckOutcome trl1_start_address_first_frame(const ConformanceCtx& ctx) {
  return starts_scan(ctx, [](const TrackStart& t, Scan& scan) -> Stop {
    // An empty list here comes from a sector that did parse, so the missing frame start is a fact
    // about the disc; unreadable sectors were already marked undecided by starts_scan.
    if (t.frame_times->empty())
      return fail_with(
          "Track_Start_Address[{}] is LSN {}, but no Multiplexed Frame starts in that Sector, so it cannot hold the "
          "first byte of the track's first frame",
          t.track, t.lsn);
    scan.tested();
    return std::nullopt;
  });
}

}  // namespace sacd_core::conformance::checks::track_list
