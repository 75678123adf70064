/*
 * Checks that the two copies of each audio area's Area TOC agree, in steps from coarse to fine.
 * The first check asks whether a mirror can be read, the second compares the parsed pair, and the
 * last two go back to the image for members that are opaque or must match byte for byte. Those two
 * need an image path and are not applicable without one. An area that cannot be compared is marked
 * undecided, and the following areas are still visited.
 */
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "conformance/area_walk.hpp"
#include "conformance/check_common.hpp"
#include "conformance/read_text.hpp"
#include "sacd_core/base/saturating.hpp"
#include "sacd_core/conformance/copy_compare.hpp"
#include "sacd_core/conformance/track_lists.hpp"
#include "sacd_core/layout/members.hpp"

namespace sacd_core::conformance::checks::toc_mirror {

namespace {

using detail::saturating_add;
using Toc = sacd_core::area_toc::AreaToc;

namespace says {
constexpr std::string_view kReadableUndecided =
    "an audio area's Area TOC-1 did not parse, so whether it has a readable Area TOC-2 mirror could not be "
    "established";
constexpr std::string_view kPairUndecided =
    "an audio area's Area TOC pair could not be compared: its Area TOC-1 did not parse, or its Area TOC-2 mirror is "
    "missing or unreadable";
constexpr std::string_view kOpaqueUndecided =
    "an audio area's untyped Area TOC members could not be compared against the mirror's: its Area TOC-1 did not "
    "parse, or its Area TOC-2 mirror is missing or unreadable";
constexpr std::string_view kRawUndecided =
    "an audio area's Area TOC members could not be compared byte for byte: its Area TOC-1 did not parse, its mirror "
    "is missing, or the two blocks do not hold corresponding members";
}  // namespace says

// Block lengths and comparisons mean nothing unless both copies hold a parsed Area TOC.
bool both_tocs(const read::DiscArea& area) {
  return first_record<Toc>(area.toc_1) != nullptr && first_record<Toc>(area.toc_2) != nullptr;
}

// The sum sticks at UINT64_MAX instead of wrapping, and block_starts reads that value as an
// overflow.
std::uint64_t block_len(const std::vector<read::Region>& block) {
  std::uint64_t n = 0;
  for (const auto& r : block) n = saturating_add(n, r.byte_len());
  return n;
}

// Where the two blocks begin in the image: TOC-1 ends where the audio
// begins, TOC-2 follows the audio and what lies after it. Nothing when a sum
// would leave the 64-bit range.
std::optional<std::pair<std::uint64_t, std::uint64_t>> block_starts(const read::DiscArea& area) {
  const std::uint64_t len1 = block_len(area.toc_1);
  // The second test keeps the subtraction below from wrapping. With audio at 1000 for 5000 bytes,
  // a 200-byte TOC-1 and 100 bytes after the audio, the blocks begin at 800 and 6100.
  if (len1 == UINT64_MAX || area.audio.offset < len1) return std::nullopt;
  std::uint64_t second = saturating_add(area.audio.offset, area.audio.len);
  second = saturating_add(second, block_len(area.post_audio));
  if (second == UINT64_MAX) return std::nullopt;
  return std::pair{area.audio.offset - len1, second};
}

}  // namespace

CheckOutcome area_toc_2_mirror_readable(const ConformanceCtx& ctx) {
  return each_area(ctx, PassNeeds::NeedsItem, [](std::size_t n, const read::DiscArea& area, Scan& scan) -> Stop {
    // The order of the two tests matters: an unread TOC-1 leaves the area undecided, while a
    // missing mirror beside a readable TOC-1 is a failure.
    if (!first_record<Toc>(area.toc_1)) {
      scan.undecided(says::kReadableUndecided);
      return std::nullopt;
    }
    if (!first_record<Toc>(area.toc_2))
      return fail_with(
          "area {} has no readable Area TOC-2 mirror (the sector is blank or corrupt), so it cannot hold content "
          "equal to Area TOC-1",
          n);
    scan.tested();
    return std::nullopt;
  });
}

CheckOutcome area_toc_1_eq_2(const ConformanceCtx& ctx) {
  return each_area(ctx, PassNeeds::NeedsItem, [](std::size_t n, const read::DiscArea& area, Scan& scan) -> Stop {
    // A missing mirror is undecided here and not a failure, because area_toc_2_mirror_readable
    // already fails it.
    if (!both_tocs(area) || authoring::toc_a_pair_incomplete(area)) {
      scan.undecided(says::kPairUndecided);
      return std::nullopt;
    }
    if (authoring::toc_a_pair_differs(area))
      return fail_with("area {} Area TOC-1 content differs from its Area TOC-2 mirror (the TOC-A pair must be equal)",
                       n);
    scan.tested();
    return std::nullopt;
  });
}

CheckOutcome area_toc_1_eq_2_opaque_lists(const ConformanceCtx& ctx) {
  if (!ctx.iso_path) return CheckOutcome::not_applicable();
  return each_area(ctx, PassNeeds::Always, [&](std::size_t n, const read::DiscArea& area, Scan& scan) -> Stop {
    if (!both_tocs(area)) {
      scan.undecided(says::kOpaqueUndecided);
      return std::nullopt;
    }
    const OpaqueVerdict v = toc_a_opaque_verdict(area, *ctx.iso_path, ctx.observer(), ctx.overlay());
    // A structural obstacle is a property of the image: it leaves the area
    // undecided (a later area's failure still wins); a read failure ends the check.
    if (v.kind == OpaqueVerdict::Kind::CannotCompare && v.cause == ReaderError::Cause::Structure) {
      scan.undecided(v.text);
      return std::nullopt;
    }
    return opaque_verdict_outcome(v, n);
  });
}

CheckOutcome area_toc_1_eq_2_raw_bytes(const ConformanceCtx& ctx) {
  if (!ctx.iso_path) return CheckOutcome::not_applicable();
  std::optional<file::ReadFile> file;  // opened at the first read, once for the whole check
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t n, const read::DiscArea& area, Scan& scan) -> Stop {
    // Each step needs the one before it, so an unread TOC or an overflowing offset leaves both
    // span lists empty and ends in the undecided branch below.
    const auto starts = both_tocs(area) ? block_starts(area) : std::nullopt;
    const auto one = starts ? authoring::toc_a_member_spans(area.toc_1, starts->first) : std::nullopt;
    const auto two = starts ? authoring::toc_a_member_spans(area.toc_2, starts->second) : std::nullopt;
    // Kinds and lengths must match pair by pair, otherwise the loop would compare unrelated
    // members or buffers of unequal size.
    const bool corresponding =
        one && two && one->size() == two->size() &&
        std::ranges::equal(*one, *two, [](const auto& a, const auto& b) { return a.kind == b.kind && a.len == b.len; });
    if (!corresponding) {
      scan.undecided(says::kRawUndecided);
      return std::nullopt;
    }
    bool whole = true;
    for (std::size_t i = 0; i < one->size(); ++i) {
      const auto& a = (*one)[i];
      const auto& b = (*two)[i];
      // Equal offsets name the same bytes of the image, so reading them twice could show no
      // difference.
      if (a.offset == b.offset) continue;
      // The limit bounds the two buffers allocated below. A longer member is left out, but the
      // others are still compared and can still fail the area.
      if (a.len > kMaxListSpan) {
        whole = false;
        continue;
      }
      if (!file) {
        auto opened = ctx.open_image();
        if (!*opened) return CheckOutcome::io_unavailable(opened->error());
        file.emplace(std::move(**opened));
      }
      Bytes first(static_cast<std::size_t>(a.len)), second(static_cast<std::size_t>(b.len));
      // A failed read ends the whole check as an input error, unlike a structural problem, which
      // leaves just the area undecided.
      if (auto r = read_at(*file, a.offset, first); !r) return CheckOutcome::io_unavailable(r.error());
      if (auto r = read_at(*file, b.offset, second); !r) return CheckOutcome::io_unavailable(r.error());
      const auto diff = std::ranges::mismatch(first, second);
      // The buffers have equal length, so reaching the end of the first means that they are equal.
      // The reported byte counts from 0 at the start of the member.
      if (diff.in1 != first.end())
        return fail_with(
            "area {}: the Area TOC-2 mirror's {} differs from Area TOC-1's at byte {} of the member - the two copies "
            "must carry equal content",
            n, read::label(a.kind), diff.in1 - first.begin());
    }
    // An area with a skipped member must not count as tested, even though no difference was found
    // in the rest.
    if (whole) {
      scan.tested();
    } else {
      scan.undecided(says::kRawUndecided);
    }
    return std::nullopt;
  });
}

}  // namespace sacd_core::conformance::checks::toc_mirror
