/*
 * Judges a DSDIFF file against the format's rules and the narrower SACD ones, working from what a
 * scanner has already parsed into ctx.dff and not from the file's bytes. Each check goes through a
 * with_ helper, which answers not applicable when the part it needs is absent, and then runs a
 * lambda that returns at the first defect it meets. The checks share no changing state and can run
 * in any order. Order rules compare indexes into the scanner's chunk lists, so those lists must
 * keep file order.
 */
#include "sacd_core/conformance/dff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conformance/check_common.hpp"
#include "sacd_core/conformance/quote.hpp"

namespace sacd_core::conformance::checks::dff {

namespace {

using audio::container::dff_read::ChunkEntry;
using audio::container::dff_read::DffFile;
using audio::container::dff_read::Id;
using audio::container::dff_read::PropInfo;
using audio::container::dff_read::SoundInfo;

// Reads exactly four characters of `four`, so a shorter code must be written with its trailing
// spaces, as in "FS  ".
bool is(const Id& id, std::string_view four) { return std::memcmp(id.data(), four.data(), 4) == 0; }
// Also serves for CMPR's compressionType, which uses the same two codes as the sound chunks.
bool is_sound(const Id& id) { return is(id, "DSD ") || is(id, "DST "); }
std::string shown(const Id& id) { return quote::quoted(std::span<const std::uint8_t>(id)); }

// Four bytes in 0x20..0x7E where nothing but spaces follows a space.
bool printable_id(const Id& id) {
  // Holds whether the byte before was a space. "FS  " passes, as both spaces end the code; "F S "
  // fails at the S. Four spaces pass as well.
  bool space = false;
  for (std::uint8_t b : id) {
    if (b < 0x20 || b > 0x7E) return false;
    if (space && b != ' ') return false;
    space = b == ' ';
  }
  return true;
}

template <class Pred>
std::size_t count_if(std::span<const ChunkEntry> chunks, Pred&& pred) {
  return static_cast<std::size_t>(std::ranges::count_if(chunks, [&](const ChunkEntry& c) { return pred(c.id); }));
}
std::size_t count_id(std::span<const ChunkEntry> chunks, std::string_view four) {
  return count_if(chunks, [&](const Id& id) { return is(id, four); });
}
// The place of the first chunk matching, or nothing.
template <class Pred>
std::optional<std::size_t> first_of(std::span<const ChunkEntry> chunks, Pred&& pred) {
  for (std::size_t i = 0; i < chunks.size(); ++i)
    if (pred(chunks[i].id)) return i;
  return std::nullopt;
}
// Gives an index and not the entry, so that callers can compare the places of two chunks as well
// as look one up.
std::optional<std::size_t> first_id(std::span<const ChunkEntry> chunks, std::string_view four) {
  return first_of(chunks, [&](const Id& id) { return is(id, four); });
}

// Runs `rule` on the file; an empty slot is not applicable.
template <class Rule>
CheckOutcome with_file(const ConformanceCtx& ctx, Rule&& rule) {
  if (!ctx.dff) return CheckOutcome::not_applicable();
  return rule(*ctx.dff);
}
// Runs `rule` on the PROP chunk the scanner read; not applicable without one.
template <class Rule>
CheckOutcome with_prop(const ConformanceCtx& ctx, Rule&& rule) {
  return with_file(ctx, [&](const DffFile& f) {
    if (!f.prop) return CheckOutcome::not_applicable();
    return rule(f, *f.prop);
  });
}

// The checks of what PROP must hold: as `with_prop`, except that a PROP the
// scanner listed but could not read (its body too large) fails with `missing`
// and its ckDataSize - the property chunk the file needs cannot be found in it.
template <class Rule>
CheckOutcome with_needed_prop(const ConformanceCtx& ctx, std::string_view missing, Rule&& rule) {
  return with_file(ctx, [&](const DffFile& f) {
    if (f.prop) return rule(f, *f.prop);
    const auto at = first_id(f.chunks, "PROP");
    if (!at) return CheckOutcome::not_applicable();
    // The text arrives as a parameter and cannot be checked at compile time, hence fmt::runtime.
    // `missing` must be a valid format string with a place for one value, the declared size.
    return CheckOutcome::fail(fmt::format(fmt::runtime(missing), f.chunks[*at].size));
  });
}
// Runs `rule` on a DST sound chunk; not applicable otherwise.
template <class Rule>
CheckOutcome with_dst_sound(const ConformanceCtx& ctx, Rule&& rule) {
  return with_file(ctx, [&](const DffFile& f) {
    if (!f.sound || !is(f.sound->id, "DST ")) return CheckOutcome::not_applicable();
    return rule(f, *f.sound);
  });
}

// End of a chunk: its offset, the 12-byte header and the body, held at the largest 64-bit value
// where the sum would wrap. Offset 100 and size 50 give 162. A huge declared size gives the
// maximum, which still compares as past the end of the file, where a wrapped sum could look small
// and pass.
std::uint64_t saturating_end(const ChunkEntry& c) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (c.offset > kMax - 12) return kMax;
  const std::uint64_t head_end = c.offset + 12;
  return c.size > kMax - head_end ? kMax : head_end + c.size;
}

// What the three COMT checks do without a readable COMT: pass when the file
// has none, not applicable when it has one too large to read; nothing when
// a COMT was read.
std::optional<CheckOutcome> without_comt(const DffFile& f) {
  if (f.comt) return std::nullopt;
  if (count_id(f.all_chunks, "COMT") > 0) return CheckOutcome::not_applicable();
  return CheckOutcome::pass();
}

bool predefined_channel(const Id& id) {
  for (std::string_view known : {"SLFT", "SRGT", "MLFT", "MRGT", "LS  ", "RS  ", "C   ", "LFE "})
    if (is(id, known)) return true;
  // Besides the fixed names, C followed by three digits is accepted, C000 to C999. "C   " has to
  // stand in the table above because its spaces are not digits.
  return id[0] == 'C' && std::all_of(id.begin() + 1, id.end(), [](std::uint8_t b) { return b >= '0' && b <= '9'; });
}

std::string id_list(std::span<const Id> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += shown(ids[i]);
  }
  return out + "]";
}

// Copies four characters without looking at the length, so `four` must hold at least that many.
Id id_of(std::string_view four) {
  Id id{};
  std::memcpy(id.data(), four.data(), 4);
  return id;
}

}  // namespace

// Byte order is inferred from the layout, since no field declares it. A size of 4 stored
// little-endian in the 8-byte field reads big-endian as 4 * 2^56, which overshoots its container
// and breaks the tiling.
CheckOutcome chunk_byte_order_be(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (f.walk_complete && f.layout_exact) return CheckOutcome::pass();
    return CheckOutcome::fail(
        "chunk sizes do not tile their containers when read big-endian - the multi-byte fields are not big-endian "
        "(DSDIFF §2.2, p.8)");
  });
}

CheckOutcome chunk_header_shape(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (!f.walk_complete)
      return CheckOutcome::fail(
          "a chunk's 12-byte header + declared ckData ran past end-of-file - ckDataSize must exclude the 12-byte "
          "header (DSDIFF §2.3, p.9)");
    // A completed walk is still followed by a test of each entry's own claim. In a 1000-byte file,
    // offset 900 with size 88 ends at 1000 and passes, while size 100 ends at 1012 and fails.
    for (const ChunkEntry& c : f.chunks) {
      const std::uint64_t end = saturating_end(c);
      if (end > f.file_len)
        return fail_with("chunk {} at offset {} claims a body ending at {} past the {}-byte file (DSDIFF §2.3, p.9)",
                         shown(c.id), c.offset, end, f.file_len);
    }
    return CheckOutcome::pass();
  });
}

CheckOutcome chunk_id_charset(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    // The outer ID is kept in its own slot and tested first. When it is absent the chunks are
    // still judged.
    if (f.frm8_id && !printable_id(*f.frm8_id))
      return fail_with(
          "FRM8 ckID {} is not 4 printable ASCII chars with only trailing spaces (DSDIFF §2.2:280-282)",
          shown(*f.frm8_id));
    for (const ChunkEntry& c : f.all_chunks)
      if (!printable_id(c.id))
        return fail_with(
            "chunk ckID {} is not 4 printable ASCII chars with only trailing spaces (DSDIFF §2.2:280-282)",
            shown(c.id));
    return CheckOutcome::pass();
  });
}

CheckOutcome chunk_even_pad(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    // After a walk that broke off, the chunk list is no sound basis for judging pads;
    // chunk_header_shape reports the break itself.
    if (!f.walk_complete) return CheckOutcome::not_applicable();
    for (const ChunkEntry& c : f.all_chunks)
      if (!c.pad_ok)
        return fail_with("chunk {} has an odd ckDataSize {} but its pad byte is not 0x00 (DSDIFF §2.3, p.9)",
                         shown(c.id), c.size);
    return CheckOutcome::pass();
  });
}

CheckOutcome frm8_ckid(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (!f.frm8_id) return CheckOutcome::not_applicable();
    if (is(*f.frm8_id, "FRM8")) return CheckOutcome::pass();
    return fail_with("outer ckID is {}, expected \"FRM8\" (DSDIFF §3, p.12)", shown(*f.frm8_id));
  });
}

CheckOutcome frm8_formtype_dsd(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (!f.form_type) return CheckOutcome::not_applicable();
    if (is(*f.form_type, "DSD ")) return CheckOutcome::pass();
    return fail_with("FRM8 formType is {}, expected \"DSD \" (DSDIFF §3, p.12)", shown(*f.form_type));
  });
}

// The declared size leaves out FRM8's own 12-byte header: a file of 1012 bytes must declare 1000.
// Files shorter than 12 bytes are not applicable, which also keeps the unsigned subtraction below
// from wrapping.
CheckOutcome frm8_ckdatasize(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (!f.frm8_size || f.file_len < 12) return CheckOutcome::not_applicable();
    const std::uint64_t e = f.file_len - 12;
    if (*f.frm8_size != e)
      return fail_with("FRM8 ckDataSize = {}, expected file length - 12 = {} (DSDIFF §3, p.12)", *f.frm8_size, e);
    // Reached only when the size matches the file length, so it catches a file of odd length: 1013
    // bytes with a declared 1001 agree with each other and still fail here.
    if (*f.frm8_size % 2 == 1)
      return fail_with("FRM8 ckDataSize = {} is odd; it must be even (DSDIFF §3, p.12)", *f.frm8_size);
    return CheckOutcome::pass();
  });
}

// Reports one defect at a time, in the order FVER, PROP, sound. DSD and DST chunks are counted
// together, so one of each makes two and fails.
CheckOutcome frm8_required_children(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (count_id(f.chunks, "FVER") == 0) return CheckOutcome::fail("FRM8 is missing the required FVER chunk (DSDIFF §3, p.12)");
    if (count_id(f.chunks, "PROP") == 0) return CheckOutcome::fail("FRM8 is missing the required PROP chunk (DSDIFF §3, p.12)");
    const std::size_t sounds = count_if(f.chunks, is_sound);
    if (sounds != 1) return fail_with("FRM8 has {} DSD/DST sound chunks, expected exactly one (DSDIFF §3, p.12)", sounds);
    return CheckOutcome::pass();
  });
}

// FVER's place is judged even when the other chunks are missing. PROP is weighed against the sound
// chunk only if both exist; their absence is reported by frm8_required_children.
CheckOutcome frm8_order_fver_first(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (f.chunks.empty()) return CheckOutcome::not_applicable();
    if (!is(f.chunks.front().id, "FVER"))
      return fail_with("first FRM8 local chunk is {}, expected FVER (DSDIFF §3, p.12)", shown(f.chunks.front().id));
    const auto prop = first_id(f.chunks, "PROP");
    const auto sound = first_of(f.chunks, is_sound);
    if (!prop || !sound) return CheckOutcome::not_applicable();
    if (*prop < *sound) return CheckOutcome::pass();
    return CheckOutcome::fail("PROP does not precede the sound chunk (DSDIFF §3, p.12)");
  });
}

CheckOutcome fver_ckid_size(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (f.fver) {
      if (f.fver->size == 4) return CheckOutcome::pass();
      return fail_with("FVER ckDataSize = {}, expected 4 (DSDIFF §3.1, p.13)", f.fver->size);
    }
    // The scanner can list an FVER without filling f.fver. Its header still gives a size to
    // report, so this ends in a failure and not in not applicable.
    const auto at = first_id(f.all_chunks, "FVER");
    if (!at) return CheckOutcome::not_applicable();
    return fail_with(
        "FVER ckDataSize = {}, expected 4 (DSDIFF §3.1, p.13) - the chunk was too large to read, but its own "
        "declaration is the defect",
        f.all_chunks[*at].size);
  });
}

// Looks at bytes 0, 2 and 3 of the version. Byte 1 is left free, so 1, 5, 0, 0 passes, while 1, 5,
// 1, 0 fails on a reserved byte.
CheckOutcome fver_version(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (!f.fver) return CheckOutcome::not_applicable();
    const Id& v = f.fver->version;
    if (v[0] != 1) return fail_with("FVER version main byte = {}, expected 1 (DSDIFF §3.1, p.13)", v[0]);
    if (v[2] != 0 || v[3] != 0)
      return fail_with("FVER version reserved low bytes = {:#04x} {:#04x}, expected 0 0 (DSDIFF §3.1, p.13)", v[2], v[3]);
    return CheckOutcome::pass();
  });
}

CheckOutcome prop_ckid_type(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (is(p.prop_type, "SND ")) return CheckOutcome::pass();
    return fail_with("PROP propType is {}, expected \"SND \" (DSDIFF §3.2, p.14)", shown(p.prop_type));
  });
}

// Zero or several PROP chunks fail before any order is considered. Of several sound chunks only
// the first is compared, as their number is the concern of sound_once_after_prop.
CheckOutcome prop_once_before_sound(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    const std::size_t props = count_id(f.chunks, "PROP");
    if (props != 1) return fail_with("PROP occurs {} times, expected exactly once (DSDIFF §3.2, p.14)", props);
    const auto sound = first_of(f.chunks, is_sound);
    if (!sound) return CheckOutcome::not_applicable();
    // The count of one above guarantees that first_id finds a PROP, so its result is dereferenced
    // without a test.
    if (*first_id(f.chunks, "PROP") < *sound) return CheckOutcome::pass();
    return CheckOutcome::fail("PROP does not precede the sound chunk (DSDIFF §3.2, p.14)");
  });
}

// Presence is counted in the list of sub-chunks and the size is taken from the parsed FS. An FS
// that is listed once but was not parsed therefore gives not applicable and not a claim that it is
// missing.
CheckOutcome fs_ckid_size(const ConformanceCtx& ctx) {
  constexpr std::string_view missing =
      "FS is not present exactly once in PROP: the PROP chunk (ckDataSize {}) is too large to read (DSDIFF §3.2.1, p.15)";
  return with_needed_prop(ctx, missing, [](const DffFile&, const PropInfo& p) {
    if (count_id(p.subchunks, "FS  ") != 1)
      return CheckOutcome::fail("FS is not present exactly once in PROP (DSDIFF §3.2.1, p.15)");
    if (!p.fs) return CheckOutcome::not_applicable();
    if (p.fs->size == 4) return CheckOutcome::pass();
    return fail_with("FS ckDataSize = {}, expected 4 (DSDIFF §3.2.1, p.15)", p.fs->size);
  });
}

CheckOutcome fs_value_sacd(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.fs) return CheckOutcome::not_applicable();
    // 2822400 Hz is 64 times 44100, the DSD rate of SACD. Higher DSD rates fail here although
    // fs_ckid_size accepts the chunk.
    if (p.fs->rate == 2822400) return CheckOutcome::pass();
    return fail_with("FS sampleRate = {}, expected 2822400 for a SACD DSD/DST file (DSDIFF §4.3, p.33)", p.fs->rate);
  });
}

CheckOutcome chnl_ckid_shape(const ConformanceCtx& ctx) {
  constexpr std::string_view missing =
      "CHNL is not present exactly once in PROP: the PROP chunk (ckDataSize {}) is too large to read (DSDIFF §3.2.2, p.15)";
  return with_needed_prop(ctx, missing, [](const DffFile&, const PropInfo& p) {
    if (count_id(p.subchunks, "CHNL") != 1)
      return CheckOutcome::fail("CHNL is not present exactly once in PROP (DSDIFF §3.2.2, p.15)");
    if (!p.chnl) return CheckOutcome::not_applicable();
    // Two bytes hold the channel count and each channel ID takes four: 2 channels need 10 bytes, 6
    // need 26.
    const std::uint64_t e = 2 + 4 * std::uint64_t{p.chnl->num_channels};
    if (p.chnl->size == e) return CheckOutcome::pass();
    return fail_with("CHNL ckDataSize = {}, expected 2 + 4*{} = {} (DSDIFF §3.2.2, p.15)", p.chnl->size,
                     p.chnl->num_channels, e);
  });
}

CheckOutcome chnl_numchannels_positive(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.chnl) return CheckOutcome::not_applicable();
    if (p.chnl->num_channels == 0) return CheckOutcome::fail("CHNL numChannels = 0 (DSDIFF §3.2.2, p.15)");
    return CheckOutcome::pass();
  });
}

// Judges names only. Duplicates pass, and an empty list passes too, since a count of zero is
// reported by chnl_numchannels_positive.
CheckOutcome chnl_predefined_ids(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.chnl) return CheckOutcome::not_applicable();
    for (const Id& id : p.chnl->ids)
      if (!predefined_channel(id))
        return fail_with("CHNL channel id {} is not a predefined DSDIFF channel id (DSDIFF §3.2.2, p.15)", shown(id));
    return CheckOutcome::pass();
  });
}

// Fixed orders exist here for 2, 5 and 6 channels; other counts are not applicable. LFE sits
// between C and LS, so the 6-channel order is not the 5-channel one with a channel added at the
// end.
CheckOutcome chnl_order(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.chnl) return CheckOutcome::not_applicable();
    const std::uint16_t n = p.chnl->num_channels;
    std::vector<Id> expected;
    if (n == 2) {
      expected = {id_of("SLFT"), id_of("SRGT")};
    } else if (n == 5) {
      expected = {id_of("MLFT"), id_of("MRGT"), id_of("C   "), id_of("LS  "), id_of("RS  ")};
    } else if (n == 6) {
      expected = {id_of("MLFT"), id_of("MRGT"), id_of("C   "), id_of("LFE "), id_of("LS  "), id_of("RS  ")};
    } else {
      return CheckOutcome::not_applicable();
    }
    const std::vector<Id>& ids = p.chnl->ids;
    // A list whose length disagrees with the declared count fails here, before the contents are
    // compared.
    if (ids.size() != n)
      return fail_with("CHNL has {} channel ids, expected {} for {} channels (DSDIFF §3.2.2, p.16)", ids.size(), n, n);
    // Copies are sorted so that `ids` keeps the file's order for the comparison and the message
    // below.
    std::vector<Id> got_sorted = ids, want_sorted = expected;
    std::ranges::sort(got_sorted);
    std::ranges::sort(want_sorted);
    // Only a permutation of the expected names is an order fault. SRGT, SLFT goes on and fails,
    // while C000, C001 holds other names and is not applicable.
    if (got_sorted != want_sorted) return CheckOutcome::not_applicable();
    if (ids == expected) return CheckOutcome::pass();
    return fail_with("CHNL channel order is wrong for {} channels: found {} (DSDIFF §3.2.2, p.16)", n, id_list(ids));
  });
}

CheckOutcome cmpr_ckid_shape(const ConformanceCtx& ctx) {
  constexpr std::string_view missing =
      "CMPR is not present exactly once in PROP: the PROP chunk (ckDataSize {}) is too large to read (DSDIFF §3.2.3, p.16)";
  return with_needed_prop(ctx, missing, [](const DffFile&, const PropInfo& p) {
    if (count_id(p.subchunks, "CMPR") != 1)
      return CheckOutcome::fail("CMPR is not present exactly once in PROP (DSDIFF §3.2.3, p.16)");
    if (!p.cmpr) return CheckOutcome::not_applicable();
    // Four bytes of compression type and one count byte come before the name, so a name count of
    // 14 needs 19.
    const std::uint64_t e = 5 + std::uint64_t{p.cmpr->name_count};
    if (p.cmpr->size == e) return CheckOutcome::pass();
    return fail_with("CMPR ckDataSize = {}, expected 5 + count({}) = {} (DSDIFF §3.2.3, p.16)", p.cmpr->size,
                     p.cmpr->name_count, e);
  });
}

CheckOutcome cmpr_type_values(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.cmpr) return CheckOutcome::not_applicable();
    if (is_sound(p.cmpr->compression_type)) return CheckOutcome::pass();
    return fail_with("CMPR compressionType {} is not \"DSD \" or \"DST \" (DSDIFF §3.2.3, p.16)",
                     shown(p.cmpr->compression_type));
  });
}

// CMPR and the sound chunk use the same four-character codes, so the two IDs are compared
// directly. Whether the code is a known one is left to cmpr_type_values.
CheckOutcome cmpr_matches_sound_chunk(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile& f, const PropInfo& p) {
    if (!p.cmpr || !f.sound) return CheckOutcome::not_applicable();
    if (p.cmpr->compression_type == f.sound->id) return CheckOutcome::pass();
    return fail_with("CMPR compressionType {} does not match sound chunk id {} (DSDIFF §3.3/§3.4, p.18/19)",
                     shown(p.cmpr->compression_type), shown(f.sound->id));
  });
}

// ABSS is optional, so a PROP without it passes. The size and the clock fields are tested before
// FS is needed, so a bad hour fails even where no sample rate was read.
CheckOutcome abss_shape_ranges(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.abss) return CheckOutcome::pass();
    const auto& a = *p.abss;
    if (a.size != 8) return fail_with("ABSS ckDataSize = {}, expected 8 (DSDIFF §3.2.4, p.17)", a.size);
    if (a.hours > 23) return fail_with("ABSS hours = {} > 23 (DSDIFF §3.2.4, p.17)", a.hours);
    if (a.minutes > 59) return fail_with("ABSS minutes = {} > 59 (DSDIFF §3.2.4, p.17)", a.minutes);
    if (a.seconds > 59) return fail_with("ABSS seconds = {} > 59 (DSDIFF §3.2.4, p.17)", a.seconds);
    if (!p.fs) return CheckOutcome::not_applicable();
    // The sample offset counts within one second and must stay below the rate: at 2822400 the
    // highest valid value is 2822399.
    if (a.samples < p.fs->rate) return CheckOutcome::pass();
    return fail_with("ABSS samples = {} not < sampleRate {} (DSDIFF §3.2.4, p.17)", a.samples, p.fs->rate);
  });
}

// LSCO is optional: its absence passes here and in lsco_values. The size is judged apart from the
// value, so one chunk can fail both checks.
CheckOutcome lsco_shape(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.lsco || p.lsco->size == 2) return CheckOutcome::pass();
    return fail_with("LSCO ckDataSize = {}, expected 2 (DSDIFF §3.2.5, p.17)", p.lsco->size);
  });
}

CheckOutcome lsco_values(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.lsco) return CheckOutcome::pass();
    const std::uint16_t c = p.lsco->config;
    // The accepted values have a gap: 1 and 2 fail, as does everything from 5 up.
    if (c == 0 || c == 3 || c == 4) return CheckOutcome::pass();
    return fail_with("LSCO lsConfig = {} is not 0/3/4 (reserved or undefined) (DSDIFF §3.2.5, p.17)", c);
  });
}

// CMPR decides whether the check applies, and the sound chunk is then held to it. Selecting on the
// sound chunk's ID instead would hide the very mismatch tested first.
CheckOutcome dsd_ckid_multiple(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (!f.prop || !f.prop->cmpr || !is(f.prop->cmpr->compression_type, "DSD ") || !f.sound)
      return CheckOutcome::not_applicable();
    if (!is(f.sound->id, "DSD "))
      return fail_with("CMPR is \"DSD \" but the sound chunk id is {} (DSDIFF §3.3, p.18)", shown(f.sound->id));
    // A count of zero stops here, as the remainder below would divide by zero.
    if (!f.prop->chnl || f.prop->chnl->num_channels == 0) return CheckOutcome::not_applicable();
    const std::uint16_t n = f.prop->chnl->num_channels;
    // Each channel must get the same number of bytes. With 6 channels a payload of 12 passes and
    // one of 10 leaves 4 over and fails.
    if (f.sound->size % n == 0) return CheckOutcome::pass();
    return fail_with("DSD payload length {} is not a whole multiple of numChannels {} (DSDIFF §3.3, p.18)",
                     f.sound->size, n);
  });
}

// Selects on CMPR and not through with_dst_sound, which would answer not applicable for a sound
// chunk with the wrong ID, the case this check is there to report.
CheckOutcome dst_ckid(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (!f.prop || !f.prop->cmpr || !is(f.prop->cmpr->compression_type, "DST ") || !f.sound)
      return CheckOutcome::not_applicable();
    if (is(f.sound->id, "DST ")) return CheckOutcome::pass();
    return fail_with("CMPR is \"DST \" but the sound chunk id is {} (DSDIFF §3.4, p.19)", shown(f.sound->id));
  });
}

// The counterpart of prop_once_before_sound: here the sound chunk must be unique and a missing
// PROP is not applicable.
CheckOutcome sound_once_after_prop(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    const std::size_t sounds = count_if(f.chunks, is_sound);
    if (sounds != 1) return fail_with("found {} DSD/DST sound chunks, expected exactly one (DSDIFF §3.3, p.18)", sounds);
    const auto prop = first_id(f.chunks, "PROP");
    if (!prop) return CheckOutcome::not_applicable();
    // The count of one above guarantees that a sound chunk is found, so the result can be
    // dereferenced.
    if (*first_of(f.chunks, is_sound) > *prop) return CheckOutcome::pass();
    return CheckOutcome::fail("the sound chunk does not follow PROP (DSDIFF §3.3, p.18)");
  });
}

// The tests run from place to content: FRTE must exist, come first and be unique before its fields
// are read. An FRTE that is listed but was not parsed ends as not applicable.
CheckOutcome frte_shape(const ConformanceCtx& ctx) {
  return with_dst_sound(ctx, [](const DffFile&, const SoundInfo& s) {
    if (s.subchunks.empty()) return CheckOutcome::fail("DST body has no FRTE chunk (DSDIFF §3.4.1, p.21)");
    if (!is(s.subchunks.front().id, "FRTE"))
      return fail_with("first DST sub-chunk is {}, expected FRTE (DSDIFF §3.4.1, p.21)", shown(s.subchunks.front().id));
    if (count_id(s.subchunks, "FRTE") > 1)
      return CheckOutcome::fail("FRTE occurs more than once in the DST body (DSDIFF §3.4.1, p.21)");
    if (!s.frte) return CheckOutcome::not_applicable();
    if (s.frte->size != 6) return fail_with("FRTE ckDataSize = {}, expected 6 (DSDIFF §3.4.1, p.20)", s.frte->size);
    // numFrames counts the DSTF frames; a body that does not tile is judged
    // by the chunk checks, its frame list may be cut short.
    const std::size_t frames = count_id(s.subchunks, "DSTF");
    // With an exact body, a numFrames of 4 over 3 DSTF chunks fails; with an inexact one the count
    // is not compared and the check can still pass.
    if (s.exact && s.frte->num_frames != frames)
      return fail_with("FRTE numFrames = {}, but the DST sound chunk holds {} DSTF frame(s) (DSDIFF §3.4.1, p.20)",
                       s.frte->num_frames, frames);
    return CheckOutcome::pass();
  });
}

CheckOutcome frte_framerate_75(const ConformanceCtx& ctx) {
  return with_dst_sound(ctx, [](const DffFile&, const SoundInfo& s) {
    if (!s.frte) return CheckOutcome::not_applicable();
    if (s.frte->frame_rate == 75) return CheckOutcome::pass();
    return fail_with("FRTE frameRate = {}, expected 75 (DSDIFF §3.4.1, p.21)", s.frte->frame_rate);
  });
}

CheckOutcome dstf_ckid_pad(const ConformanceCtx& ctx) {
  return with_dst_sound(ctx, [](const DffFile&, const SoundInfo& s) {
    // Tells a body without frames, which fails, from one whose frames all have good pads.
    bool any = false;
    for (const ChunkEntry& c : s.subchunks) {
      if (!is(c.id, "DSTF")) continue;
      any = true;
      if (!c.pad_ok)
        return fail_with("DSTF frame with odd ckDataSize {} has a non-0x00 pad byte (DSDIFF §3.4.2, p.21)", c.size);
    }
    if (any) return CheckOutcome::pass();
    return CheckOutcome::fail(
        "a DST sound chunk carries no DSTF frame - the coded audio is empty. DSTF holds the DST audio itself; our "
        "writer and every factory DST disc emit one frame per 1/75 s, so a DST body without frames is not a usable "
        "file");
  });
}

// DSTC chunks are optional as a whole: none at all passes, but once one is present each DSTF must
// be followed by its own.
CheckOutcome dst_crc_interleave(const ConformanceCtx& ctx) {
  return with_dst_sound(ctx, [](const DffFile&, const SoundInfo& s) {
    const std::size_t c = count_id(s.subchunks, "DSTC");
    if (c == 0) return CheckOutcome::pass();
    const std::size_t frames = count_id(s.subchunks, "DSTF");
    if (c != frames) return fail_with("DSTC count {} != DSTF count {} (DSDIFF §3.4, p.19)", c, frames);
    // Counts DSTF and DSTC chunks only, so FRTE and others do not shift the pattern. Even places
    // must be DSTF and odd ones DSTC: F C F C passes, while F F C C has equal counts and fails at
    // place 1.
    std::size_t place = 0;
    for (const ChunkEntry& e : s.subchunks) {
      const bool f = is(e.id, "DSTF");
      if (!f && !is(e.id, "DSTC")) continue;
      if (f != (place % 2 == 0)) return CheckOutcome::fail("DST frames do not interleave DSTF,DSTC (DSDIFF §3.4, p.19)");
      ++place;
    }
    return CheckOutcome::pass();
  });
}

CheckOutcome comt_shape(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (auto o = without_comt(f)) return *o;
    const auto& c = *f.comt;
    if (c.size < 2) return fail_with("COMT ckDataSize = {} < 2 (no room for numComments) (DSDIFF §3.6, p.23)", c.size);
    // One comment needs its 14-byte header after the 2-byte count, 16 in all. This is a lower
    // bound for any number of comments; the exact size is tested for a single one in
    // comt_count_excludes_pad.
    if (c.num_comments >= 1 && c.size < 16)
      return fail_with("COMT declares {} comments but ckDataSize = {} < 2 + 14 (DSDIFF §3.6, p.23)", c.num_comments,
                       c.size);
    return CheckOutcome::pass();
  });
}

CheckOutcome comt_count_excludes_pad(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (auto o = without_comt(f)) return *o;
    const auto& c = *f.comt;
    if (c.num_comments != 1) return CheckOutcome::not_applicable();
    // The comment's count leaves out the pad byte, while ckDataSize includes it. A count of 5
    // needs 16 + 5 + 1 = 22, a count of 4 needs 20.
    const std::uint64_t e = 16 + std::uint64_t{c.count} + c.count % 2;
    if (c.size == e) return CheckOutcome::pass();
    return fail_with(
        "COMT ckDataSize = {} but a single comment of count {} needs {} (2 + 14 + count + even-pad) (DSDIFF §3.6, "
        "p.24)",
        c.size, c.count, e);
  });
}

// Judged for a single comment only, like the size in comt_count_excludes_pad. cmtRef is held to 0
// for type 0 alone; with types 1 to 3 its value is not looked at.
CheckOutcome comt_cmttype_cmtref(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    if (auto o = without_comt(f)) return *o;
    const auto& c = *f.comt;
    if (c.num_comments != 1) return CheckOutcome::not_applicable();
    if (c.cmt_type > 3) return fail_with("COMT cmtType = {} is reserved (must be 0..=3) (DSDIFF §3.6, p.24)", c.cmt_type);
    if (c.cmt_type == 0 && c.cmt_ref != 0)
      return fail_with("COMT General Comment (cmtType 0) has cmtRef = {}, expected 0 (DSDIFF §3.6, p.24)", c.cmt_ref);
    return CheckOutcome::pass();
  });
}

CheckOutcome manf_shape(const ConformanceCtx& ctx) {
  return with_file(ctx, [](const DffFile& f) {
    // MANF is optional, so its absence passes. One that is listed but was not parsed cannot be
    // judged and is not applicable.
    if (!f.manf) return count_id(f.all_chunks, "MANF") > 0 ? CheckOutcome::not_applicable() : CheckOutcome::pass();
    if (f.manf->size < 4) return fail_with("MANF ckDataSize = {} < 4 (no room for the manID) (DSDIFF §3.8, p.31)", f.manf->size);
    if (!f.sound) return CheckOutcome::not_applicable();
    // Order is taken from file offsets here and not from list indexes, since both parsed chunks
    // carry their own.
    if (f.manf->offset <= f.sound->offset)
      return CheckOutcome::fail("MANF does not occur after the sound chunk (DSDIFF §3.8, p.31)");
    return CheckOutcome::pass();
  });
}

// Applies to 5 and 6 channels only, so a stereo file may be plain DSD. It judges the code CMPR
// declares; cmpr_matches_sound_chunk ties that code to the sound chunk itself.
CheckOutcome sacd_dst_mandatory_mch(const ConformanceCtx& ctx) {
  return with_prop(ctx, [](const DffFile&, const PropInfo& p) {
    if (!p.chnl || (p.chnl->num_channels != 5 && p.chnl->num_channels != 6) || !p.cmpr)
      return CheckOutcome::not_applicable();
    if (is(p.cmpr->compression_type, "DST ")) return CheckOutcome::pass();
    return fail_with(
        "a SACD {}-channel area must use DST compression, found CMPR {} (Recommended usage of DSDIFF version 1.5, §2.3, "
        "p.13)",
        p.chnl->num_channels, shown(p.cmpr->compression_type));
  });
}

}  // namespace sacd_core::conformance::checks::dff
