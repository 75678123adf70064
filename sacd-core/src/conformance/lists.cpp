/*
 * Holds the rules for the ISRC and genre list, the index list and the web-link list of each audio
 * area. The public checks are thin: each hands a small rule to a scan helper, which finds the
 * list, notes an area as undecided when its records did not parse, and counts what was tested.
 * Genre and ISRC rules work on the parsed record, while index and web-link rules work on raw bytes
 * reached through the TOC's List_Pointers. A rule that returns an outcome ends the check at once.
 * Several rules step over malformed input that another rule here reports.
 */
#include "sacd_core/conformance/lists.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "conformance/area_walk.hpp"
#include "conformance/check_common.hpp"
#include "sacd_core/base/saturating.hpp"
#include "sacd_core/conformance/readers.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::conformance::checks::lists {

namespace {

using detail::saturating_add;
using Toc = sacd_core::area_toc::AreaToc;
using Igl = sacd_core::igl::IsrcGenreList;
using T2 = sacd_core::trl2::Trl2;

namespace says {
constexpr std::string_view kIglSignature =
    "an audio area's ISRC_and_Genre_List did not parse, or its block could not be located inside the area's TOC-1 "
    "block, so the signature could not be read";
constexpr std::string_view kIglPresence =
    "an audio area's TOC did not parse, so whether it carries an ISRC_and_Genre_List could not be established";
// Shared by the rules that run through igl_scan; the signature and presence checks have texts of
// their own.
constexpr std::string_view kIgl =
    "an audio area's ISRC_and_Genre_List did not parse, so this rule could not be checked against it (the SACD "
    "standard requires one in every Area TOC)";
constexpr std::string_view kIndex =
    "an audio area's TOC did not parse, so its Index_List could not be reached and this rule could not be checked "
    "against it";
constexpr std::string_view kWebLink =
    "an audio area's TOC did not parse, so its Track_WebLink_List could not be reached and this rule could not be "
    "checked against it";
constexpr std::string_view kTimes =
    "an audio area's TOC or Track List did not parse, so the stored index time codes could not be compared against "
    "their tracks";
constexpr std::string_view kIlp =
    "an audio area's TOC or Track_List_2 did not parse, so the Index_List_Present bits could not be compared against "
    "the stored indexes";
}  // namespace says

// What a list rule made of one area.
enum class Judged : bool { Tested, PassedOver };
using Verdict = std::expected<Judged, CheckOutcome>;
// Puts an outcome on the error side of a Verdict, so a rule has three answers: tested, passed
// over, or an outcome that ends the check.
Verdict failed(CheckOutcome o) { return std::unexpected(std::move(o)); }

// Reads the bytes of a list; an outcome that ends the check, nothing to
// judge (no list), or the bytes. A span too large is the image's structure:
// the area is left undecided with the reader's text.
std::expected<std::optional<Bytes>, CheckOutcome> list_of(const ConformanceCtx& ctx, const read::DiscArea& area,
                                                          std::uint16_t pointer, Scan& scan) {
  auto bytes = list_bytes(ctx, area.toc_1, pointer);
  if (bytes) return std::move(*bytes);
  // A structural problem is noted here and then returned as an empty optional, the same value as
  // for no list. Callers can thus leave the area on an empty optional without reporting anything
  // themselves.
  if (bytes.error().cause == ReaderError::Cause::Structure) {
    scan.undecided(bytes.error().text);
    return std::optional<Bytes>{};
  }
  return std::unexpected(bytes.error().outcome());
}

// The rules over one area's ISRC and genre list.
template <class Rule>
CheckOutcome igl_scan(const ConformanceCtx& ctx, Rule&& rule) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Igl* igl = first_record<Igl>(area.toc_1);
    // Both the Area TOC and the list must have parsed. A missing list is only undecided here,
    // because igl_always_present_two_sectors is the check that fails it.
    if (!area_toc_1(area) || !igl) {
      scan.undecided(says::kIgl);
      return std::nullopt;
    }
    // A rule returns an outcome only to stop; an empty return means the area met it and is
    // counted.
    if (Stop stop = rule(*igl)) return stop;
    scan.tested();
    return std::nullopt;
  });
}

// The pointer list at Index_List_Ptr or Track_WebLink_List_Ptr, judged by
// `rule(bytes, n_tracks)`.
enum class Which : bool { Index, WebLink };
template <class Rule>
CheckOutcome pointer_list_scan(const ConformanceCtx& ctx, Which which, Rule&& rule) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    if (!toc) {
      scan.undecided(which == Which::Index ? says::kIndex : says::kWebLink);
      return std::nullopt;
    }
    const auto& p = toc->list_pointers;
    auto bytes = list_of(ctx, area, which == Which::Index ? p.index_list_ptr : p.track_weblink_list_ptr, scan);
    if (!bytes) return std::move(bytes.error());
    // Either there is no list or list_of has already noted the area as undecided, so there is
    // nothing to add.
    if (!*bytes) return std::nullopt;
    Verdict v = rule(**bytes, std::size_t{toc->track_count});
    if (!v) return std::move(v.error());
    // An area that the rule passed over is left out of the count, so a list too short to judge
    // does not pose as a tested one.
    if (*v == Judged::Tested) scan.tested();
    return std::nullopt;
  });
}

// Pointer i of a pointer list, when both its bytes lie in the list.
std::optional<std::uint16_t> pointer(const Bytes& b, std::size_t i) {
  // The pointers are big-endian 16-bit values that follow the 8 signature bytes. Pointer 0 lies in
  // bytes 8 and 9, so it needs a list of at least 10 bytes; the bytes 0x02 0x0C give 524.
  if (9 + 2 * i >= b.size()) return std::nullopt;
  return static_cast<std::uint16_t>(b[8 + 2 * i] << 8 | b[9 + 2 * i]);
}

Verdict signed_as(const Bytes& b, std::string_view sig, std::string_view name) {
  // Fewer than 8 bytes cannot hold the signature, and the area is passed over instead of failed.
  if (b.size() < 8) return Judged::PassedOver;
  if (!opens_with(b, sig))
    return failed(CheckOutcome::fail(fmt::format("{} does not start with the \"{}\" signature", name, sig)));
  return Judged::Tested;
}

Verdict sized(const Bytes& b, std::size_t max_sectors, std::string_view name) {
  // The lower bound is needed because 0 is also a multiple of 2048. With max_sectors = 4, lengths
  // of 2048, 4096, 6144 and 8192 bytes are accepted.
  if (b.size() % 2048 != 0 || b.size() < 2048 || b.size() > 2048 * max_sectors)
    return failed(fail_with("{} length is {} bytes - must be an integer number of Sectors, at most {}", name, b.size(),
                            max_sectors));
  return Judged::Tested;
}

Verdict some_pointer(const Bytes& b, std::size_t n, std::string_view text) {
  // One non-zero pointer is enough. A list that ends before pointer n stops the search, and an
  // area with no tracks never enters the loop, so both fail unless a non-zero pointer was seen
  // first.
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = pointer(b, i);
    if (!p) break;
    if (*p != 0) return Judged::Tested;
  }
  return failed(CheckOutcome::fail(std::string(text)));
}

Verdict first_at_524(const Bytes& b, std::size_t n, std::string_view name) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = pointer(b, i);
    if (!p) return Judged::PassedOver;
    // Zero pointers are skipped until the first non-zero one, which alone is judged: 0, 0, 524,
    // 600 passes and 0, 600 fails. If all n are zero the rule holds with nothing to compare.
    if (*p == 0) continue;
    if (*p != 524) return failed(fail_with("first non-zero {} is {}, must be {}", name, *p, 524));
    return Judged::Tested;
  }
  return Judged::Tested;
}

// `judge(track, pointer, N_Stored_Indexes)` for each track with a non-zero
// Index_Ptr; a pointer outside the list passes the area over.
template <class Judge>
Verdict each_stored_count(const Bytes& b, std::size_t n, Judge&& judge) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = pointer(b, i);
    // Tracks are judged in order, so a failure on an earlier track is reported before a later
    // pointer can cause the area to be passed over.
    if (!p) return Judged::PassedOver;
    if (*p == 0) continue;
    if (*p >= b.size()) return Judged::PassedOver;
    // The byte a pointer names is the track's N_Stored_Indexes; the test above keeps this read
    // inside the list. Tracks are numbered from 1 for the messages.
    if (Stop stop = judge(i + 1, *p, b[*p])) return failed(std::move(*stop));
  }
  return Judged::Tested;
}

Verdict reserved(const Bytes& b, std::size_t n, std::string_view name) {
  if (b.size() < 524) return Judged::PassedOver;
  // The region runs from the last used pointer up to byte 524: with 12 tracks it is bytes 32 to
  // 523. Capping the start at 524 keeps 524 - from from wrapping below zero when n is above 258;
  // the span is then empty.
  const std::size_t from = std::min<std::size_t>(8 + 2 * n, 524);
  if (!all_zero(std::span<const std::uint8_t>(b).subspan(from, 524 - from)))
    return failed(fail_with("{} Reserved region (bytes {}..{}) is non-zero", name, 8 + 2 * n, 524));
  return Judged::Tested;
}

// The index codes of the tracks that take part in the time-code rules:
// (track number, start S, end E, codes C1, C2, ...), in frames.
struct TrackCodes {
  std::size_t track = 0;
  // The end is exclusive: it is the start plus the track's length, so a code equal to it already
  // lies outside the track.
  std::uint32_t start = 0, end = 0;
  // Element 0 is the code of Index 2, because Index 1 is the track start and is not stored. Rules
  // therefore report element k as number k + 2.
  std::vector<std::uint32_t> codes;
};

template <class Rule>
CheckOutcome times_scan(const ConformanceCtx& ctx, Rule&& rule) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    const T2* t2 = first_record<T2>(area.toc_1);
    if (!toc || !t2) {
      scan.undecided(says::kTimes);
      return std::nullopt;
    }
    auto bytes = list_of(ctx, area, toc->list_pointers.index_list_ptr, scan);
    if (!bytes) return std::move(bytes.error());
    if (!*bytes) return std::nullopt;
    const Bytes& b = **bytes;
    // Counting is per track here, not per area. A track that cannot be compared is skipped without
    // a note, and the remaining tracks are still judged.
    for (std::size_t i = 0; i < toc->track_count; ++i) {
      const auto p = pointer(b, i);
      // Covers tracks with no pointer or no stored index, pointers that leave the list, and a
      // track count larger than the arrays in Track_List_2. The size tests must come before the
      // reads below.
      if (!p || *p == 0 || *p >= b.size() || i >= t2->starts.size() || i >= t2->durations.size()) continue;
      const auto& s = t2->starts[i].time_code;
      const auto& l = t2->durations[i].time_code;
      const std::size_t count = b[*p];
      // The count byte is followed by 3-byte codes, all of which must fit. With a pointer of 524
      // and a count of 2, the codes start at 525 and 528, so the list needs at least 531 bytes.
      if (s.is_sentinel() || l.is_sentinel() || count == 0 || *p + 1 + 3 * count > b.size()) continue;
      // Saturating addition keeps an oversized length from wrapping round to an end that lies
      // before the start.
      TrackCodes tc{i + 1, s.frame_position(), saturating_add(s.frame_position(), l.frame_position()), {}};
      bool sentinel = false;
      for (std::size_t k = 0; k < count; ++k) {
        const auto code = timecode::TimeCode::read(b, *p + 1 + 3 * k);
        sentinel = sentinel || code.is_sentinel();
        tc.codes.push_back(code.frame_position());
      }
      // One sentinel among the codes drops the whole track, so rules never compare a frame
      // position taken from a sentinel.
      if (sentinel) continue;
      if (Stop stop = rule(tc)) return stop;
      scan.tested();
    }
    return std::nullopt;
  });
}

}  // namespace

// Reads the sector from the image and compares its opening bytes, after working out where the list
// lies. The block's regions are taken to end where the audio starts, so the block begins at the
// audio offset minus their total length.
CheckOutcome igl_signature(const ConformanceCtx& ctx) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    if (!first_record<Igl>(area.toc_1)) {
      scan.undecided(says::kIglSignature);
      return std::nullopt;
    }
    std::uint64_t len = 0;
    for (const auto& r : area.toc_1) len = saturating_add(len, r.byte_len());
    // A saturated total means the lengths do not fit in 64 bits, and a total above the audio
    // offset would make the subtraction below wrap.
    if (len == UINT64_MAX || area.audio.offset < len) {
      scan.undecided(says::kIglSignature);
      return std::nullopt;
    }
    std::optional<std::uint64_t> at;
    std::uint64_t offset = area.audio.offset - len;
    // Walks to the list, adding the length of each region passed. If the audio starts at sector
    // 550 and the block is 12 sectors long, it begins at 538; 8 sectors in front of the list put
    // it at LSN 546.
    for (const auto& r : area.toc_1) {
      if (r.get_if<Igl>() || r.opaque(read::OpaqueKind::Igl)) {
        at = offset;
        break;
      }
      offset += r.byte_len();
    }
    if (!at) {
      scan.undecided(says::kIglSignature);
      return std::nullopt;
    }
    const std::uint64_t lsn = *at / 2048;
    auto sector = ctx.try_read_sector(lsn);
    if (!sector) return std::nullopt;
    if (!*sector) return CheckOutcome::io_unavailable(sector->error());
    if (!opens_with(**sector, "SACD_IGL"))
      return fail_with("SACD_IGL block at LSN {} does not start with the \"SACD_IGL\" signature", lsn);
    scan.tested();
    return std::nullopt;
  });
}

CheckOutcome igl_always_present_two_sectors(const ConformanceCtx& ctx) {
  return each_area(ctx, PassNeeds::NeedsItem, [](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    if (!area_toc_1(area)) {
      scan.undecided(says::kIglPresence);
      return std::nullopt;
    }
    // An absent record is a failure here, unlike in igl_scan. The Area TOC is tested first, so an
    // area whose TOC did not parse is undecided and not blamed for a missing list.
    if (!first_record<Igl>(area.toc_1))
      return CheckOutcome::fail("an Area TOC carries no ISRC_and_Genre_List, which must always be present");
    scan.tested();
    return std::nullopt;
  });
}

CheckOutcome igl_reserved_zero(const ConformanceCtx& ctx) {
  return igl_scan(ctx, [](const Igl& igl) -> Stop {
    // The record keeps the two filler ranges apart, one behind the ISRCs and one behind the
    // genres, and either one being non-zero fails.
    if (!all_zero(igl.reserved_after_isrcs) || !all_zero(igl.reserved_after_genres))
      return CheckOutcome::fail(
          "SACD_IGL reserved region(s) (ISRC array end..3072, Genre array end..4096) are non-zero");
    return std::nullopt;
  });
}

CheckOutcome igl_isrc_unused_all_nul(const ConformanceCtx& ctx) {
  return igl_scan(ctx, [](const Igl& igl) -> Stop {
    for (std::size_t i = 0; i < igl.isrcs.size(); ++i) {
      // Only 0 or 12 NUL bytes are accepted: a full code or an unused slot. A 5-character code
      // padded with 7 NULs gives 7 and fails.
      const auto zeros = std::ranges::count(igl.isrcs[i], 0);
      if (zeros != 0 && zeros != 12)
        return fail_with("ISRC[{}] has some but not all NUL bytes - an unused ISRC must be all 12 bytes NUL", i + 1);
    }
    return std::nullopt;
  });
}

CheckOutcome igl_isrc_iso3901(const ConformanceCtx& ctx) {
  return igl_scan(ctx, [](const Igl& igl) -> Stop {
    for (std::size_t i = 0; i < igl.isrcs.size(); ++i) {
      const auto& code = igl.isrcs[i];
      // An ISRC with any NUL byte is not judged as a code; igl_isrc_unused_all_nul deals with
      // partly filled ones.
      if (std::ranges::count(code, 0) != 0) continue;
      const std::string raw(code.begin(), code.end());
      // The UTF-8 test comes first, so normalize_isrc is only called on text that is valid UTF-8.
      const bool valid = utf8::is_valid(raw) && igl::is_valid_isrc(igl::normalize_isrc(raw));
      if (!valid)
        return fail_with(
            "ISRC[{}] is \"{}\", which is not an ISO 3901 code (2 letters, then 3 letters or digits, then 7 digits)",
            i + 1, utf8::encode(utf8::decode(raw)));
    }
    return std::nullopt;
  });
}

CheckOutcome igl_genre_unused_zero(const ConformanceCtx& ctx) {
  return igl_scan(ctx, [](const Igl& igl) -> Stop {
    for (std::size_t i = 0; i < igl.genres.size(); ++i) {
      const auto& g = igl.genres[i];
      // Table 0 marks an unused genre, so a leftover index or reserved value is an error. Entries
      // with another table are not judged here.
      if (g.table == 0 && (g.index != 0 || g.reserved != 0))
        return fail_with(
            "Genre_Code[{}] has Genre_Table == 0 but its 4 bytes are not all zero - an unused Genre must be all-zero",
            i + 1);
    }
    return std::nullopt;
  });
}

CheckOutcome igl_genre_general_index_defined(const ConformanceCtx& ctx) {
  return igl_scan(ctx, [](const Igl& igl) -> Stop {
    for (std::size_t i = 0; i < igl.genres.size(); ++i) {
      const auto& g = igl.genres[i];
      // Only table 1 has its index range tested; for it, 1 and 29 pass while 0 and 30 fail.
      if (g.table == 1 && (g.index < 1 || g.index > 29))
        return fail_with(
            "Genre_Code[{}] is a General-table code with Genre_Index = {} (the General genre table defines 1..29; 0 "
            "and 30..65535 are Reserved)",
            i + 1, g.index);
    }
    return std::nullopt;
  });
}

CheckOutcome index_signature(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::Index,
                           [](const Bytes& b, std::size_t) { return signed_as(b, "SACD_Ind", "Index_List"); });
}

CheckOutcome index_max_10_sectors(const ConformanceCtx& ctx) {
  // Ten Sectors allow at most 20480 bytes.
  return pointer_list_scan(ctx, Which::Index, [](const Bytes& b, std::size_t) { return sized(b, 10, "Index_List"); });
}

CheckOutcome index_present_has_index(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::Index, [](const Bytes& b, std::size_t n) {
    return some_pointer(b, n, "Index_List is present but no track has a stored Index (every Index_Ptr is zero)");
  });
}

CheckOutcome index_ptr_zero_iff_no_index(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::Index, [](const Bytes& b, std::size_t n) {
    // Zero pointers never reach the judge, so what is tested is that each non-zero pointer leads
    // to a count above zero.
    return each_stored_count(b, n, [](std::size_t track, std::uint16_t ptr, std::uint8_t count) -> Stop {
      if (count != 0) return std::nullopt;
      return fail_with(
          "Index_Ptr[{}] = {} but N_Stored_Indexes = {} - a pointer must be 0 exactly when no Index is stored", track,
          ptr, 0);
    });
  });
}

CheckOutcome index_first_nonzero_ptr_524(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::Index, [](const Bytes& b, std::size_t n) { return first_at_524(b, n, "Index_Ptr"); });
}

CheckOutcome index_n_stored_indexes_range(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::Index, [](const Bytes& b, std::size_t n) {
    return each_stored_count(b, n, [](std::size_t track, std::uint16_t, std::uint8_t count) -> Stop {
      // The count is one byte, so 0 and 255 are the two values rejected.
      if (count >= 1 && count <= 254) return std::nullopt;
      return fail_with("N_Stored_Indexes for track {} is {}, must be in 1..=254", track, count);
    });
  });
}

CheckOutcome index_reserved_zero(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::Index, [](const Bytes& b, std::size_t n) { return reserved(b, n, "Index_List"); });
}

CheckOutcome index_start_tc_after_track_start(const ConformanceCtx& ctx) {
  return times_scan(ctx, [](const TrackCodes& t) -> Stop {
    for (std::size_t k = 0; k < t.codes.size(); ++k)
      if (t.codes[k] <= t.start)
        return fail_with(
            "Index_Start_TC #{} of track {} is at frame {}, which is not after the track's own start ({}); the stored "
            "codes begin at Index 2 and Index 1 IS the track start",
            k + 2, t.track, t.codes[k], t.start);
    return std::nullopt;
  });
}

CheckOutcome index_start_tc_increasing(const ConformanceCtx& ctx) {
  return times_scan(ctx, [](const TrackCodes& t) -> Stop {
    // Compares neighbours, so a single code passes. Codes 1500, 1500 fail at k = 0 and are
    // reported as #3 not being after #2.
    for (std::size_t k = 0; k + 1 < t.codes.size(); ++k)
      if (t.codes[k + 1] <= t.codes[k])
        return fail_with(
            "Index_Start_TC #{} of track {} is at frame {}, not after #{} at frame {} - the stored codes are the starts "
            "of Index 2, 3, ... in order",
            k + 3, t.track, t.codes[k + 1], k + 2, t.codes[k]);
    return std::nullopt;
  });
}

CheckOutcome index_start_tc_within_track(const ConformanceCtx& ctx) {
  return times_scan(ctx, [](const TrackCodes& t) -> Stop {
    for (std::size_t k = 0; k < t.codes.size(); ++k)
      if (t.codes[k] >= t.end)
        return fail_with(
            "Index_Start_TC #{} of track {} is at frame {}, at or past the end of that track ({}..{}) - an index "
            "belongs to its own track",
            k + 2, t.track, t.codes[k], t.start, t.end);
    return std::nullopt;
  });
}

CheckOutcome weblink_signature(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::WebLink,
                           [](const Bytes& b, std::size_t) { return signed_as(b, "SACD_WLL", "Track_WebLink_List"); });
}

CheckOutcome weblink_max_4_sectors(const ConformanceCtx& ctx) {
  // Four Sectors allow at most 8192 bytes.
  return pointer_list_scan(ctx, Which::WebLink,
                           [](const Bytes& b, std::size_t) { return sized(b, 4, "Track_WebLink_List"); });
}

CheckOutcome weblink_present_has_link(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::WebLink, [](const Bytes& b, std::size_t n) {
    return some_pointer(b, n,
                        "Track_WebLink_List is present but no track has a WebLink (every Track_WL_Start_Ptr is zero)");
  });
}

CheckOutcome weblink_first_nonzero_ptr_524(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::WebLink,
                           [](const Bytes& b, std::size_t n) { return first_at_524(b, n, "Track_WL_Start_Ptr"); });
}

CheckOutcome weblink_ptr_zero_iff_absent(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::WebLink, [](const Bytes& b, std::size_t n) -> Verdict {
    // With no tracks there is no pointer to judge, so the rule holds before the bytes are looked
    // at.
    if (n == 0) return Judged::Tested;
    // Without the signature the bytes cannot be read as pointers, so the area is passed over;
    // weblink_signature reports that case.
    if (!opens_with(b, "SACD_WLL")) return Judged::PassedOver;
    for (std::size_t i = 0; i < n; ++i) {
      const auto p = pointer(b, i);
      if (!p) return Judged::PassedOver;
      if (*p == 0) continue;
      bool valid = false;
      // A string must start at or past byte 524, behind the pointer area, and have its terminating
      // NUL within 128 bytes or before the list ends. For a pointer of 524, bytes 524 to 651 are
      // searched; a NUL at 524 itself is an empty string and valid.
      if (*p >= 524 && *p < b.size()) {
        const std::size_t end = std::min<std::size_t>(std::size_t{*p} + 128, b.size());
        valid = std::find(b.begin() + *p, b.begin() + static_cast<std::ptrdiff_t>(end), 0) !=
                b.begin() + static_cast<std::ptrdiff_t>(end);
      }
      if (!valid)
        return failed(fail_with(
            "Track_WL_Start_Ptr[{}] = {} but no valid WebLink_String is at that offset - a non-zero pointer must "
            "resolve to a WebLink_String, which may be zero-length",
            i + 1, *p));
    }
    return Judged::Tested;
  });
}

CheckOutcome weblink_reserved_zero(const ConformanceCtx& ctx) {
  return pointer_list_scan(ctx, Which::WebLink,
                           [](const Bytes& b, std::size_t n) { return reserved(b, n, "Track_WebLink_List"); });
}

CheckOutcome ilp_matches_index_ptr(const ConformanceCtx& ctx) {
  return each_area(ctx, PassNeeds::NeedsItem, [&](std::size_t, const read::DiscArea& area, Scan& scan) -> Stop {
    const Toc* toc = area_toc_1(area);
    const T2* t2 = first_record<T2>(area.toc_1);
    if (!toc || !t2) {
      scan.undecided(says::kIlp);
      return std::nullopt;
    }
    const auto& lp = toc->list_pointers;
    std::optional<Bytes> list;
    // A pointer that is zero or not past Track_Text_Ptr names no list. The list then stays empty,
    // and every track must have its bit clear.
    if (lp.index_list_ptr != 0 && lp.index_list_ptr > lp.track_text_ptr) {
      auto bytes = list_of(ctx, area, lp.index_list_ptr, scan);
      if (!bytes) return std::move(bytes.error());
      // A list was named but gave no bytes, so the area is left unjudged and not treated as one
      // without a list.
      if (!*bytes) return std::nullopt;
      list = std::move(**bytes);
    }
    for (std::size_t i = 0; i < toc->track_count; ++i) {
      // The top bit of the track flags is Index_List_Present; a track with no entry in durations
      // counts as having it clear.
      const bool ilp = i < t2->durations.size() && (t2->durations[i].track_flags & 0x80) != 0;
      // Stays empty while bit and pointer agree. A set bit with a zero pointer, or a clear bit
      // with a non-zero one, fills it and causes the failure below.
      std::string_view verb;
      if (!list) {
        if (ilp) verb = "is";
      } else if (const auto p = pointer(*list, i)) {
        if (ilp && *p == 0) verb = "is";
        if (!ilp && *p != 0) verb = "is non-";
      } else if (ilp) {
        verb = "is";
      }
      if (!verb.empty())
        return fail_with(
            "Track {} has Index_List_Present = {} but Index_Ptr {} zero - the ILP bit must be set exactly when the "
            "track has a stored Index",
            i + 1, ilp, verb);
    }
    // Counted once per area, after all its tracks have agreed.
    scan.tested();
    return std::nullopt;
  });
}

}  // namespace sacd_core::conformance::checks::lists
