/*
 * Judges the bytes in the context's ID3v2 slot against rules of ID3v2.3.0; an empty slot makes a
 * check not applicable. Header checks read fixed offsets of the tag. Frame checks first cut out
 * the frame area by the declared size and then walk it, and rules about frame contents run just on
 * walks that ended cleanly. The mapping checks send a built tag through the reader first and then
 * hold the reader's result for the slot against the frames walked there. No state is kept between
 * checks, so they can run in any order.
 */
#include "sacd_core/conformance/id3.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conformance/check_common.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"
#include "sacd_core/conformance/quote.hpp"

namespace sacd_core::conformance::checks::id3 {

namespace {

using Bytes = std::span<const std::uint8_t>;
using audio::container::id3v2::Id3v2Builder;
using audio::container::id3v2_read::Id3Tags;
using audio::container::id3v2_read::parse_id3v2;

// A slot that is present but short still reaches `rule`, so rules test the length before they
// index into the tag.
template <class Rule>
CheckOutcome with_tag(const ConformanceCtx& ctx, Rule&& rule) {
  if (!ctx.id3) return CheckOutcome::not_applicable();
  return rule(*ctx.id3);
}

// The width of 4 counts the 0x prefix: 3 prints as 0x03 and 255 as 0xff.
std::string hex_byte(std::uint8_t b) { return fmt::format("{:#04x}", b); }

// The frame area: the declared size's bytes after the header, when the
// header reads and the slot holds them all.
std::optional<Bytes> frame_area(Bytes tag) {
  // The declared size leaves out the 10 header bytes. A size of 20 needs a slot of 30: with 29
  // there is no area, and with 35 the last 5 bytes stay outside it.
  const auto size = id3_declared_size(tag);
  if (!size || tag.size() < *size + 10) return std::nullopt;
  return tag.subspan(10, static_cast<std::size_t>(*size));
}

// Both spans point into the tag's own bytes, so a frame must not outlive them. `id` is 4 bytes
// long, and `body` starts after the 10-byte frame header.
struct Frame {
  Bytes id;
  Bytes body;
};
// Complete covers both an area filled exactly by frames and one that ends in all-zero padding.
enum class WalkEnd : std::uint8_t { Complete, NonZeroPadding, CutHeader, Overrun };
// `frames` keeps what was read before the stop even when `end` is not Complete, so callers look at
// `end` first.
struct Walk {
  std::vector<Frame> frames;
  WalkEnd end = WalkEnd::Complete;
};

// The frames of the area in order, with plain big-endian sizes, until the
// area ends, padding begins, or a frame cannot be read.
Walk walk(Bytes area) {
  Walk w;
  std::size_t pos = 0;
  while (pos < area.size()) {
    // A frame id cannot start with a zero byte, so a zero here means padding, and everything after
    // it has to be zero too.
    if (area[pos] == 0) {
      if (!all_zero(area.subspan(pos))) w.end = WalkEnd::NonZeroPadding;
      return w;
    }
    // This has to come before the size bytes are read, and it keeps the subtraction of 10 below
    // from wrapping around.
    if (area.size() - pos < 10) {
      w.end = WalkEnd::CutHeader;
      return w;
    }
    // All eight bits of each byte count, unlike in the tag header's size: 00 00 01 00 is 256 here,
    // where synchsafe reading would give 128.
    const std::uint64_t f = (std::uint64_t{area[pos + 4]} << 24) | (std::uint64_t{area[pos + 5]} << 16) |
                            (std::uint64_t{area[pos + 6]} << 8) | area[pos + 7];
    // The size is compared with what is left instead of being added to `pos`. In a 30-byte area
    // the first frame may hold 20 body bytes; 21 is an overrun.
    if (f > area.size() - pos - 10) {
      w.end = WalkEnd::Overrun;
      return w;
    }
    w.frames.push_back({area.subspan(pos, 4), area.subspan(pos + 10, static_cast<std::size_t>(f))});
    // Each step moves at least 10 bytes, so the walk ends even when bodies are empty, and it
    // cannot pass the area's end.
    pos += 10 + static_cast<std::size_t>(f);
  }
  return w;
}

// Runs `rule` on the frames of a located area whose walk completed; not
// applicable otherwise.
template <class Rule>
CheckOutcome with_complete_walk(const ConformanceCtx& ctx, Rule&& rule) {
  return with_tag(ctx, [&](Bytes tag) {
    const auto area = frame_area(tag);
    if (!area) return CheckOutcome::not_applicable();
    const Walk w = walk(*area);
    // A rule run on a partial list could pass a tag whose unread frames break it. An area of
    // padding alone is complete, and its rule gets an empty list.
    if (w.end != WalkEnd::Complete) return CheckOutcome::not_applicable();
    return rule(w.frames);
  });
}

bool id_is(Bytes id, std::string_view four) { return opens_with(id, four); }

// The frames the reader maps to one field each, with the value a field shows
// in a text: its text, or the number's decimal digits.
struct Mapping {
  // `field` can be a plain function pointer because the lambdas in the table capture nothing.
  // `self_test` must be spelled as `field` will return it: numbers print without leading zeros, so
  // "07" could not match.
  std::string_view frame;
  std::optional<std::string> (*field)(const Id3Tags&);
  std::string_view self_test;
};

// An absent number stays absent instead of turning into "0", so mapping() can tell the two apart.
std::optional<std::string> number_text(const auto& n) {
  if (!n) return std::nullopt;
  return fmt::format("{}", *n);
}

// The order is relied on: the map_* checks pick rows by index, and round_trip_all_tags pairs them
// with its own texts and names by position.
constexpr std::array<Mapping, 9> kMappings{{
    {"TIT2", [](const Id3Tags& t) { return t.title; }, "MAPCHK"},
    {"TPE1", [](const Id3Tags& t) { return t.artist; }, "MAPCHK"},
    {"TALB", [](const Id3Tags& t) { return t.album; }, "MAPCHK"},
    {"TPE2", [](const Id3Tags& t) { return t.album_artist; }, "MAPCHK"},
    {"TCON", [](const Id3Tags& t) { return t.genre; }, "MAPCHK"},
    {"TPUB", [](const Id3Tags& t) { return t.publisher; }, "MAPCHK"},
    {"TCOP", [](const Id3Tags& t) { return t.copyright; }, "MAPCHK"},
    {"TRCK", [](const Id3Tags& t) { return number_text(t.track); }, "7"},
    {"TYER", [](const Id3Tags& t) { return number_text(t.year); }, "1999"},
}};

// Reads four characters without a length check, so it must be given a full four-character id.
Id3v2Builder::FrameId frame_id(std::string_view four) { return {four[0], four[1], four[2], four[3]}; }

// Tests the builder and reader with a tag of one frame, then the slot's tag. A tag that is there
// but cannot be located, walked or parsed is undecidable here, where the frame checks would say
// not applicable.
CheckOutcome mapping(const ConformanceCtx& ctx, const Mapping& m) {
  if (!ctx.id3) return CheckOutcome::not_applicable();
  const std::string shown = quote::quoted(m.frame);
  // The writer against the reader, whatever the slot holds.
  Id3v2Builder builder;
  builder.add_text(frame_id(m.frame), m.self_test);
  const std::vector<std::uint8_t> rendered = builder.render();
  const auto back = parse_id3v2(rendered);
  if (!back) return fail_with("round-trip of frame {} failed to parse (ID3v2.3.0)", shown);
  // Comparing optionals makes a missing field fail in the same way as a wrong value, with no
  // dereference of an empty one.
  if (m.field(*back) != std::optional<std::string>(m.self_test))
    return fail_with("value placed in frame {} did not round-trip to its mapped SACD field (ID3v2.3.0 §4.2)", shown);
  // The tag under test.
  const Bytes tag = *ctx.id3;
  const auto area = frame_area(tag);
  if (!area)
    return CheckOutcome::undecidable(
        "the tag's frame area could not be located, so its field<->frame mapping could not be read");
  const Walk w = walk(*area);
  if (w.end != WalkEnd::Complete)
    return CheckOutcome::undecidable("the tag's frames could not be walked, so its field<->frame mapping could not be read");
  const auto read = parse_id3v2(tag);
  if (!read) return CheckOutcome::undecidable("the tag under test did not parse, so its field<->frame mapping could not be read");
  const auto value = m.field(*read);
  const bool walked = std::ranges::any_of(w.frames, [&](const Frame& f) { return id_is(f.id, m.frame); });
  // The test runs one way. With no TPE1 frame an artist value from the reader fails, while a TPE1
  // frame that yields no value does not.
  if (value && !walked)
    return fail_with(
        "the tag carries no {} frame, yet the reader produced a value ({}) for the field that frame is the only source "
        "of (ID3v2.3.0 §4.2)",
        shown, quote::quoted(*value));
  return CheckOutcome::pass();
}

}  // namespace

CheckOutcome header_magic(const ConformanceCtx& ctx) {
  return with_tag(ctx, [](Bytes tag) {
    if (opens_with(tag, "ID3")) return CheckOutcome::pass();
    return CheckOutcome::fail("ID3v2 tag does not begin with the \"ID3\" identifier (ID3v2.3.0 §3.1)");
  });
}

CheckOutcome version_2_3(const ConformanceCtx& ctx) {
  return with_tag(ctx, [](Bytes tag) {
    // Five bytes cover the indexes 3 and 4 read below; the identifier before them is
    // header_magic's matter.
    if (tag.size() < 5) return CheckOutcome::fail("truncated ID3v2 header: no version bytes (ID3v2.3.0 §3.1)");
    if (tag[3] == 3 && tag[4] == 0) return CheckOutcome::pass();
    return fail_with("ID3v2 version bytes = {} {}, expected 03 00 (ID3v2.3.0 §3.1)", hex_byte(tag[3]), hex_byte(tag[4]));
  });
}

CheckOutcome header_flags_zero(const ConformanceCtx& ctx) {
  return with_tag(ctx, [](Bytes tag) {
    if (tag.size() < 6) return CheckOutcome::fail("truncated ID3v2 header: no flags byte (ID3v2.3.0 §3.1)");
    // Any set bit fails, even flags that ID3v2.3 defines; walk() expects the first frame right at
    // byte 10 and knows no extended header.
    if (tag[5] == 0) return CheckOutcome::pass();
    return fail_with("ID3v2 header flags byte = {}, expected 0x00 (ID3v2.3.0 §3.1)", hex_byte(tag[5]));
  });
}

CheckOutcome size_synchsafe(const ConformanceCtx& ctx) {
  return with_tag(ctx, [](Bytes tag) {
    if (tag.size() < 10) return CheckOutcome::fail("truncated ID3v2 header: no size field (ID3v2.3.0 §3.1)");
    const auto size = id3_declared_size(tag);
    if (!size)
      return CheckOutcome::fail(
          "ID3v2 tag size byte has its high bit set (not a valid synchsafe integer) (ID3v2.3.0 §3.1)");
    // Padding counts as part of the declared size, so a 4096-byte slot has to declare 4086, stored
    // as 00 00 1F 76. Too small a size fails here as well as too large a one.
    if (*size + 10 == tag.size()) return CheckOutcome::pass();
    return fail_with("ID3v2 declared synchsafe tag size {} != frame-area length {} (ID3v2.3.0 §3.1)", *size,
                     tag.size() - 10);
  });
}

CheckOutcome frame_id_charset(const ConformanceCtx& ctx) {
  return with_complete_walk(ctx, [](const std::vector<Frame>& frames) {
    // Padding does not reach this loop, but an id with a zero in a later place does and fails,
    // since the walk looks for padding at the first byte of an id.
    for (const Frame& f : frames)
      if (!std::ranges::all_of(f.id, [](std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'); }))
        return fail_with("frame id {} is not 4 chars in A-Z 0-9 (ID3v2.3.0 §3.3)", quote::quoted(f.id));
    return CheckOutcome::pass();
  });
}

CheckOutcome frame_size_plain_be(const ConformanceCtx& ctx) {
  return with_tag(ctx, [](Bytes tag) {
    const auto area = frame_area(tag);
    if (!area) return CheckOutcome::not_applicable();
    // Only an overrun speaks about the size field. A body of 200 written synchsafe as 00 00 01 48
    // reads as 328 here, which overruns when fewer bytes are left.
    switch (walk(*area).end) {
      case WalkEnd::Complete: return CheckOutcome::pass();
      case WalkEnd::Overrun:
        return CheckOutcome::fail("a frame's plain-BE size field exceeds the bytes remaining in the tag (ID3v2.3.0 §3.3)");
      default: return CheckOutcome::not_applicable();
    }
  });
}

CheckOutcome frame_area_bounds(const ConformanceCtx& ctx) {
  return with_tag(ctx, [](Bytes tag) {
    const auto size = id3_declared_size(tag);
    if (!size) return CheckOutcome::not_applicable();
    // frame_area() gives the same empty answer for an unreadable size and a short slot, so the two
    // are told apart here by hand.
    if (tag.size() < *size + 10)
      return fail_with("ID3v2 declared tag size {} exceeds the {} frame-area bytes present (ID3v2.3.0 §3.3)", *size,
                       tag.size() - 10);
    switch (walk(tag.subspan(10, static_cast<std::size_t>(*size))).end) {
      case WalkEnd::Complete: return CheckOutcome::pass();
      case WalkEnd::CutHeader: return CheckOutcome::fail("the ID3v2 frame area ends inside a frame header (ID3v2.3.0 §3.3)");
      case WalkEnd::Overrun: return CheckOutcome::fail("a frame overruns the ID3v2 frame area (ID3v2.3.0 §3.3)");
      case WalkEnd::NonZeroPadding:
        return CheckOutcome::fail("non-zero bytes follow the last frame where only padding is allowed (ID3v2.3.0 §3.3)");
    }
    // The switch returns for each named end; this line gives the lambda a result for any other
    // value.
    return CheckOutcome::pass();
  });
}

CheckOutcome text_frame_encoding(const ConformanceCtx& ctx) {
  return with_complete_walk(ctx, [](const std::vector<Frame>& frames) {
    for (const Frame& f : frames) {
      // The walk hands out 4-byte ids, so the first byte can be read. TXXX frames are included.
      if (f.id[0] != 'T') continue;
      if (f.body.empty())
        return fail_with("text frame {} body is empty (no encoding byte) (ID3v2.3.0 §4.2)", quote::quoted(f.id));
      // 0x00 is ISO-8859-1 and 0x01 is UTF-16 with a byte order mark; codes 2 and 3 belong to
      // ID3v2.4.
      if (f.body[0] > 0x01)
        return fail_with("text frame {} encoding byte = {}, expected 0x00 or 0x01 (ID3v2.3.0 §4.2, our output)",
                         quote::quoted(f.id), hex_byte(f.body[0]));
    }
    return CheckOutcome::pass();
  });
}

CheckOutcome txxx_layout(const ConformanceCtx& ctx) {
  return with_complete_walk(ctx, [](const std::vector<Frame>& frames) {
    bool any = false;
    for (const Frame& f : frames) {
      if (!id_is(f.id, "TXXX")) continue;
      any = true;
      const Bytes b = f.body;
      if (b.empty()) return CheckOutcome::fail("TXXX frame body is empty (no encoding byte) (ID3v2.3.0 §4.2.2)");
      const std::uint8_t enc = b[0];
      // Codes 2 and 3 get through because this check is about layout; text_frame_encoding is the
      // one that rejects them.
      if (enc >= 0x04)
        return fail_with("TXXX encoding byte {} is not a known ID3v2 text encoding (ID3v2.3.0 §4.2.2)", hex_byte(enc));
      bool terminated = false;
      if (enc == 0x00 || enc == 0x03) {
        terminated = std::ranges::find(b.subspan(1), std::uint8_t{0}) != b.subspan(1).end();
      } else {
        // UTF-16 ends in a zero pair on a two-byte boundary counted from byte 1. In 01 FF FE 41 00
        // 00 00 the pairs are FF FE, 41 00 and 00 00, so it is found at i = 5; the zeros at 4 and
        // 5 belong to different units and do not count.
        for (std::size_t i = 1; i + 1 < b.size() && !terminated; i += 2) terminated = b[i] == 0 && b[i + 1] == 0;
      }
      if (!terminated)
        return CheckOutcome::fail(
            "TXXX frame has no description terminator (layout is encoding + description + terminator + value) "
            "(ID3v2.3.0 §4.2.2)");
    }
    return any ? CheckOutcome::pass() : CheckOutcome::not_applicable();
  });
}

CheckOutcome map_title_tit2(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[0]); }
CheckOutcome map_artist_tpe1(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[1]); }
CheckOutcome map_album_talb(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[2]); }
CheckOutcome map_album_artist_tpe2(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[3]); }
CheckOutcome map_genre_tcon(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[4]); }
CheckOutcome map_publisher_tpub(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[5]); }
CheckOutcome map_copyright_tcop(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[6]); }
CheckOutcome map_track_trck(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[7]); }
CheckOutcome map_year_tyer(const ConformanceCtx& ctx) { return mapping(ctx, kMappings[8]); }

// Puts all nine frames in one tag, which shows frames that displace each other. The texts differ,
// so two swapped fields show as well. The slot decides just whether the check applies; its bytes
// are not read.
CheckOutcome round_trip_all_tags(const ConformanceCtx& ctx) {
  if (!ctx.id3) return CheckOutcome::not_applicable();
  constexpr std::array<std::string_view, 9> kTexts{"T-title",   "T-artist",    "T-album",     "T-albumartist", "T-genre",
                                                   "T-publisher", "T-copyright", "7",           "1999"};
  constexpr std::array<std::string_view, 9> kNames{"title/TIT2",     "artist/TPE1",    "album/TALB",
                                                   "album_artist/TPE2", "genre/TCON",  "publisher/TPUB",
                                                   "copyright/TCOP", "track/TRCK",     "year/TYER"};
  Id3v2Builder builder;
  for (std::size_t i = 0; i < kMappings.size(); ++i) builder.add_text(frame_id(kMappings[i].frame), kTexts[i]);
  const std::vector<std::uint8_t> rendered = builder.render();
  const auto back = parse_id3v2(rendered);
  if (!back) return CheckOutcome::fail("all-tags round-trip failed to parse (ID3v2.3.0)");
  for (std::size_t i = 0; i < kMappings.size(); ++i)
    if (kMappings[i].field(*back) != std::optional<std::string>(kTexts[i]))
      return fail_with("all-tags round-trip dropped the {} field (ID3v2.3.0 §4.2)", kNames[i]);
  return CheckOutcome::pass();
}

}  // namespace sacd_core::conformance::checks::id3
