/*
 * Reads the chunk structure of DSDIFF files in two separate ways. DffFile::open scans leniently:
 * Walk moves through the chunks by way of DffScan, records them with their file offsets, and on
 * trouble stops and keeps what it has, with flags telling whether it finished and whether the
 * layout was exact. dff_probe is strict: Probing reads through a Cursor, turns malformed input
 * into a DffError, and ends at the first sound chunk, so FVER and PROP must come before it.
 * read_id3 opens the file again and relies on offsets from an earlier scan.
 */
#include "sacd_core/audio/container/dff_read.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::container::dff_read {
namespace {

using reader::BufferedReader;
using reader::is_id;
using reader::padded;
using reader::sat_add;

constexpr std::pair<std::string_view, ChannelId::Kind> kChannelIds[] = {
    {"SLFT", ChannelId::Kind::Slft}, {"SRGT", ChannelId::Kind::Srgt}, {"C   ", ChannelId::Kind::C},
    {"LFE ", ChannelId::Kind::Lfe},  {"LS  ", ChannelId::Kind::Ls},   {"RS  ", ChannelId::Kind::Rs},
    {"MLFT", ChannelId::Kind::Mlft}, {"MRGT", ChannelId::Kind::Mrgt},
};

// Does no bounds check, so the caller must know that at + n lies within b. More than 8 bytes would
// push the first ones out of the result.
std::uint64_t be_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

// The field of `n` bytes at `at` of `body`, or 0 when the body is shorter.
std::uint64_t field(std::span<const std::uint8_t> body, std::size_t at, std::size_t n) {
  return body.size() >= at + n ? be_at(body, at, n) : 0;
}

// A body too short for the id gives four zero bytes, never part of an id.
Id id_field(std::span<const std::uint8_t> body, std::size_t at) {
  Id id{};
  if (body.size() >= at + 4) std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), 4, id.begin());
  return id;
}

// The scanner's reader: every failure is only "no value".
class DffScan {
 public:
  explicit DffScan(BufferedReader& r) : r_(r) {}
  std::uint64_t pos() const { return r_.position(); }
  std::uint64_t limit() const { return r_.file_size(); }

  std::optional<Id> arr() {
    Id b{};
    if (!r_.read_exact(b)) return std::nullopt;
    return b;
  }
  std::optional<std::uint8_t> byte() {
    std::uint8_t b = 0;
    if (!r_.read_exact({&b, 1})) return std::nullopt;
    return b;
  }
  std::optional<std::uint64_t> u64() {
    std::array<std::uint8_t, 8> b{};
    if (!r_.read_exact(b)) return std::nullopt;
    return be_at(b, 0, 8);
  }
  // A target past the end of the file is refused rather than left to a later read. The overflow
  // test comes first because n may be a size taken straight from the file.
  bool skip(std::uint64_t n) {
    if (n == 0) return true;
    if (pos() > std::numeric_limits<std::uint64_t>::max() - n) return false;
    const std::uint64_t target = pos() + n;
    if (target > limit()) return false;
    return r_.seek(target).has_value();
  }
  bool seek(std::uint64_t target) { return r_.seek(target).has_value(); }

  // go_on = false ends the walk; pad_zero is only a finding about the pad byte and does not stop
  // anything.
  struct Step {
    bool go_on = true;
    bool pad_zero = true;
  };
  // The pad byte after a body of odd size.
  Step pad(std::uint64_t size) {
    if (size % 2 == 0) return {};
    const auto b = byte();
    // The file ended where the pad byte belonged. That stops the walk, but no non-zero pad was
    // seen, so pad_zero stays true.
    if (!b) return {false, true};
    return {true, *b == 0};
  }
  Step skip_body_pad(std::uint64_t size) {
    if (!skip(size)) return {false, true};
    return pad(size);
  }
  struct Body {
    std::optional<std::vector<std::uint8_t>> body;
    Step step;
  };
  Body read_body_pad(std::uint64_t size) {
    // A body over the limit is stepped over instead of loaded. The caller then gets no body, yet
    // go_on can still be true, so the walk continues without that chunk's details.
    if (size > kScanBodyLimit) return {std::nullopt, skip_body_pad(size)};
    auto body = r_.take(size);
    if (!body) return {std::nullopt, {false, true}};
    return {std::move(*body), pad(size)};
  }

 private:
  BufferedReader& r_;
};

// offset is where the PROP header starts, 12 bytes before body. Each sub-chunk goes into both
// p.subchunks and all, with its place in the file, and a repeated kind replaces the details of the
// earlier one.
PropInfo parse_prop_body(std::uint64_t offset, std::uint64_t size, std::span<const std::uint8_t> body,
                         std::vector<ChunkEntry>& all) {
  PropInfo p;
  p.offset = offset;
  p.size = size;
  p.prop_type = id_field(body, 0);
  const std::uint64_t body_at = offset + 12;
  const std::uint64_t len = body.size();
  if (len < 5) {
    // Four bytes hold the property type and no sub-chunks, which is a complete PROP; fewer cannot
    // hold even the type.
    p.exact = len == 4;
    return p;
  }
  bool exact = true;
  std::uint64_t off = 4;
  while (off < len) {
    // The remaining bytes are too few for a header. They are left unread and only clear exact.
    if (off + 12 > len) {
      exact = false;
      break;
    }
    const Id id = id_field(body, static_cast<std::size_t>(off));
    const std::uint64_t sub = be_at(body, static_cast<std::size_t>(off) + 4, 8);
    // The size is untrusted, so the sum saturates: a wrapped end would lie before the header and
    // send the loop backwards.
    const std::uint64_t end = sat_add(off + 12, sub);
    const std::uint64_t padded_end = sat_add(end, sub % 2);
    if (padded_end > len) exact = false;
    // An odd sub-chunk needs a zero byte at end. When the body stops at or before end there is no
    // such byte to check, so only an even size passes.
    const bool pad_ok = end < len ? (sub % 2 == 0 || body[static_cast<std::size_t>(end)] == 0) : sub % 2 == 0;
    // The part of the sub-chunk that is really there. A size reaching past the PROP body is cut at
    // len, so the parsers below see a short span instead of reading outside it.
    const auto avail = body.subspan(static_cast<std::size_t>(off) + 12,
                                    static_cast<std::size_t>(std::min(end, len) - (off + 12)));
    if (is_id(id, "FS  ")) {
      if (avail.size() >= 4) p.fs = FsInfo{sub, static_cast<std::uint32_t>(be_at(avail, 0, 4))};
    } else if (is_id(id, "CHNL")) {
      if (avail.size() >= 2) {
        ChnlInfo c;
        c.size = sub;
        c.num_channels = static_cast<std::uint16_t>(be_at(avail, 0, 2));
        // Stops at whichever ends first, the declared count or the bytes present, so ids can be
        // shorter than num_channels.
        for (std::size_t i = 0; i < c.num_channels && 2 + 4 * (i + 1) <= avail.size(); ++i)
          c.ids.push_back(id_field(avail, 2 + 4 * i));
        p.chnl = std::move(c);
      }
    } else if (is_id(id, "CMPR")) {
      // Values missing from a short body read as 0 through field and id_field, and the entry is
      // still recorded.
      p.cmpr = CmprInfo{sub, id_field(avail, 0), static_cast<std::uint8_t>(field(avail, 4, 1))};
    } else if (is_id(id, "ABSS")) {
      p.abss = AbssInfo{sub, static_cast<std::uint16_t>(field(avail, 0, 2)), static_cast<std::uint8_t>(field(avail, 2, 1)),
                        static_cast<std::uint8_t>(field(avail, 3, 1)), static_cast<std::uint32_t>(field(avail, 4, 4))};
    } else if (is_id(id, "LSCO")) {
      p.lsco = LscoInfo{sub, static_cast<std::uint16_t>(field(avail, 0, 2))};
    }
    const ChunkEntry entry{body_at + off, sub, id, pad_ok};
    p.subchunks.push_back(entry);
    all.push_back(entry);
    // With FS of size 4 at off 4 the next header is at 20; a CMPR of size 19 there ends at 51, and
    // its pad moves off to 52. An overrunning size puts off past len and ends the loop.
    off = padded_end;
  }
  p.exact = exact && off == len;
  return p;
}

struct Walk {
  DffFile& f;
  DffScan& s;

  // Tested before reading a chunk header, not at each insertion, so one PROP can still carry the
  // list some way past the limit.
  bool full() const { return f.all_chunks.size() > kScanEntryLimit; }

  // The sub-chunks of DIIN; the entry's pad flag covers them and its own pad.
  DffScan::Step diin(std::uint64_t size) {
    std::uint64_t remain = size;
    bool pads_zero = true;
    while (remain >= 12) {
      // A DIIN of millions of empty sub-chunks must not grow the list
      // without end either.
      if (full()) return {false, pads_zero};
      const std::uint64_t at = s.pos();
      const auto id = s.arr();
      const auto sub = id ? s.u64() : std::nullopt;
      if (!sub) return {false, pads_zero};
      // need covers header, body and pad, so a sub-chunk is accepted only when all of it fits in
      // what is left of DIIN. Saturation makes a huge size fail this test instead of wrapping.
      const std::uint64_t need = sat_add(12, padded(*sub));
      if (need > remain) return {false, pads_zero};
      if (!s.skip(*sub)) return {false, pads_zero};
      const auto p = s.pad(*sub);
      if (!p.go_on) return {false, pads_zero};
      pads_zero = pads_zero && p.pad_zero;
      // Recorded only once body and pad have been passed, so a cut-off sub-chunk leaves no entry
      // here, unlike in dst.
      f.all_chunks.push_back(ChunkEntry{at, *sub, *id, p.pad_zero});
      remain -= need;
    }
    // Up to 11 leftover bytes cannot hold a header and are skipped, which puts the position on
    // DIIN's own pad byte.
    if (remain > 0 && !s.skip(remain)) return {false, pads_zero};
    const auto own = s.pad(size);
    return {own.go_on, pads_zero && own.pad_zero};
  }

  DffScan::Step dst(std::uint64_t offset, std::uint64_t size) {
    SoundInfo sound;
    sound.offset = offset;
    sound.size = size;
    sound.id = reader::id_bytes("DST ");
    const std::uint64_t body_end = sat_add(s.pos(), size);
    bool left_early = false;
    DffScan::Step result;
    while (s.pos() < body_end) {
      // A full list stops the whole scan, while a tail under 12 bytes only ends this loop; the
      // code after it then moves on to body_end.
      if (full() || s.pos() + 12 > body_end) {
        if (full()) result.go_on = false;
        left_early = true;
        break;
      }
      const std::uint64_t at = s.pos();
      const auto id = s.arr();
      const auto sub = id ? s.u64() : std::nullopt;
      if (!sub) {
        result.go_on = false;
        break;
      }
      DffScan::Step step;
      if (is_id(*id, "FRTE")) {
        auto b = s.read_body_pad(*sub);
        if (b.body) {
          // Read field by field with 0 for what is missing, so a short FRTE still counts as
          // present.
          sound.frte = FrteInfo{*sub, static_cast<std::uint32_t>(field(*b.body, 0, 4)),
                                static_cast<std::uint16_t>(field(*b.body, 4, 2))};
        }
        step = b.step;
      } else {
        step = s.skip_body_pad(*sub);
      }
      const ChunkEntry entry{at, *sub, *id, step.pad_zero};
      // Entered even when the step failed, so the header of a cut-off frame at the end of a
      // damaged file stays visible.
      sound.subchunks.push_back(entry);
      f.all_chunks.push_back(entry);
      if (!step.go_on) {
        result.go_on = false;
        break;
      }
    }
    if (result.go_on) {
      // exact needs the last sub-chunk to end right on body_end. If one ran over it or a tail was
      // left, the position is set to body_end so that the outer walk can resume there.
      if (s.pos() == body_end && !left_early) {
        sound.exact = true;
      } else if (body_end > s.limit() || !s.seek(body_end)) {
        result.go_on = false;
      }
      if (result.go_on) result = s.pad(size);
    }
    // Stored on failure too, so the caller sees the sub-chunks reached before the walk stopped.
    f.sound = std::move(sound);
    return result;
  }

  DffScan::Step chunk(const Id& id, std::uint64_t offset, std::uint64_t size) {
    // These four have their bodies loaded for details. If the body was too large or could not be
    // read, the matching field of f is left as it was.
    if (is_id(id, "FVER") || is_id(id, "COMT") || is_id(id, "MANF") || is_id(id, "PROP")) {
      auto b = s.read_body_pad(size);
      if (b.body) {
        const auto& body = *b.body;
        if (is_id(id, "FVER")) {
          f.fver = FverInfo{size, id_field(body, 0)};
        } else if (is_id(id, "COMT")) {
          f.comt = ComtInfo{size, static_cast<std::uint16_t>(field(body, 0, 2)),
                            static_cast<std::uint16_t>(field(body, 8, 2)), static_cast<std::uint16_t>(field(body, 10, 2)),
                            static_cast<std::uint32_t>(field(body, 12, 4))};
        } else if (is_id(id, "MANF")) {
          f.manf = ManfInfo{offset, size, id_field(body, 0)};
        } else {
          // Adds the sub-chunks to all_chunks now, ahead of PROP itself, which scan appends after
          // this returns. Entries are therefore not sorted by offset.
          f.prop = parse_prop_body(offset, size, body, f.all_chunks);
        }
      }
      return b.step;
    }
    if (is_id(id, "DIIN")) return diin(size);
    if (is_id(id, "DST ")) return dst(offset, size);
    if (is_id(id, "DSD ")) {
      SoundInfo sound;
      sound.offset = offset;
      sound.size = size;
      sound.id = id;
      // A later sound chunk replaces an earlier one. The audio is not read: control falls through
      // to the skip below.
      f.sound = std::move(sound);
    }
    return s.skip_body_pad(size);
  }
};

DffFile scan(BufferedReader& r) {
  DffFile f;
  f.file_len = r.file_size();
  DffScan s(r);
  f.frm8_id = s.arr();
  if (f.frm8_id) f.frm8_size = s.u64();
  if (f.frm8_size) f.form_type = s.arr();
  // Without a full 16-byte form header there is nothing to walk, and f goes back with just the
  // parts that were read.
  if (!f.frm8_size || !f.form_type) return f;

  // The FRM8 size leaves out its own 12-byte header, so the form ends at size + 12.
  const std::uint64_t frm8_end = sat_add(*f.frm8_size, 12);
  const std::uint64_t header_limit = std::min(frm8_end, f.file_len);
  Walk walk{f, s};
  bool complete = false;
  bool normal_end = false;
  for (;;) {
    // The position can also lie beyond frm8_end, when the last chunk overran the form. That counts
    // as complete, but layout_exact below still asks for equality.
    if (s.pos() >= frm8_end) {
      complete = normal_end = true;
      break;
    }
    if (walk.full()) break;
    // No room for another header, either before the form's end or because the file stops earlier.
    // The walk is complete, yet normal_end stays false and the layout is not exact.
    if (s.pos() + 12 > header_limit) {
      complete = true;
      break;
    }
    const std::uint64_t at = s.pos();
    const auto id = s.arr();
    const auto size = id ? s.u64() : std::nullopt;
    if (!size) break;
    const auto step = walk.chunk(*id, at, *size);
    // A chunk that failed partway is not listed, though details or sub-chunks found in it may
    // already be in f.
    if (!step.go_on) break;
    const ChunkEntry entry{at, *size, *id, step.pad_zero};
    f.chunks.push_back(entry);
    f.all_chunks.push_back(entry);
  }
  f.walk_complete = complete;
  // Sub-chunk exactness matters for a DST sound only; for a DSD sound exact is not consulted,
  // since its body has no chunks.
  f.layout_exact = normal_end && s.pos() == frm8_end && (!f.prop || f.prop->exact) &&
                   (!f.sound || !is_id(f.sound->id, "DST ") || f.sound->exact);
  return f;
}

// --- dff_probe --------------------------------------------------------------------

using Probe = std::expected<DffProbe, DffError>;

// Holds the state of one probe: the four flags note which required chunks have been seen, and
// sound checks them before giving out a result.
struct Probing {
  explicit Probing(reader::Cursor& cursor) : c(cursor) {}
  reader::Cursor& c;
  DffProbe out;
  bool fver = false, fs = false, chnl = false, cmpr = false;

  std::expected<void, DffError> prop(std::uint64_t size) {
    auto type = c.id("PROP propType");
    if (!type) return std::unexpected(DffError::from(type.error()));
    // Comes before the size test, so a foreign property type is reported as NotDsdiff even when
    // the size is too small as well.
    if (!is_id(*type, "SND ")) return std::unexpected<DffError>(DffError::NotDsdiff{});
    if (size < 4) return std::unexpected<DffError>(DffError::Truncated{"PROP size"});
    // The PROP's own pad byte is not part of the walk.
    std::uint64_t remain = size - 4;
    while (remain > 0) {
      auto id = c.id("PROP sub id");
      if (!id) return std::unexpected(DffError::from(id.error()));
      auto sub = c.u64("PROP sub size");
      if (!sub) return std::unexpected(DffError::from(sub.error()));
      const std::uint64_t need = sat_add(12, padded(*sub));
      // Also ends the loop on a short tail: with 5 bytes left, any sub-chunk needs at least 12 and
      // is refused.
      if (need > remain) return std::unexpected<DffError>(DffError::Truncated{"PROP sub overrun"});
      remain -= need;
      const std::uint64_t body = padded(*sub);
      if (is_id(*id, "FS  ")) {
        auto rate = c.u32("FS");
        if (!rate) return std::unexpected(DffError::from(rate.error()));
        if (body < 4) return std::unexpected<DffError>(DffError::Truncated{"FS pad"});
        if (auto r = c.skip(body - 4, "FS pad"); !r) return std::unexpected(DffError::from(r.error()));
        out.sample_rate = *rate;
        fs = true;
      } else if (is_id(*id, "CHNL")) {
        auto n = c.u16("CHNL numChannels");
        if (!n) return std::unexpected(DffError::from(n.error()));
        const std::uint64_t want = 4 * std::uint64_t{*n} + 2;
        // Tested before the ids are read, so the loop cannot run on into the next sub-chunk. Two
        // channels need 4 * 2 + 2 = 10 bytes.
        if (body < want) return std::unexpected<DffError>(DffError::Truncated{"CHNL body too small for numChannels"});
        std::vector<ChannelId> ids;
        for (std::uint16_t i = 0; i < *n; ++i) {
          auto ch = c.id("CHNL chID");
          if (!ch) return std::unexpected(DffError::from(ch.error()));
          ids.push_back(ChannelId::from_bytes(*ch));
        }
        if (auto r = c.skip(body - want, "CHNL pad"); !r) return std::unexpected(DffError::from(r.error()));
        out.channels = std::move(ids);
        chnl = true;
      } else if (is_id(*id, "CMPR")) {
        auto t = c.id("CMPR type");
        if (!t) return std::unexpected(DffError::from(t.error()));
        if (is_id(*t, "DSD ")) {
          out.dst = false;
        } else if (is_id(*t, "DST ")) {
          out.dst = true;
        } else {
          // Any type other than these two stops the probe, as the frame count could not be worked
          // out for it.
          return std::unexpected<DffError>(DffError::UnsupportedCompression{*t});
        }
        if (body < 4) return std::unexpected<DffError>(DffError::Truncated{"CMPR rest"});
        if (auto r = c.skip(body - 4, "CMPR rest"); !r) return std::unexpected(DffError::from(r.error()));
        cmpr = true;
      } else {
        if (auto r = c.skip(body, "PROP sub skip"); !r) return std::unexpected(DffError::from(r.error()));
      }
    }
    return {};
  }

  Probe run() {
    auto frm8 = c.id("FRM8 id");
    if (!frm8) return std::unexpected(DffError::from(frm8.error()));
    if (!is_id(*frm8, "FRM8")) return std::unexpected<DffError>(DffError::NotDsdiff{});
    auto frm8_size = c.u64("FRM8 size");
    if (!frm8_size) return std::unexpected(DffError::from(frm8_size.error()));
    auto form = c.id("FRM8 formType");
    if (!form) return std::unexpected(DffError::from(form.error()));
    if (!is_id(*form, "DSD ")) return std::unexpected<DffError>(DffError::NotDsdiff{});
    const DffError no_sound = DffError::MissingChunk{"DSD "};
    // Below 4 the FRM8 size cannot even hold the form type: chunks are then
    // not held to it at all.
    const bool bounded = *frm8_size >= 4;
    std::uint64_t remain = bounded ? *frm8_size - 4 : 0;
    // After the form type there must be room for at least one header, or no sound chunk can
    // follow.
    if (bounded && remain < 12) return std::unexpected(no_sound);
    for (;;) {
      auto id = c.id("chunk id");
      if (!id) {
        // The file ending between chunks means the sound chunk never came, so it is reported as
        // missing. Other read failures keep their own kind.
        if (id.error().kind == IoKind::Truncated) return std::unexpected(no_sound);
        return std::unexpected(DffError::from(id.error()));
      }
      auto size = c.u64("chunk size");
      if (!size) return std::unexpected(DffError::from(size.error()));
      if (bounded) {
        const std::uint64_t need = sat_add(12, padded(*size));
        // A sound chunk must fit inside the form as well, since this runs before sound is called.
        if (need > remain) return std::unexpected<DffError>(DffError::Truncated{"chunk past the FRM8 end"});
        remain -= need;
      }
      if (is_id(*id, "DSD ") || is_id(*id, "DST ")) return sound(*size);
      if (is_id(*id, "FVER")) {
        auto v = c.u32("FVER version");
        if (!v) return std::unexpected(DffError::from(v.error()));
        // Only the top byte counts: 0x01050000 gives 1 and passes, whatever the lower three bytes
        // hold.
        if ((*v >> 24) != 1) return std::unexpected<DffError>(DffError::UnsupportedDffVersion{*v});
        if (padded(*size) < 4) return std::unexpected<DffError>(DffError::Truncated{"FVER pad"});
        if (auto r = c.skip(padded(*size) - 4, "FVER pad"); !r) return std::unexpected(DffError::from(r.error()));
        fver = true;
      } else if (is_id(*id, "PROP")) {
        if (auto r = prop(*size); !r) return std::unexpected(r.error());
      } else {
        if (auto r = c.skip(padded(*size), "skip chunk"); !r) return std::unexpected(DffError::from(r.error()));
      }
      if (bounded && remain < 12) return std::unexpected(no_sound);
    }
  }

  Probe sound(std::uint64_t size) {
    // The checks run in a fixed order, so a file lacking several chunks reports the first of them.
    if (!fver) return std::unexpected<DffError>(DffError::MissingChunk{"FVER"});
    if (!cmpr) return std::unexpected<DffError>(DffError::MissingChunk{"CMPR"});
    if (!fs) return std::unexpected<DffError>(DffError::MissingChunk{"FS  "});
    if (!chnl) return std::unexpected<DffError>(DffError::MissingChunk{"CHNL"});
    out.sound_size = size;
    if (!out.dst) {
      // For stereo a frame is 2 * 4704 = 9408 bytes, and a size of 20000 gives 2 frames with the
      // partial third dropped. An empty channel list would divide by zero, hence the 0.
      out.frames = out.channels.empty() ? 0 : size / (out.channels.size() * std::uint64_t{4704});
      return out;
    }
    // A DST chunk that does not open with a readable FRTE still probes, with
    // no frame count.
    out.frames = 0;
    auto id = c.id("FRTE id");
    if (!id || !is_id(*id, "FRTE")) return out;
    auto frte_size = c.u64("FRTE size");
    if (!frte_size) return out;
    auto n = c.u32("FRTE numFrames");
    if (!n || *frte_size < 4) return out;
    if (!c.skip(padded(*frte_size) - 4, "FRTE rest")) return out;
    // Set last, so that a failure in any FRTE step above leaves the count at 0 while the other
    // results still go out.
    out.frames = *n;
    return out;
  }
};

}  // namespace

ChannelId ChannelId::from_bytes(const Id& id) {
  ChannelId c;
  c.bytes_ = id;
  // The raw bytes are kept even when no table entry matches; kind_ then stays at its default.
  for (const auto& [text, kind] : kChannelIds) {
    if (is_id(id, text)) c.kind_ = kind;
  }
  return c;
}

DffError DffError::from(const reader::ReadFail& f) {
  // The label given to the cursor call, such as "FVER version", becomes the text of the error, so
  // those labels reach the caller.
  if (f.kind == IoKind::Truncated) return Truncated{std::string(f.reading)};
  return Io{f.kind};
}

std::string DffError::debug() const {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        // Alternatives with no branch below come out as their name alone. Those that wrap another
        // value return early and do not use f.
        debug_text::Fields f(K::kName);
        if constexpr (std::is_same_v<K, Truncated>) {
          f.text("reading", k.reading);
        } else if constexpr (std::is_same_v<K, MissingChunk>) {
          return debug_text::wrapped(K::kName, debug_text::quoted(k.id));
        } else if constexpr (std::is_same_v<K, UnsupportedDffVersion> || std::is_same_v<K, UnsupportedSampleRate>) {
          f.num("got", k.got);
        } else if constexpr (std::is_same_v<K, UnsupportedCompression>) {
          f.raw("got", reader::byte_list(k.got));
        } else if constexpr (std::is_same_v<K, TruncatedAudio>) {
          f.num("len", k.len).num("channels", k.channels);
        } else if constexpr (std::is_same_v<K, DstFrameTooLong>) {
          f.num("len", k.len).num("ceiling", k.ceiling);
        } else if constexpr (std::is_same_v<K, DstFramesShort>) {
          f.num("declared", k.declared).num("got", k.got);
        } else if constexpr (std::is_same_v<K, DstDecode>) {
          return debug_text::wrapped(K::kName, k.error.debug());
        } else if constexpr (std::is_same_v<K, Io>) {
          return debug_text::wrapped(K::kName, reader::name(k.kind));
        }
        return f.str();
      },
      value_);
}

std::expected<DffFile, sacd_core::error::SacdError> DffFile::open(const std::filesystem::path& path) {
  auto r = BufferedReader::open(path);
  if (!r) return std::unexpected(r.error());
  // The scan's lists grow with the number of chunks in the file, so running out of memory is
  // reported as ENOMEM instead of leaving as an exception.
  try {
    return scan(*r);
  } catch (const std::bad_alloc&) {
    return std::unexpected(sacd_core::error::SacdError::from_errno(ENOMEM));
  }
}

std::optional<std::vector<std::uint8_t>> DffFile::read_id3(std::span<const ChunkEntry> chunks,
                                                           const std::filesystem::path& path) {
  const auto it = std::ranges::find_if(chunks, [](const ChunkEntry& e) { return is_id(e.id, "ID3 "); });
  // Only the first ID3 chunk is considered. If it is empty or over the limit, the result is
  // nothing, even if another one follows.
  if (it == chunks.end() || it->size == 0 || it->size > kId3Limit) return std::nullopt;
  auto r = BufferedReader::open(path);
  // The entry's offset points at the chunk header, so 12 bytes are passed to reach the body. The
  // chunks must come from a scan of this same file.
  if (!r || !r->seek(it->offset + 12)) return std::nullopt;
  auto body = r->take(it->size);
  if (!body) return std::nullopt;
  return std::move(*body);
}

std::expected<DffProbe, DffError> dff_probe(const std::filesystem::path& path) {
  auto r = BufferedReader::open(path);
  if (!r) return std::unexpected<DffError>(DffError::Io{reader::io_kind(r.error())});
  reader::Cursor c(*r);
  Probing p(c);
  return p.run();
}

// The move constructor below promises noexcept, so an alternative whose move could throw would end
// in std::terminate. This turns such a change into a compile error.
static_assert(std::is_nothrow_move_constructible_v<DffError::Value>);
DffError::DffError(const DffError&) = default;
DffError::DffError(DffError&&) noexcept = default;
DffError& DffError::operator=(const DffError&) = default;
DffError& DffError::operator=(DffError&&) noexcept = default;
DffError::~DffError() = default;
bool DffError::operator==(const DffError&) const = default;

}  // namespace sacd_core::audio::container::dff_read
