#include "sacd_core/conformance/access_list.hpp"

#include <fmt/format.h>

#include "conformance/area_walk.hpp"
#include "conformance/check_common.hpp"
#include "conformance/read_text.hpp"
#include "sacd_core/audio/sector.hpp"
#include "sacd_core/records/access_list.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/conformance/readers.hpp"

namespace sacd_core::conformance::checks::access_list {

namespace {

using Toc = sacd_core::area_toc::AreaToc;

constexpr std::string_view kUndecided =
    "an audio area's TOC did not parse, so whether it is DST-coded - and therefore whether it must carry an "
    "Access_List - could not be established";
constexpr std::size_t kListBytes = 65536;
constexpr std::size_t kDetailBase = 32768;
constexpr std::size_t kMaxDetailed = 1213;
constexpr std::uint64_t kSector = 2048;

// What a rule makes of one area's list: it held (tested), or the list is too
// short for it (passed over); an outcome that ends the check comes back as a Stop.
enum class Judged : bool { Tested, PassedOver };
using Verdict = std::expected<Judged, CheckOutcome>;

std::uint16_t n_entries(const Bytes& b) { return static_cast<std::uint16_t>(b[8] << 8 | b[9]); }

// Whether entry k's Access_Flags bytes lie in the list; its Detailed bit.
bool flags_inside(const Bytes& b, std::uint64_t k) { return 17 + 5 * k < b.size(); }
bool detailed(const Bytes& b, std::uint64_t k) { return (b[16 + 5 * k] & 0x80) != 0; }

// Areas in order: the Area TOC, then the Access_List bytes, then
// `rule(n, area, toc, bytes)`.
template <class Rule>
CheckOutcome acc_scan_in(const ConformanceCtx& ctx, Rule&& rule) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t n, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    if (!toc) {
      scan.undecided(kUndecided);
      return std::nullopt;
    }
    auto bytes = acc_bytes(ctx, area.toc_1);
    if (!bytes) {
      // A span too large to read is the image's structure, not a read failure.
      if (bytes.error().cause == ReaderError::Cause::Structure) {
        scan.undecided(bytes.error().text);
        return std::nullopt;
      }
      return bytes.error().outcome();
    }
    if (!*bytes) return std::nullopt;
    Verdict v = rule(n, area, *toc, **bytes);
    if (!v) return std::move(v.error());
    if (*v == Judged::Tested) scan.tested();
    return std::nullopt;
  });
}

// The same for a rule of the list and the Area TOC alone.
template <class Rule>
CheckOutcome acc_scan(const ConformanceCtx& ctx, Rule&& rule) {
  return acc_scan_in(ctx, [&](std::size_t, const read::DiscArea&, const Toc& toc, const Bytes& b) {
    return rule(toc, b);
  });
}

// The region length of the block's first Access_List, without reading it.
std::optional<std::uint64_t> acc_region_len(const std::vector<read::Region>& block) {
  for (const auto& r : block) {
    if (const auto* o = r.opaque(read::OpaqueKind::Acc)) return o->len;
    if (const auto* b = r.get_if<read::BytesRegion>(); b && b->kind == read::OpaqueKind::Acc) return b->bytes.size();
  }
  return std::nullopt;
}

Verdict failed(CheckOutcome o) { return std::unexpected(std::move(o)); }

namespace as = audio::sector;

// The Time Codes (in frames) of the audio frames that start in a sector: each
// Frame_Start packet takes the sector's next Frame_Info, and only those of
// Audio packets count.
std::vector<std::uint32_t> frame_starts(const as::SectorView& v) {
  std::vector<std::uint32_t> out;
  std::size_t info = 0;
  for (const auto& p : v.packet_list()) {
    if (!p.frame_start) continue;
    if (info >= v.n_frames) break;
    const auto& tc = v.frames[info++].time_code;
    if (p.data_type == as::DataType::Audio && !tc.is_sentinel()) out.push_back(tc.frame_position());
  }
  return out;
}

std::string shown_time_code(std::uint32_t frames) {
  return fmt::format("{}:{:02}:{:02}", frames / 4500, frames / 75 % 60, frames % 75);
}

}  // namespace

std::expected<std::optional<MisplacedAddress>, std::string> first_misplaced_address(
    std::span<const std::uint8_t> list, const read::OpaqueRegion& audio, std::uint8_t frame_format,
    const SectorRead& read) {
  using Found = std::optional<MisplacedAddress>;
  const auto parsed = sacd_core::access_list::AccessList::parse(list);
  const std::uint32_t step = list.size() > 10 ? list[10] : 0;
  const std::uint64_t first = audio.offset / kSector, sectors = audio.len / kSector;
  if (!parsed || step == 0 || sectors == 0 || audio.offset % kSector != 0) return Found{};
  // The starts held by the Sector at `lsn`, or nothing when it lies outside
  // the audio or does not parse.
  const auto starts_at = [&](std::uint64_t lsn) -> std::expected<std::optional<std::vector<std::uint32_t>>, std::string> {
    if (lsn < first || lsn - first >= sectors) return std::nullopt;
    auto bytes = read(lsn);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto view = as::check(*bytes, frame_format);
    if (!view) return std::nullopt;
    return frame_starts(*view);
  };
  auto opening = starts_at(first);
  if (!opening) return std::unexpected(std::move(opening.error()));
  if (!*opening || (*opening)->empty()) return Found{};
  const std::uint32_t t0 = (*opening)->front();

  const auto& at = parsed->address_field_offsets;
  const std::uint64_t n = n_entries(parsed->bytes);
  std::size_t next = 0;  // the next address field of `at`
  for (std::uint64_t k = 0; k < n && next < at.size(); ++k) {
    const bool with_detail = detailed(parsed->bytes, k);
    for (std::uint8_t m = 0; m <= (with_detail ? 9 : 0) && next < at.size(); ++m) {
      const std::size_t o = at[next++];
      // Sub-entries split an interval into tenths, which only a step that
      // is a multiple of 10 has.
      if (m > 0 && step % 10 != 0) continue;
      const std::uint32_t lsn = std::uint32_t{list[o]} << 16 | std::uint32_t{list[o + 1]} << 8 | list[o + 2];
      const std::uint64_t frame = t0 + k * step + std::uint64_t{step / 10} * m;
      auto starts = starts_at(lsn);
      if (!starts) return std::unexpected(std::move(starts.error()));
      // Only a Sector where no frame starts at all is judged: frames whose
      // Time Codes are damaged (repeated, skipped) still start where the
      // address says, and the full read of the audio weighs the rest.
      if (!*starts || !(*starts)->empty()) continue;
      return Found{MisplacedAddress{k, m, lsn, static_cast<std::uint32_t>(frame)}};
    }
  }
  return Found{};
}

CheckOutcome signature(const ConformanceCtx& ctx) {
  return acc_scan(ctx, [](const Toc&, const Bytes& b) -> Verdict {
    if (b.size() < 8) return Judged::PassedOver;
    if (!opens_with(b, "SACD_ACC")) return failed(CheckOutcome::fail("Access_List does not start with the \"SACD_ACC\" signature"));
    return Judged::Tested;
  });
}

CheckOutcome size_32_sectors(const ConformanceCtx& ctx) {
  return each_area(ctx, PassNeeds::NeedsItem, [](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    if (!area_toc_1(area)) {
      scan.undecided(
          "an audio area's TOC did not parse, so whether it is DST-coded - and therefore whether it must carry a "
          "65536-byte Access_List - could not be established");
      return std::nullopt;
    }
    const auto len = acc_region_len(area.toc_1);
    if (!len) return std::nullopt;
    if (*len != kListBytes) return fail_with("Access_List is {} bytes, not the fixed 65536 (32 Sectors)", *len);
    scan.tested();
    return std::nullopt;
  });
}

CheckOutcome n_entries_range(const ConformanceCtx& ctx) {
  return acc_scan(ctx, [](const Toc&, const Bytes& b) -> Verdict {
    if (b.size() < 10) return Judged::PassedOver;
    const std::uint16_t n = n_entries(b);
    if (n < 1 || n > 6550) return failed(fail_with("N_Entries = {} is not in 1..=6550", n));
    return Judged::Tested;
  });
}

CheckOutcome n_entries_formula(const ConformanceCtx& ctx) {
  return acc_scan(ctx, [](const Toc& toc, const Bytes& b) -> Verdict {
    if (b.size() < 11 || b[10] == 0) return Judged::PassedOver;
    const auto& t = toc.total_playtime;
    if (t[0] == 0xFF && t[1] == 0xFF && t[2] == 0xFF) return Judged::PassedOver;
    const std::uint32_t frames = std::uint32_t{t[0]} * 4500 + std::uint32_t{t[1]} * 75 + t[2];
    if (frames == 0) return Judged::PassedOver;
    const std::uint32_t step = b[10];
    const std::uint32_t expected = (frames - 1) / step + 1;
    const std::uint16_t n = n_entries(b);
    if (n != expected)
      return failed(fail_with("N_Entries = {} != 1 + (Total_Area_Play_Time {} frames - 1) / Main_Step_Size {} = {}", n,
                              frames, step, expected));
    return Judged::Tested;
  });
}

CheckOutcome main_step_size_range(const ConformanceCtx& ctx) {
  return acc_scan(ctx, [](const Toc&, const Bytes& b) -> Verdict {
    if (b.size() < 11) return Judged::PassedOver;
    const std::uint8_t step = b[10];
    if (step % 10 != 0 || step < 10 || step > 180)
      return failed(fail_with("Main_Step_Size = {} is not a multiple of 10 in 10..=180", step));
    return Judged::Tested;
  });
}

CheckOutcome reserved_zero(const ConformanceCtx& ctx) {
  return acc_scan(ctx, [](const Toc&, const Bytes& b) -> Verdict {
    if (b.size() < 10) return Judged::PassedOver;
    const std::uint64_t n = n_entries(b);
    if (n > 6550 || b.size() < kListBytes) return Judged::PassedOver;
    std::uint64_t d = 0;
    for (std::uint64_t k = 0; k < n; ++k) d += detailed(b, k) ? 1 : 0;
    if (d > kMaxDetailed) return Judged::PassedOver;
    const std::span<const std::uint8_t> all(b.data(), kListBytes);
    const std::size_t main_end = static_cast<std::size_t>(16 + 5 * n);
    const std::size_t detail_end = static_cast<std::size_t>(kDetailBase + 27 * d);
    if (!all_zero(all.subspan(11, 5)) || !all_zero(all.subspan(main_end, kDetailBase - main_end)) ||
        !all_zero(all.subspan(detail_end)))
      return failed(CheckOutcome::fail("Access_List reserved region(s) are non-zero"));
    return Judged::Tested;
  });
}

CheckOutcome last_interval_detailed_zero(const ConformanceCtx& ctx) {
  return acc_scan(ctx, [](const Toc&, const Bytes& b) -> Verdict {
    if (b.size() < 10) return Judged::PassedOver;
    const std::uint64_t n = n_entries(b);
    if (n == 0 || !flags_inside(b, n - 1)) return Judged::PassedOver;
    if (detailed(b, n - 1)) return failed(fail_with("Detailed[{}] (the last interval) must be 0", n - 1));
    return Judged::Tested;
  });
}

CheckOutcome first_detailed_list_ptr_zero(const ConformanceCtx& ctx) {
  return acc_scan(ctx, [](const Toc&, const Bytes& b) -> Verdict {
    if (b.size() < 10) return Judged::PassedOver;
    const std::uint64_t n = n_entries(b);
    for (std::uint64_t k = 0; k < n; ++k) {
      if (!flags_inside(b, k)) return Judged::PassedOver;
      if (!detailed(b, k)) continue;
      const unsigned ptr = (b[16 + 5 * k] & 0x7F) << 8 | b[17 + 5 * k];
      if (ptr != 0) return failed(fail_with("the first Detailed_List_Ptr (interval {}) = {} must be 0", k, ptr));
      return Judged::Tested;
    }
    return Judged::Tested;
  });
}

CheckOutcome max_1213_detailed(const ConformanceCtx& ctx) {
  return acc_scan(ctx, [](const Toc&, const Bytes& b) -> Verdict {
    if (b.size() < 10) return Judged::PassedOver;
    const std::uint64_t n = n_entries(b);
    std::uint64_t count = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
      if (!flags_inside(b, k)) return Judged::PassedOver;
      count += detailed(b, k) ? 1 : 0;
    }
    if (count > kMaxDetailed) return failed(fail_with("{} Access_Flags have Detailed==1 (the maximum is 1213)", count));
    return Judged::Tested;
  });
}

CheckOutcome entry_lsn_in_area(const ConformanceCtx& ctx) {
  std::optional<file::ReadFile> image;  // opened once, for every area's audio
  const SectorRead read = [&](std::uint64_t lsn) -> std::expected<Bytes, std::string> {
    if (!image) {
      auto opened = ctx.open_image();
      if (!*opened) return std::unexpected(std::move(opened->error()));
      image.emplace(std::move(**opened));
    }
    return read_one(*image, lsn);
  };
  return acc_scan_in(ctx, [&](std::size_t n, const read::DiscArea& area, const Toc& toc, const Bytes& b) -> Verdict {
    if (b.size() < 10) return Judged::PassedOver;
    const std::uint64_t count = n_entries(b);
    for (std::uint64_t k = 0; k < count; ++k) {
      if (20 + 5 * k >= b.size()) return Judged::PassedOver;
      const std::uint32_t lsn = std::uint32_t{b[18 + 5 * k]} << 16 | std::uint32_t{b[19 + 5 * k]} << 8 | b[20 + 5 * k];
      if (lsn < toc.track_start || lsn > toc.track_end)
        return failed(fail_with("Entry[{}] LSN {} is outside the Track Area [{}..={}]", k, lsn, toc.track_start,
                                toc.track_end));
    }
    // Inside the Track Area, each address must name the Sector where its
    // frame starts: a seek lands there.
    if (ctx.iso_path) {
      auto misplaced = first_misplaced_address(b, area.audio, toc.area_flags & 0x0F, read);
      if (!misplaced) return failed(CheckOutcome::io_unavailable(std::move(misplaced.error())));
      if (const auto& m = *misplaced) {
        const std::string tc = shown_time_code(m->time_code);
        if (m->sub == 0)
          return failed(fail_with(
              "Entry[{}] LSN {} is not where its interval starts: no frame with Time Code {} starts in that Sector",
              m->entry, m->lsn, tc));
        return failed(fail_with(
            "Entry[{}]'s detailed sub-entry {} LSN {} is not where its tenth of the interval starts: no frame with "
            "Time Code {} starts in that Sector",
            m->entry, m->sub, m->lsn, tc));
      }
    }
    // What a read of the whole audio found, when the caller made one: the
    // entries the audio gives, margins and detail records included.
    if (ctx.seek_counts)
      for (const auto& c : *ctx.seek_counts)
        if (c.area == n && c.misaligned > 0)
          return failed(fail_with(
              "{} of the Access_List's {} entries differ from the ones a read of the whole audio gives - each entry "
              "names the Sector where its interval's first frame starts, with the margin its frames call for",
              c.misaligned, c.total));
    return Judged::Tested;
  });
}

}  // namespace sacd_core::conformance::checks::access_list
