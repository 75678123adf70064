/*
 * Checks the sector map of a disc image: where the Master TOC copies and the audio areas sit, and
 * whether the stretches between structures are zero. Each check takes the context, keeps no state
 * between calls, and can run in any order. The content checks build a list of LSNs and pass it to
 * scan_sectors with a callback, which returns a failure for an offending sector or nothing to go
 * on. The placement checks compare addresses from the parsed Master TOC and area TOCs instead. A
 * check whose subject is absent answers not applicable rather than pass.
 */
#include "sacd_core/conformance/volume_space.hpp"

#include <algorithm>
#include <memory>

#include "conformance/check_common.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/compile.hpp"

namespace sacd_core::conformance::checks::volume_space {

namespace {

using detail::saturating_add;
using M = master_toc::MasterToc;
constexpr std::uint64_t kSector = geometry::SECTOR_SIZE;

namespace says {
constexpr std::string_view kNoArea =
    "the Master TOC declares NO audio area (both 2CH_TOC_1_Address and MC_TOC_1_Address are zero); a disc must "
    "contain minimally one Audio Area";
constexpr std::string_view kBoundsUndecided =
    "an audio area's TOC did not parse, so its track span is unknown and the volume map could not be certified as "
    "within bounds and non-overlapping";
// From here on the texts hold placeholders filled through fmt::runtime, so the compiler does not
// check them. Their number and order must match the arguments at the point of use, or formatting
// throws while a check is running.
constexpr std::string_view kOpen = "cannot open the image to tell whether it carries a file system: {}";
constexpr std::string_view kFsRead = "could not read the file-system recognition area: {}";
constexpr std::string_view kFsArea =
    "this disc carries no file system, so every Sector of the File System Area (LSN 0..399) must be zero - LSN {} is "
    "not, first at byte {}";
constexpr std::string_view kDtcp =
    "the DTCP Area holds no DTCP SRM List (no SACDSRM0 signature at LSN 400), so all {} of its Sectors must be zero - "
    "LSN {} is not, first at byte {}";
constexpr std::string_view kGapTooLong =
    "the gap between two areas spans {} sectors, more than the {} this row will read; a real inter-area gap is a "
    "handful of sectors, so rather than scan a multi-megabyte region of a possibly-malformed image the row reports "
    "that it could not judge it";
constexpr std::string_view kGap =
    "the inter-area gap sector at LSN {} (past the earlier area's largest legal TOC-2 mirror at LSN {}, before the "
    "next area's TOC-1 at LSN {}) is not all zero";
constexpr std::string_view kPad =
    "area {}: the gap before or after the Track Area is not all zero - LSN {} carries a non-zero byte at offset {}. "
    "Either the gap, which the SACD standard requires to be zero, has content in it, or a structure this build cannot "
    "name sits there";
constexpr std::string_view kPadUnread = "area {}: the gap at LSN {} could not be read";
}  // namespace says

// A version 2.x disc: the Master TOC's Spec_Version major byte is 2 or more.
bool version_2(const M* mt) { return mt && mt->version[0] >= 2; }

// The outcome of a raw scan that needs at least one sector read.
CheckOutcome raw_verdict(const StretchScan& s) {
  // A stop recorded by the scan outranks the read count. Without one, zero sectors read means
  // nothing was examined, so a pass would claim too much.
  if (s.stop) return *s.stop;
  return s.read > 0 ? CheckOutcome::pass() : CheckOutcome::not_applicable();
}

// Sectors rounded up from bytes, without overflow.
std::uint64_t sectors_of(std::uint64_t bytes) { return bytes / kSector + (bytes % kSector != 0 ? 1 : 0); }

// A sector that is not all zero fails with `text` filled by `args` and the
// first non-zero byte's offset.
template <class Text>
Stop zero_or(std::span<const std::uint8_t> sector, Text&& text) {
  // The text is a callable so that the message is formatted only for a failing sector, not for
  // each zero sector of a long run.
  if (auto at = first_non_zero(sector)) return CheckOutcome::fail(text(*at));
  return std::nullopt;
}

}  // namespace

CheckOutcome master_toc_at_510_520_530(const ConformanceCtx& ctx) {
  // Three Master TOC sectors, then the Manuf_Info sector nine further on in each copy: 510 + 9 =
  // 519. The callback tells the two kinds apart by the last digit alone, so an LSN added here must
  // keep to that pattern.
  static constexpr std::array<std::uint64_t, 6> kLsns{510, 520, 530, 519, 529, 539};
  return raw_verdict(scan_sectors(ctx, kLsns, [](std::uint64_t lsn, std::span<const std::uint8_t> s) -> Stop {
    const bool manuf = lsn % 10 == 9;
    if (!manuf && !opens_with(s, "SACDMTOC"))
      return fail_with(
          "Master TOC copy at LSN {} does not carry the \"SACDMTOC\" magic (the SACD standard places the copies at "
          "LSN 510/520/530)",
          lsn);
    if (manuf && !opens_with(s, "SACD_Man"))
      return fail_with(
          "Manuf_Info copy at LSN {} does not carry the \"SACD_Man\" magic (the SACD standard places it as the 10th "
          "sector)",
          lsn);
    return std::nullopt;
  }));
}

CheckOutcome at_least_one_audio_area(const ConformanceCtx& ctx) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  // A zero address marks an area as absent, so one non-zero address of either kind is enough to
  // pass.
  if (mt->area_1_toc_1_start == 0 && mt->area_2_toc_1_start == 0) return CheckOutcome::fail(std::string(says::kNoArea));
  return CheckOutcome::pass();
}

CheckOutcome first_area_at_544(const ConformanceCtx& ctx) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  // The 2CH address is taken when it is set, and the MC address stands in only when it is zero.
  // Addresses 0 and 544 therefore give 544 and pass, while 600 and 544 give 600 and fail.
  const std::uint32_t first = mt->area_1_toc_1_start != 0 ? mt->area_1_toc_1_start : mt->area_2_toc_1_start;
  if (first == 0) return CheckOutcome::not_applicable();
  if (first != 544) return fail_with("the first present audio area's TOC-1 starts at LSN {}, not 544", first);
  return CheckOutcome::pass();
}

CheckOutcome rev_toc_gap_zero(const ConformanceCtx& ctx) {
  const M* mt = master_toc_of(ctx.disc);
  // A disc known to be below version 2 is scanned over 540..543, four sectors. A version 2 disc,
  // or one without a parsed Master TOC, is scanned over 541..543, so LSN 540 is not judged when
  // the version is unknown.
  const std::uint64_t first = mt && !version_2(mt) ? 540 : 541;
  const auto lsns = lsn_run(first, 544 - first);
  return raw_verdict(scan_sectors(ctx, lsns, [](std::uint64_t lsn, std::span<const std::uint8_t> s) {
    return zero_or(s, [lsn](std::size_t) {
      return fmt::format("the gap sector at LSN {} before the first Audio Area @544 is not all zero", lsn);
    });
  }));
}

// Runs three tests in turn: the end of the compiled region map, the four TOC addresses, then the
// track spans. The first proven violation is returned at once, even if another area's TOC did not
// parse.
CheckOutcome areas_within_iso_bounds(const ConformanceCtx& ctx) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt || !ctx.iso_path) return CheckOutcome::not_applicable();
  const auto info = file::path_info(*ctx.iso_path);
  if (!info) return CheckOutcome::io_unavailable(fmt::format("stat failed: {}", io_kind_name(info.error())));
  // An image shorter than one sector would make n zero, and n - 1 below would wrap to a huge last
  // LSN that lets any address through.
  if (info->size < kSector) return CheckOutcome::not_applicable();
  const std::uint64_t n = info->size / kSector;
  const std::uint64_t last = n - 1;

  const auto image = layout::compile_layout(ctx.disc);
  if (!image.regions.empty()) {
    const auto lsns = layout::region_lsns(image.regions);
    // This is the LSN just past the last region, which is why it may equal n. A partly filled
    // sector counts as whole: with 2048-byte sectors, 5000 bytes take 3. The saturating sum keeps
    // a huge start from wrapping to a small, passing end.
    const std::uint64_t end = saturating_add(lsns.back(), sectors_of(image.regions.back().byte_len()));
    if (end > n) return fail_with("the compiled region map ends at LSN {} but the ISO holds only {} sector(s)", end, n);
  }
  const std::pair<std::string_view, std::uint32_t> addresses[] = {{"2CH_TOC_1_Address", mt->area_1_toc_1_start},
                                                                  {"2CH_TOC_2_Address", mt->area_1_toc_2_start},
                                                                  {"MC_TOC_1_Address", mt->area_2_toc_1_start},
                                                                  {"MC_TOC_2_Address", mt->area_2_toc_2_start}};
  for (const auto& [name, address] : addresses)
    if (address != 0 && address > last)
      return fail_with("Master TOC {} = {} lies beyond the ISO (last LSN {})", name, address, last);

  bool undecided = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const auto& area : ctx.disc.areas) {
    const auto* toc = area_toc_1(area);
    if (!toc) {
      // The loop goes on after an unparsed TOC, because another area may still hold a definite
      // violation, which outranks the undecided answer.
      undecided = true;
      continue;
    }
    if (toc->track_end < toc->track_start)
      return fail_with("audio area Track_Area_End_Address LSN {} is before its Track_Area_Start_Address LSN {}",
                       toc->track_end, toc->track_start);
    if (toc->track_end > last)
      return fail_with("audio area Track_Area_End_Address LSN {} lies beyond the ISO (last LSN {})", toc->track_end,
                       last);
    spans.emplace_back(toc->track_start, toc->track_end);
  }
  // Once the spans are ordered by start, any overlap shows up between two neighbours, so one pass
  // over adjacent pairs is enough. Both ends are inclusive, hence the >= below: a span ending at
  // 1000 and one starting at 1000 share a sector.
  std::ranges::stable_sort(spans, {}, &std::pair<std::uint64_t, std::uint64_t>::first);
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i - 1].second >= spans[i].first)
      return fail_with("audio-area track spans overlap: one ends at LSN {} but the next starts at LSN {}",
                       spans[i - 1].second, spans[i].first);
  return scan_verdict(true, undecided, std::string(says::kBoundsUndecided));
}

CheckOutcome file_system_area_zero_when_absent(const ConformanceCtx& ctx) {
  auto opened = ctx.open_image_file();
  if (!opened) return CheckOutcome::not_applicable();
  // The outer layer being empty means there is no image to open, while an error in the inner one
  // means opening it failed. The two lead to different outcomes.
  if (!*opened)
    return CheckOutcome::io_unavailable(fmt::format(fmt::runtime(says::kOpen), platform_message(opened->error())));
  // The size has to be taken before the next line moves the file out of its holder.
  const std::uint64_t size = (*opened)->size();
  const auto source = image_source(std::move(**opened), size);
  const auto carries = fs::classify::classify_checked(source);
  if (!carries) return CheckOutcome::io_unavailable(fmt::format(fmt::runtime(says::kFsRead), carries.error().debug()));
  // With a file system present, the area may rightly hold data, so the zero rule does not apply.
  if (*carries) return CheckOutcome::not_applicable();
  const auto lsns = lsn_run(0, 400);
  const auto scan = scan_sectors(ctx, lsns, [](std::uint64_t lsn, std::span<const std::uint8_t> s) {
    return zero_or(s, [lsn](std::size_t at) { return fmt::format(fmt::runtime(says::kFsArea), lsn, at); });
  });
  if (scan.stop) return *scan.stop;
  return CheckOutcome::pass();
}

CheckOutcome dtcp_area_zero_when_list_absent(const ConformanceCtx& ctx) {
  auto head = ctx.try_read_sector(400);
  if (!head) return CheckOutcome::not_applicable();
  if (!*head) return CheckOutcome::io_unavailable(head->error());
  // The signature in the first sector decides whether the rule applies at all. A disc that carries
  // the list is not scanned.
  if (opens_with(**head, "SACDSRM0")) return CheckOutcome::not_applicable();
  const M* mt = master_toc_of(ctx.disc);
  // Below version 2 the run is 400..509, ending right before the Master TOC at 510. Otherwise, and
  // also when the version is unknown, it is the shorter 400..447.
  const std::uint64_t count = mt && !version_2(mt) ? 110 : 48;
  const auto lsns = lsn_run(400, count);
  const auto scan = scan_sectors(ctx, lsns, [count](std::uint64_t lsn, std::span<const std::uint8_t> s) {
    return zero_or(s, [&](std::size_t at) { return fmt::format(fmt::runtime(says::kDtcp), count, lsn, at); });
  });
  if (scan.stop) return *scan.stop;
  return scan.no_path ? CheckOutcome::not_applicable() : CheckOutcome::pass();
}

CheckOutcome inter_area_gap_zero(const ConformanceCtx& ctx) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt || !ctx.iso_path || mt->area_1_toc_1_start == 0 || mt->area_2_toc_1_start == 0 || ctx.disc.areas.size() != 2)
    return CheckOutcome::not_applicable();
  struct Placed {
    std::uint64_t toc1, toc2, track_start;
  };
  std::array<Placed, 2> placed{};
  // Pair i is matched with ctx.disc.areas[i] below, so this relies on the areas being held in the
  // order 2CH, MC.
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 2> pairs{
      {{mt->area_1_toc_1_start, mt->area_1_toc_2_start}, {mt->area_2_toc_1_start, mt->area_2_toc_2_start}}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto* toc = area_toc_1(ctx.disc.areas[i]);
    // The track area must start after TOC-1, otherwise the subtraction that yields the largest TOC
    // size would wrap.
    if (!toc || toc->track_start <= pairs[i].first) return CheckOutcome::not_applicable();
    placed[i] = {pairs[i].first, pairs[i].second, toc->track_start};
  }
  // Either area may come first on the disc, so the two are put in address order before the gap is
  // measured.
  if (placed[1].toc1 < placed[0].toc1) std::swap(placed[0], placed[1]);
  const Placed& earlier = placed[0];
  // TOC-1 can be no longer than its distance to the track area, and TOC-2 mirrors it, so that
  // distance bounds TOC-2 as well. With TOC-1 at 544, tracks at 560 and TOC-2 at 10000, the gap
  // starts at 10016. If the next TOC-1 is at 10020, LSNs 10016..10019 are scanned.
  const std::uint64_t start = saturating_add(earlier.toc2, earlier.track_start - earlier.toc1);
  const std::uint64_t end = placed[1].toc1;
  // No sector is left between the two areas, which satisfies the rule. This test also keeps end -
  // start from wrapping.
  if (start >= end) return CheckOutcome::pass();
  constexpr std::uint64_t kMaxGap = 2048;
  if (end - start > kMaxGap) return CheckOutcome::undecidable(fmt::format(fmt::runtime(says::kGapTooLong), end - start, kMaxGap));
  const auto lsns = lsn_run(start, end - start);
  const auto scan = scan_sectors(ctx, lsns, [&](std::uint64_t lsn, std::span<const std::uint8_t> s) {
    return zero_or(s, [&](std::size_t) { return fmt::format(fmt::runtime(says::kGap), lsn, start, end); });
  });
  if (scan.stop) return *scan.stop;
  return CheckOutcome::pass();
}

CheckOutcome area_toc_gap_zero(const ConformanceCtx& ctx) {
  // A missing Master TOC does not count as version 2, so the pads of such a disc are still
  // checked.
  if (version_2(master_toc_of(ctx.disc)) || ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  std::optional<std::string> unread;
  bool read_since_text = false, read_any = false;
  for (std::size_t a = 0; a < ctx.disc.areas.size(); ++a) {
    const auto& area = ctx.disc.areas[a];
    for (const auto* part : {&area.toc_1, &area.post_audio, &area.toc_2}) {
      for (const auto& r : *part) {
        const auto* pad = r.opaque(read::OpaqueKind::AreaTocPad);
        // A pad below one sector holds no whole sector to scan. For longer ones the length is
        // rounded down, so a trailing partial sector is left out.
        if (!pad || pad->len < kSector) continue;
        const std::uint64_t first = pad->offset / kSector;
        const auto lsns = lsn_run(first, pad->len / kSector);
        const auto scan = scan_sectors(ctx, lsns, [&](std::uint64_t lsn, std::span<const std::uint8_t> s) {
          return zero_or(s, [&](std::size_t at) { return fmt::format(fmt::runtime(says::kPad), a + 1, lsn, at); });
        });
        // The first non-zero pad sector settles the result for the whole disc, and the remaining
        // pads and areas are not read.
        if (scan.stop) return *scan.stop;
        if (scan.read > 0) {
          read_any = read_since_text = true;
        } else if (!read_since_text) {
          unread = fmt::format(fmt::runtime(says::kPadUnread), a + 1, first);
        }
      }
    }
  }
  if (unread) return CheckOutcome::undecidable(std::move(*unread));
  return read_any ? CheckOutcome::pass() : CheckOutcome::not_applicable();
}

}  // namespace sacd_core::conformance::checks::volume_space
