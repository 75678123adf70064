/*
 * Checks the channel-related bytes of an audio area's TOC (channel count, extra setting,
 * loudspeaker configuration, mute flags, copy management) and the mode and mute bits of its
 * tracks. A check hands a small rule to toc_scan or tracks_scan, which walk the areas, fetch the
 * parsed records and turn the rule's Verdict into scan progress or an ending outcome. The first
 * failing area ends the check. The rules hold no state from one area to the next.
 */
#include "sacd_core/conformance/channels.hpp"

#include <fmt/format.h>

#include "conformance/area_walk.hpp"
#include "conformance/check_common.hpp"

namespace sacd_core::conformance::checks::channels {

namespace {

using Toc = sacd_core::area_toc::AreaToc;
using T2 = sacd_core::trl2::Trl2;
using LC = sacd_core::area_toc::LoudspeakerConfig;

constexpr std::string_view kConfigUndecided =
    "an audio area's TOC did not parse, so its channel configuration could not be checked";
constexpr std::string_view kMuteUndecided =
    "an audio area's TOC or Track_List_2 did not parse, so the Area Mute Flags could not be compared against the "
    "per-track ones";
constexpr std::string_view kModeUndecided =
    "an audio area's TOC or Track_List_2 did not parse, so this rule could not be checked against it";

// The shared frame: `rule(toc)` answers nothing for an area it passes over,
// a Stop that ends the check, or marks nothing itself: an area it judged and
// found right is tested.
enum class Judged : bool { Tested, PassedOver };
using Verdict = std::expected<Judged, CheckOutcome>;

template <class Rule>
CheckOutcome toc_scan(const ConformanceCtx& ctx, Rule&& rule) {
  // NeedsItem asks for at least one tested area before the check can pass, so a disc whose areas
  // are all passed over does not count as a pass.
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    if (!toc) {
      // Returning nothing lets the walk go on, so a failure in a later area is still found after
      // this one could not be judged.
      scan.undecided(kConfigUndecided);
      return std::nullopt;
    }
    Verdict v = rule(*toc);
    if (!v) return std::move(v.error());
    if (*v == Judged::Tested) scan.tested();
    return std::nullopt;
  });
}

// The same frame for rules that need both the Area TOC and the first Trl2 record of the TOC-1
// block. If either is missing the area is left undecided with the caller's `why`, so a rule can
// use both references without testing them.
template <class Rule>
CheckOutcome tracks_scan(const ConformanceCtx& ctx, std::string_view why, Rule&& rule) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    const T2* t2 = first_record<T2>(area.toc_1);
    if (!toc || !t2) {
      scan.undecided(why);
      return std::nullopt;
    }
    Verdict v = rule(*toc, *t2);
    if (!v) return std::move(v.error());
    if (*v == Judged::Tested) scan.tested();
    return std::nullopt;
  });
}

// Puts an outcome in the error arm of a Verdict, the arm that toc_scan and tracks_scan take as the
// end of the check.
Verdict failed(CheckOutcome o) { return std::unexpected(std::move(o)); }

// The top three bits of the byte, so 0..7: an area_config of 0x64 gives 3.
std::uint8_t extra_setting(const Toc& t) { return t.area_config >> 5; }

std::string shown(const LC& lc) {
  switch (lc.kind) {
    case LC::Kind::Stereo: return "Stereo";
    case LC::Kind::FiveChannel: return "FiveChannel";
    case LC::Kind::FivePointOne: return "FivePointOne";
    case LC::Kind::Reserved: break;
  }
  // Reserved covers more than one value, so the number is printed to tell them apart in the
  // failure text.
  return fmt::format("Reserved({})", lc.value);
}

// Extra_Use (bits 7..5 of Track_Mode) of every track of areas with the given
// channel counts.
template <class Fail>
Verdict extra_use(const Toc& toc, const T2& t2, bool concerned, Fail&& fail) {
  // Tested before the tracks are looked at, so an area with another channel count is neither
  // failed nor counted as tested.
  if (!concerned) return Judged::PassedOver;
  for (std::size_t i = 0; i < t2.starts.size(); ++i) {
    const std::uint8_t use = t2.starts[i].track_mode >> 5;
    // Tracks are numbered from 1 in the report, and the first track with a non-zero value ends the
    // check.
    if (use != 0) return failed(fail(i + 1, use, toc.channel_count));
  }
  return Judged::Tested;
}

}  // namespace

CheckOutcome extra_setting_zero_for_2_or_5(const ConformanceCtx& ctx) {
  return toc_scan(ctx, [](const Toc& t) -> Verdict {
    if (t.channel_count != 2 && t.channel_count != 5) return Judged::PassedOver;
    // Both arms of the rule share one limit: 0 is the sole accepted value for 2 and for 5
    // channels.
    if (extra_setting(t) != 0)
      return failed(fail_with("Extra_Setting = {} must be 0 for N_Channels = {}", extra_setting(t), t.channel_count));
    return Judged::Tested;
  });
}

CheckOutcome extra_setting_range_for_6(const ConformanceCtx& ctx) {
  return toc_scan(ctx, [](const Toc& t) -> Verdict {
    if (t.channel_count != 6) return Judged::PassedOver;
    if (extra_setting(t) != 0)
      return failed(fail_with("Extra_Setting = {} for N_Channels = 6 is Reserved (only 0 is defined)", extra_setting(t)));
    return Judged::Tested;
  });
}

CheckOutcome loudspeaker_config_values(const ConformanceCtx& ctx) {
  return toc_scan(ctx, [](const Toc& t) -> Verdict {
    // Judged whatever the channel count is; the pairing with the count is left to
    // loudspeaker_config_matches_n_channels.
    const LC lc = LC::from_area_config(t.area_config);
    if (lc.kind == LC::Kind::Reserved)
      return failed(fail_with("Loudspeaker_Config = {} is Reserved (only 0/3/4 are defined)", lc.value));
    return Judged::Tested;
  });
}

CheckOutcome loudspeaker_config_matches_n_channels(const ConformanceCtx& ctx) {
  return toc_scan(ctx, [](const Toc& t) -> Verdict {
    const LC lc = LC::from_area_config(t.area_config);
    const std::uint8_t n = t.channel_count;
    const bool known = n == 2 || n == 5 || n == 6;
    // Passed over just when both sides are unknown. One known side is enough to judge: 3 channels
    // with Stereo fails, and so does 2 channels with a Reserved configuration.
    if (!known && lc.kind == LC::Kind::Reserved) return Judged::PassedOver;
    const bool matches = (n == 2 && lc.kind == LC::Kind::Stereo) || (n == 5 && lc.kind == LC::Kind::FiveChannel) ||
                         (n == 6 && lc.kind == LC::Kind::FivePointOne);
    if (!matches)
      return failed(fail_with(
          "Loudspeaker_Config {} does not match N_Channels = {} (allowed: N2<->LC0, N5<->LC3, N6<->LC4)", shown(lc), n));
    return Judged::Tested;
  });
}

CheckOutcome area_mute_reserved_bits_zero(const ConformanceCtx& ctx) {
  return toc_scan(ctx, [](const Toc& t) -> Verdict {
    // 0x87 is the complement of 0x78, the four bits that hold AMF1..AMF4. A byte of 0x48 passes
    // here, while 0x49 fails on b0.
    if ((t.area_mute_flags & 0x87) != 0)
      return failed(fail_with(
          "Area_Mute_Flags Reserved bits (b7 + b2..b0, mask 0x87) are non-zero (byte 0x{:02x})", t.area_mute_flags));
    return Judged::Tested;
  });
}

CheckOutcome area_mute_nch_constraints(const ConformanceCtx& ctx) {
  return toc_scan(ctx, [](const Toc& t) -> Verdict {
    if (t.channel_count == 5) {
      // AMF4 is bit 0x40, so five channels may still set AMF1..AMF3 (0x08, 0x10, 0x20).
      if ((t.area_mute_flags & 0x40) != 0) return failed(CheckOutcome::fail("N_Channels = 5 requires AMF4 = 0"));
      return Judged::Tested;
    }
    if (t.channel_count == 2) {
      if ((t.area_mute_flags & 0x78) != 0) return failed(CheckOutcome::fail("N_Channels = 2 requires AMF1..AMF4 all 0"));
      return Judged::Tested;
    }
    return Judged::PassedOver;
  });
}

CheckOutcome area_mute_amf_is_and_of_tmf(const ConformanceCtx& ctx) {
  return tracks_scan(ctx, kMuteUndecided, [](const Toc& t, const T2& t2) -> Verdict {
    // An AND over no tracks is true and would demand that all four area flags be set, so an area
    // without track entries is passed over.
    if (t2.durations.empty()) return Judged::PassedOver;
    for (unsigned k = 1; k <= 4; ++k) {
      // AMFk and TMFk sit at the same bit of their bytes: k = 1 gives 0x08 and k = 4 gives 0x40,
      // so one mask serves both.
      const std::uint8_t bit = static_cast<std::uint8_t>(0x08 << (k - 1));
      const bool amf = (t.area_mute_flags & bit) != 0;
      bool all = true;
      for (const auto& d : t2.durations) all = all && (d.track_flags & bit) != 0;
      // Fails in both directions. With track flags 0x08 and 0x18 the AND is true for k = 1 and
      // false for k = 2, so the area byte must have 0x08 set and 0x10 clear.
      if (amf != all) return failed(fail_with("AMF{} ({}) != AND over all tracks of TMF{} ({})", k, amf, k, all));
    }
    return Judged::Tested;
  });
}

CheckOutcome track_mode_extra_use_zero_for_2_or_5(const ConformanceCtx& ctx) {
  return tracks_scan(ctx, kModeUndecided, [](const Toc& t, const T2& t2) {
    return extra_use(t, t2, t.channel_count == 2 || t.channel_count == 5, [](std::size_t track, unsigned use, unsigned n) {
      return fail_with("Track_Mode Extra_Use[{}] = {} must be 0 for N_Channels = {}", track, use, n);
    });
  });
}

CheckOutcome track_mode_extra_use_range_for_6(const ConformanceCtx& ctx) {
  return tracks_scan(ctx, kModeUndecided, [](const Toc& t, const T2& t2) {
    // The count is not used in the message, because `concerned` already fixes it at 6.
    return extra_use(t, t2, t.channel_count == 6, [](std::size_t track, unsigned use, unsigned) {
      return fail_with("Track_Mode Extra_Use[{}] = {} for N_Channels = 6 is Reserved (only 0 is defined)", track, use);
    });
  });
}

CheckOutcome area_copy_management_reserved_bits_zero(const ConformanceCtx& ctx) {
  return toc_scan(ctx, [](const Toc& t) -> Verdict {
    // A byte of 16 or more has at least one of b4..b7 set: 0x10 fails and 0x0F passes. The low
    // half is judged by area_copy_management_track_attribute_zero, so 0x21 fails both checks.
    if (t.area_copy_management >= 16)
      return failed(fail_with("Area_Copy_Management Reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x{:02x})",
                              t.area_copy_management));
    return Judged::Tested;
  });
}

CheckOutcome area_copy_management_track_attribute_zero(const ConformanceCtx& ctx) {
  return toc_scan(ctx, [](const Toc& t) -> Verdict {
    if ((t.area_copy_management & 0x0F) != 0)
      return failed(fail_with(
          "Track_Attribute (Area_Copy_Management bits b0..b3, mask 0x0F) is non-zero (byte 0x{:02x}) but the SACD "
          "standard requires all 4 bits = 0",
          t.area_copy_management));
    return Judged::Tested;
  });
}

}  // namespace sacd_core::conformance::checks::channels
