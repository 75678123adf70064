/*
 * Checks how each area's audio is coded, first by the fields of its Area TOC and then by the audio
 * sectors themselves. Field rules run through toc_scan, which marks an area tested once the rule
 * finds no failure. Sector rules run through audio_scan, where the rule marks the scan itself,
 * because a read or a parse can leave it without an answer. Both pass over areas the rule does not
 * concern and record an area without a parsed TOC as undecided. Sector rules look at a bounded run
 * from the start of the area, never at all of its audio.
 */
#include "sacd_core/conformance/audio_dst.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "conformance/area_walk.hpp"
#include "conformance/check_common.hpp"
#include "conformance/read_text.hpp"

namespace sacd_core::conformance::checks::audio_dst {

namespace {

using Toc = sacd_core::area_toc::AreaToc;

constexpr std::string_view kUndecided = "an audio area's TOC did not parse, so its audio coding could not be checked";

// The low four bits select the coding: 0 is DST, 2 is Plain DSD in 14 sectors and 3 is Plain DSD
// in 16. A flags byte of 0x12 still gives 2; its high bits are judged by area_flags_reserved_zero.
std::uint8_t frame_format(const Toc& t) { return t.area_flags & 0x0F; }

// Areas with an Area TOC that `concerns` picks are judged by `rule`, which
// answers a failure or nothing (tested); the others are passed over.
template <class Concerns, class Rule>
CheckOutcome toc_scan(const ConformanceCtx& ctx, Concerns&& concerns, Rule&& rule) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    if (!toc) {
      // Recorded before the selection, which needs a TOC to look at. An unparsed area therefore
      // counts as undecided even for a rule that might have passed it over.
      scan.undecided(kUndecided);
      return std::nullopt;
    }
    if (!concerns(*toc)) return std::nullopt;
    // A failure leaves the whole walk at once, so the first offending area in disc order is the
    // one reported.
    if (Stop stop = rule(*toc)) return stop;
    scan.tested();
    return std::nullopt;
  });
}

// For rules that apply whatever the area's coding is.
constexpr auto every = [](const Toc&) { return true; };

namespace as = audio::sector;
using as::DataType;
constexpr std::uint64_t kSector = 2048;

// Turns the byte offset of the area's audio into a sector number.
std::uint64_t first_lsn(const read::DiscArea& a) { return a.audio.offset / kSector; }

// An audio frame start: a packet of Audio data with Frame_Start set.
bool audio_start(const as::PacketInfo& p) { return p.frame_start && p.data_type == DataType::Audio; }

// Writes a frame count as minutes, seconds and frames at 75 frames a second, so a minute is 4500
// frames. 4574 becomes 1:00:74: one whole minute, 60 seconds reduced modulo 60 to 0, and 74 frames
// left over.
std::string shown(std::uint32_t frames) {
  return fmt::format("{}:{:02}:{:02}", frames / 4500, frames / 75 % 60, frames % 75);
}

// Per area with an Area TOC and a concerned Frame_Format, `rule(n, area,
// toc, scan)`; an area without Area TOC leaves `why`.
template <class Concerns, class Rule>
CheckOutcome audio_scan(const ConformanceCtx& ctx, PassNeeds needs, std::string_view why, Concerns&& concerns,
                        Rule&& rule) {
  return each_area(ctx, needs, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    if (!toc) {
      scan.undecided(why);
      return std::nullopt;
    }
    if (!concerns(*toc)) return std::nullopt;
    // Nothing is marked here after the rule returns. A rule that neither fails nor marks the scan
    // leaves the area without a verdict.
    return rule(area, *toc, scan);
  });
}

constexpr auto dst_only = [](const Toc& t) { return frame_format(t) == 0; };

// One row of a plain DSD group: the Supplementary Data length, the audio
// packets' lengths and which of them starts a frame (-1: none).
struct GroupRow {
  std::uint16_t sd;
  // Packet lengths in sector order. The second entry is 0 and unused when the row has one audio
  // packet.
  std::array<std::uint16_t, 2> audio;
  std::uint8_t n_audio;
  // An index into the audio lengths, not a byte position.
  int start;
};

// Three frames of 9408 bytes fill one group. In the 14-sector layout the first takes 4 × 2016 +
// 1344, the second 672 + 4 × 2016 + 672, and the third 1344 + 4 × 2016. The supplementary length
// varies with the row because a frame start and a second audio packet use up room: the packets add
// up to 2040, 2038 or 2043 bytes. Changing one length breaks these sums.
GroupRow group_row(std::uint8_t format, std::size_t t) {
  if (format == 2) {
    if (t == 0) return {24, {2016, 0}, 1, 0};
    if (t == 4) return {22, {1344, 672}, 2, 1};
    if (t == 9) return {22, {672, 1344}, 2, 1};
    return {27, {2016, 0}, 1, -1};
  }
  // The 16-sector layout, reached for any format other than 2. The frames again come to 9408
  // bytes, the first being 5 × 1764 + 588. The callers pass only 2 and 3.
  if (t == 0) return {276, {1764, 0}, 1, 0};
  if (t == 5) return {274, {588, 1176}, 2, 1};
  if (t == 10) return {274, {1176, 588}, 2, 1};
  return {279, {1764, 0}, 1, -1};
}

// The supplementary packet comes first in every row, followed by the audio packets. Sector 4 of
// the 14-sector layout becomes SD 22, Audio 1344 and Audio 672, the last with its frame start set.
// A start of -1 matches no index, so no packet is flagged.
std::vector<as::PacketInfo> expected_packets(const GroupRow& r) {
  std::vector<as::PacketInfo> out{{false, DataType::Supplementary, r.sd}};
  for (std::uint8_t k = 0; k < r.n_audio; ++k) out.push_back({r.start == k, DataType::Audio, r.audio[k]});
  return out;
}

// Compares the opening sectors of an area one by one with the fixed layout, packet by packet. Only
// the first group is looked at, and a single deviation fails.
CheckOutcome plain_dsd_group_format(const ConformanceCtx& ctx, std::uint8_t format) {
  constexpr std::string_view why =
      "a Plain-DSD area's TOC or one of its first Sectors did not parse, so its fixed format could not be judged";
  const std::size_t group = format == 2 ? 14 : 16;
  return audio_scan(
      ctx, PassNeeds::NeedsItem, why, [format](const Toc& t) { return frame_format(t) == format; },
      [&](const read::DiscArea& area, const Toc&, Scan& scan) -> Stop {
        // Two whole sectors are the minimum. It also guards the subtraction below, which would
        // wrap for an area without any sector and leave nothing to compare for an area with one.
        if (area.audio.len < 2 * kSector) {
          scan.undecided(why);
          return std::nullopt;
        }
        const std::uint64_t l0 = first_lsn(area);
        // The area's last sector is kept out of the comparison: 10 sectors give 9 to compare, and
        // 15 are needed for a full group of 14.
        const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(group, area.audio.len / kSector - 1));
        const auto lsns = lsn_run(l0, m);
        auto sectors = ctx.sectors(lsns);
        if (!sectors) return std::move(sectors.error());
        for (std::size_t t = 0; t < m; ++t) {
          auto parsed = as::AudioSector::parse((*sectors)[t], format);
          if (!parsed) {
            // One unreadable layout leaves the area undecided even if the sectors before it
            // matched, and the walk goes on with the next area.
            scan.undecided(why);
            return std::nullopt;
          }
          const GroupRow row = group_row(format, t);
          const auto want = expected_packets(row);
          // A row has at most one frame start, so it needs either one Frame_Info or none. The
          // count is compared separately because the packets alone can match while the infos do
          // not.
          const std::size_t want_infos = row.start >= 0 ? 1 : 0;
          const auto head = fmt::format("in the area starting at LSN {}, Sector n+{} of the first group (LSN {}) ", l0,
                                        t, l0 + t);
          if (parsed->packets != want || parsed->frames.size() != want_infos)
            return CheckOutcome::fail(head + fmt::format("holds {} with {} Frame_Info; the format lays it out as {}",
                                                         packets_shown(parsed->packets), parsed->frames.size(),
                                                         packets_shown(want)));
          // The comparison above has already shown that the first packet is the supplementary one,
          // so the front payload is the one meant. This test has to stay after it.
          if (t == 0 && !parsed->payloads.empty() && !all_zero(parsed->payloads.front()))
            return CheckOutcome::fail(head +
                                      "is the first Sector of the Track Area, and its Supplementary Data Packet - the "
                                      "last of a group that does not exist - is not all zero");
        }
        scan.tested();
        return std::nullopt;
      });
}

}  // namespace

// Lists the packets in order for failure messages, for example "SD 22, Audio 1344, Audio 672
// (frame start)". A type that is neither audio nor supplementary is shown as Padding.
std::string packets_shown(std::span<const as::PacketInfo> packets) {
  std::string out;
  for (const auto& p : packets) {
    if (!out.empty()) out += ", ";
    const std::string_view kind = p.data_type == DataType::Audio           ? "Audio"
                                  : p.data_type == DataType::Supplementary ? "SD"
                                                                           : "Padding";
    out += fmt::format("{} {}{}", kind, p.packet_length, p.frame_start ? " (frame start)" : "");
  }
  return out;
}

// Collects the Frame_Infos from the start of an area, each with the LSN of its sector. There are
// three results: an outcome when the sectors could not be had, an empty optional when the area is
// shorter than one sector, and otherwise a sample, which may hold no infos at all.
std::expected<std::optional<FrameInfoSample>, CheckOutcome> sample_frame_infos(const ConformanceCtx& ctx,
                                                                               std::uint64_t offset, std::uint64_t len,
                                                                               std::uint8_t frame_format) {
  // At most 48 sectors are sampled, and a partial sector at the end is dropped by the division.
  const std::uint64_t n = std::min<std::uint64_t>(48, len / kSector);
  if (n == 0) return std::optional<FrameInfoSample>{};
  const auto lsns = lsn_run(offset / kSector, n);
  auto sectors = ctx.sectors(lsns);
  if (!sectors) return std::unexpected(std::move(sectors.error()));
  FrameInfoSample out;
  for (std::size_t i = 0; i < sectors->size(); ++i) {
    auto parsed = as::AudioSector::parse((*sectors)[i], frame_format);
    if (!parsed) {
      // The sample ends at the first sector that does not parse. Its LSN and error are kept next
      // to the infos gathered so far, so a caller can still judge the reason;
      // dst_frame_info_structure does.
      out.stopped.emplace(lsns[i], std::move(parsed.error()));
      break;
    }
    for (const auto& f : parsed->frames) out.infos.emplace_back(lsns[i], f);
  }
  return std::optional<FrameInfoSample>{std::move(out)};
}

// Lets the parser do the comparison: the sector is parsed under the format the TOC declares, and a
// DST_Coded bit that contradicts it comes back as a particular error.
CheckOutcome dst_coded_iff_frame_format(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "an area's first audio sector could not be read or did not parse as an Audio Sector for another reason, so its "
      "DST_Coded could not be compared with Frame_Format";
  return audio_scan(ctx, PassNeeds::Always, why, every, [&](const read::DiscArea& area, const Toc& toc, Scan& scan) -> Stop {
    if (area.audio.len == 0) {
      scan.undecided(why);
      return std::nullopt;
    }
    const std::uint64_t l0 = first_lsn(area);
    auto sector = ctx.try_read_sector(l0);
    // With no sector to be had at all, the check as a whole does not apply, not just for this
    // area.
    if (!sector) return CheckOutcome::not_applicable();
    if (!*sector) return CheckOutcome::io_unavailable(sector->error());
    auto parsed = as::AudioSector::parse(**sector, frame_format(toc));
    if (parsed) {
      scan.tested();
      return std::nullopt;
    }
    // Only this error proves a contradiction. Any other parse error says nothing about the bit, so
    // it falls through to undecided.
    if (const auto* m = parsed.error().get_if<audio::error::AudioError::DstCodedMismatch>())
      return fail_with(
          "the first audio sector at LSN {} has DST_Coded = {}, but the Area TOC's Frame_Format is {}: Frame_Format 0 "
          "(DST coded) needs DST_Coded = 1, Frame_Format 2 or 3 (Plain DSD) needs DST_Coded = 0",
          l0, m->dst_coded ? 1 : 0, frame_format(toc));
    scan.undecided(why);
    return std::nullopt;
  });
}

CheckOutcome frame_ch_bits_match_n_channels(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "a DST area's first audio sector could not be read or did not parse as an Audio Sector, so its Ch_Bit_1/2/3 "
      "could not be compared with N_Channels";
  return audio_scan(ctx, PassNeeds::NeedsItem, why, dst_only, [&](const read::DiscArea& area, const Toc& toc, Scan& scan) -> Stop {
    if (area.audio.len == 0) {
      scan.undecided(why);
      return std::nullopt;
    }
    const std::uint64_t l0 = first_lsn(area);
    auto sector = ctx.try_read_sector(l0);
    if (!sector) return std::nullopt;
    if (!*sector) return CheckOutcome::io_unavailable(sector->error());
    auto parsed = as::AudioSector::parse(**sector, 0);
    // The DST details are optional in a Frame_Info, so they are tested before being dereferenced.
    // A first sector without a frame start is undecided too.
    if (!parsed || parsed->frames.empty() || !parsed->frames.front().dst) {
      scan.undecided(why);
      return std::nullopt;
    }
    const auto& b = *parsed->frames.front().dst;
    int count = 0;
    // Maps the bits in the order 1, 2, 3: 000 is 2 channels, 001 is 5 and 010 is 6. Each other
    // pattern, such as 011 or 100, leaves the count at 0.
    if (!b.ch_bit_1 && !b.ch_bit_2) count = b.ch_bit_3 ? 5 : 2;
    if (!b.ch_bit_1 && b.ch_bit_2 && !b.ch_bit_3) count = 6;
    // Zero marks a reserved pattern and must be handled before the comparison, or it would be
    // reported as a mismatch of 0 channels.
    if (count == 0)
      return fail_with(
          "the first audio frame at LSN {} carries the Ch_Bit_1/2/3 combination {}{}{}, which the SACD standard "
          "reserves for future use",
          l0, b.ch_bit_1 ? 1 : 0, b.ch_bit_2 ? 1 : 0, b.ch_bit_3 ? 1 : 0);
    if (count != toc.channel_count)
      return fail_with("the first audio frame at LSN {} encodes N_Channels = {} in Ch_Bit_1/2/3, but the Area TOC declares {}",
                       l0, count, toc.channel_count);
    scan.tested();
    return std::nullopt;
  });
}

// Walks the sectors from the first frame start to the second and compares the number of sectors in
// between with what the first frame declares.
CheckOutcome frame_n_sectors_matches_span(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "a DST area's first Multiplexed Frame could not be walked to its end, so its N_Sectors could not be compared "
      "with the span it occupies";
  return audio_scan(ctx, PassNeeds::NeedsItem, why, dst_only, [&](const read::DiscArea& area, const Toc&, Scan& scan) -> Stop {
    if (area.audio.len == 0) {
      scan.undecided(why);
      return std::nullopt;
    }
    const std::uint64_t l0 = first_lsn(area);
    // The image is opened once and read sector by sector, so the walk reads no further than the
    // sector in which the second frame starts.
    auto opened = ctx.open_image();
    if (!opened) return std::nullopt;
    if (!*opened) return CheckOutcome::io_unavailable(opened->error());
    std::optional<std::uint8_t> declared;
    // Becomes true at the first audio frame start; from then on, last follows the frame.
    bool open = false;
    std::uint64_t last = 0;
    // 16 is the largest N_Sectors that dst_frame_info_structure allows, and one more sector leaves
    // room to meet the start of the next frame.
    for (std::uint64_t i = 0; i < 17; ++i) {
      auto sector = read_one(**opened, l0 + i);
      if (!sector) return CheckOutcome::io_unavailable(sector.error());
      auto parsed = as::AudioSector::parse(*sector, 0);
      if (!parsed) break;
      if (i == 0) {
        if (parsed->frames.empty() || !parsed->frames.front().dst) break;
        // Taken from the first sector only. The walk stops there if it cannot be set, so it holds
        // a value wherever it is dereferenced below.
        declared = parsed->frames.front().dst->n_sectors;
      }
      for (const auto& p : parsed->packets) {
        if (audio_start(p)) {
          if (open) {
            // The last index is zero-based, hence the 1. If the second start follows other packets
            // in sector 5, last is already 5 and the span is 6; if it is the first packet of
            // sector 5, last is still 4 and the span is 5.
            const std::uint64_t span = last + 1;
            if (span != *declared)
              return fail_with("the first Multiplexed Frame at LSN {} declares N_Sectors = {} but spans {} Sector(s)",
                               l0, *declared, span);
            scan.tested();
            return std::nullopt;
          }
          open = true;
          last = i;
        } else if (open) {
          last = i;
        }
      }
    }
    // Reached when a sector did not parse or no second start turned up, so the span has no known
    // end.
    scan.undecided(why);
    return std::nullopt;
  });
}

// Each audio frame's Time Code must be one frame after the one before it. The first code is taken
// as it is, so this does not ask for a start at zero.
CheckOutcome time_code_increases_contiguously(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "fewer than two Multiplexed Frame Time Codes could be read from the start of an area, so their contiguity could "
      "not be judged";
  return audio_scan(ctx, PassNeeds::NeedsItem, why, every, [&](const read::DiscArea& area, const Toc& toc, Scan& scan) -> Stop {
    // The walk stays inside the area's audio: past it lie other structures.
    const std::uint64_t n = std::min<std::uint64_t>(48, area.audio.len / kSector);
    if (n == 0) {
      scan.undecided(why);
      return std::nullopt;
    }
    const std::uint64_t l0 = first_lsn(area);
    std::optional<std::uint32_t> previous;
    std::size_t read_codes = 0;
    auto opened = ctx.open_image();
    if (opened && !*opened) return CheckOutcome::io_unavailable(opened->error());
    // Without an opened image the loop does not run, no code is read, and the area ends as
    // undecided below.
    for (std::uint64_t i = 0; opened && i < n; ++i) {
      auto sector = read_one(**opened, l0 + i);
      if (!sector) return CheckOutcome::io_unavailable(sector.error());
      auto parsed = as::AudioSector::parse(*sector, frame_format(toc));
      // A sector that does not parse ends the walk but not the verdict: the codes read before it
      // still count.
      if (!parsed) break;
      std::size_t info = 0;
      bool ended = false;
      for (const auto& p : parsed->packets) {
        if (!p.frame_start) continue;
        // Infos are matched to frame starts by position. Once there are more starts than infos the
        // pairing is lost, so the walk ends instead of reading outside the list.
        if (info >= parsed->frames.size()) {
          ended = true;
          break;
        }
        // The info is consumed before the packet's type is looked at. If a frame start of another
        // type did not take its own info, the audio starts after it would get the wrong code.
        const auto& tc = parsed->frames[info++].time_code;
        if (p.data_type != DataType::Audio) continue;
        if (tc.is_sentinel()) {
          ended = true;
          break;
        }
        const std::uint32_t t = tc.frame_position();
        // Compares whole frame positions, so second and minute borders need no special case:
        // 0:00:74 is 74 and 0:01:00 is 75. A repeated code fails as well as a skipped one.
        if (previous && t != *previous + 1)
          return fail_with(
              "in the area starting at LSN {}, one Multiplexed Frame's Time Code is {} and the next is {} (LSN {}); the "
              "SACD standard requires the Time Code to increase contiguously - by exactly one frame - throughout the "
              "Track Area",
              l0, shown(*previous), shown(t), l0 + i);
        previous = t;
        ++read_codes;
      }
      if (ended) break;
    }
    // One code has nothing to be compared with, so at least two are needed for a verdict.
    if (read_codes < 2) {
      scan.undecided(why);
    } else {
      scan.tested();
    }
    return std::nullopt;
  });
}

CheckOutcome time_code_fields_in_range(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "no Multiplexed Frame Time Code could be read from the start of an area, so its fields could not be judged";
  return audio_scan(ctx, PassNeeds::NeedsItem, why, every, [&](const read::DiscArea& area, const Toc& toc, Scan& scan) -> Stop {
    auto sample = sample_frame_infos(ctx, area.audio.offset, area.audio.len, frame_format(toc));
    if (!sample) return std::move(sample.error());
    std::size_t judged = 0;
    if (*sample) {
      for (const auto& [lsn, f] : (*sample)->infos) {
        const auto& tc = f.time_code;
        // A sentinel is not a time. It is skipped without being counted, so an area with nothing
        // but sentinels ends as undecided.
        if (tc.is_sentinel()) continue;
        // The minutes are not limited. A code of 0:60:00 fails even though it would name the same
        // moment as 1:00:00.
        if (tc.seconds > 59 || tc.frames > 74)
          return fail_with(
              "the Multiplexed Frame that starts in the Sector at LSN {} has Time Code {}:{:02}:{:02}; the SACD "
              "standard allows Seconds 0 to 59 and Frames 0 to 74",
              lsn, tc.minutes, tc.seconds, tc.frames);
        ++judged;
      }
    }
    if (judged == 0) {
      scan.undecided(why);
    } else {
      scan.tested();
    }
    return std::nullopt;
  });
}

CheckOutcome dst_frame_info_structure(const ConformanceCtx& ctx) {
  constexpr std::string_view why =
      "no DST Frame_Info could be read from the start of an area, so its N_Sectors could not be judged";
  return audio_scan(ctx, PassNeeds::NeedsItem, why, dst_only, [&](const read::DiscArea& area, const Toc& toc, Scan& scan) -> Stop {
    // The selection has let only DST areas through, so format 0 is passed directly.
    auto sample = sample_frame_infos(ctx, area.audio.offset, area.audio.len, 0);
    if (!sample) return std::move(sample.error());
    // The limit depends on the declared channels: 7 sectors for 2, 14 for 5, and 16 for every
    // other count.
    const unsigned limit = toc.channel_count == 2 ? 7 : toc.channel_count == 5 ? 14 : 16;
    // Shared by the infos that parsed and by the value the parser refused, so both are held to the
    // same limit and reported in the same words.
    const auto judge = [&](std::uint64_t lsn, unsigned n) -> Stop {
      if (n >= 1 && n <= limit) return std::nullopt;
      return fail_with(
          "the Multiplexed Frame that starts in the Sector at LSN {} declares N_Sectors {}; in an area of {} channels "
          "the SACD standard allows 1 to {}",
          lsn, n, toc.channel_count, limit);
    };
    std::size_t judged = 0;
    if (*sample) {
      for (const auto& [lsn, f] : (*sample)->infos) {
        if (!f.dst) continue;
        if (Stop stop = judge(lsn, f.dst->n_sectors)) return stop;
        ++judged;
      }
      // A sector refused for its N_Sectors never reaches the infos; its value survives only in the
      // error that stopped the sample. Without this step such a frame would go unjudged. It comes
      // after the loop because that sector lies behind all the sampled ones.
      if (const auto& s = (*sample)->stopped) {
        if (const auto* bad = s->second.get_if<audio::error::AudioError::BadNSectors>())
          if (Stop stop = judge(s->first, bad->value)) return stop;
      }
    }
    if (judged == 0) {
      scan.undecided(why);
    } else {
      scan.tested();
    }
    return std::nullopt;
  });
}

CheckOutcome plain_dsd_14_sector_format(const ConformanceCtx& ctx) { return plain_dsd_group_format(ctx, 2); }
CheckOutcome plain_dsd_16_sector_format(const ConformanceCtx& ctx) { return plain_dsd_group_format(ctx, 3); }

CheckOutcome frame_format_values(const ConformanceCtx& ctx) {
  return toc_scan(ctx, every, [](const Toc& t) -> Stop {
    const std::uint8_t f = frame_format(t);
    // Past this line the format is 0, 2 or 3.
    if (f == 1 || f > 3) return fail_with("Frame_Format = {} is not one of 0/2/3 (1 and 4..15 are Reserved)", f);
    if ((f == 2 || f == 3) && t.channel_count != 2)
      return fail_with("Frame_Format = {} (Plain DSD) is 2-Channel Stereo only, but N_Channels = {}", f, t.channel_count);
    return std::nullopt;
  });
}

CheckOutcome area_flags_reserved_zero(const ConformanceCtx& ctx) {
  return toc_scan(ctx, every, [](const Toc& t) -> Stop {
    // A byte of 16 or more has at least one of its upper four bits set, so this equals a test with
    // the mask 0xF0. 0x0F passes and 0x10 fails.
    if (t.area_flags >= 16)
      return fail_with("Area_Flags reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x{:02x})", t.area_flags);
    return std::nullopt;
  });
}

CheckOutcome dst_stereo_cap(const ConformanceCtx& ctx) {
  return toc_scan(
      ctx, [](const Toc& t) { return frame_format(t) == 0 && t.channel_count == 2; },
      [](const Toc& t) -> Stop {
        // The cap itself is allowed; only a higher rate fails.
        if (t.max_byte_rate > 839680) return fail_with("DST stereo Max_Byte_Rate = {} exceeds {}", t.max_byte_rate, 839680);
        return std::nullopt;
      });
}

// Covers 5 and 6 channels. A DST area with another count is judged neither here nor, unless it has
// 2, by dst_stereo_cap.
CheckOutcome dst_mch_cap(const ConformanceCtx& ctx) {
  return toc_scan(
      ctx, [](const Toc& t) { return frame_format(t) == 0 && (t.channel_count == 5 || t.channel_count == 6); },
      [](const Toc& t) -> Stop {
        if (t.max_byte_rate > 1873920)
          return fail_with("DST multichannel Max_Byte_Rate = {} exceeds {}", t.max_byte_rate, 1873920);
        return std::nullopt;
      });
}

CheckOutcome plaindsd14_value(const ConformanceCtx& ctx) {
  return toc_scan(
      ctx, [](const Toc& t) { return frame_format(t) == 2; },
      [](const Toc& t) -> Stop {
        // An exact value, because this layout has a constant rate: 14 sectors hold 3 frames, so 75
        // frames a second take 350 sectors, and 350 × 2048 = 716800.
        if (t.max_byte_rate != 716800)
          return fail_with("Plain DSD (14-Sector) Max_Byte_Rate = {} is not {}", t.max_byte_rate, 716800);
        return std::nullopt;
      });
}

CheckOutcome plaindsd16_value(const ConformanceCtx& ctx) {
  return toc_scan(
      ctx, [](const Toc& t) { return frame_format(t) == 3; },
      [](const Toc& t) -> Stop {
        // By the same sum, 16 sectors for 3 frames make 400 sectors a second, and 400 × 2048 =
        // 819200.
        if (t.max_byte_rate != 819200)
          return fail_with("Plain DSD (16-Sector) Max_Byte_Rate = {} is not {}", t.max_byte_rate, 819200);
        return std::nullopt;
      });
}

}  // namespace sacd_core::conformance::checks::audio_dst
