/*
 * Reads a DSDIFF Edit Master into an EditMaster, locating the sound without loading it.
 * read_edit_master opens the file and runs Reading in two steps: walk goes through the top-level
 * chunks in whatever order they come and stores what it finds, then finish checks that the pieces
 * agree and moves the result out. Checks between chunks wait for finish because the sound may come
 * before or after the chunks that describe it. All parsing shares one forward cursor, so each
 * handler must leave it exactly at the next chunk.
 */
#include "sacd_core/audio/container/edit_master_read.hpp"

#include <limits>
#include <new>

#include "sacd_core/audio/container/diin_read.hpp"
#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::container::edit_master_read {
namespace {

using E = EmReadError;
using reader::is_id;
using reader::padded;
using reader::sat_add;
using Result = std::expected<void, EmReadError>;

// Reads into `var`, or returns the failure named by its step.
#define READ(var, expr)                                                     \
  auto var = (expr);                                                        \
  if (!var) return std::unexpected(EmReadError::from(var.error()))
// For cursor calls: turns a ReadFail into an EmReadError.
#define TRY(expr)                                         \
  do {                                                    \
    if (auto r_ = (expr); !r_) return std::unexpected(EmReadError::from(r_.error())); \
  } while (false)
// For the handlers below, whose errors are already EmReadErrors and pass through unchanged.
#define TRY_EM(expr)                                    \
  do {                                                  \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (false)

std::unexpected<EmReadError> bad_layout(std::string_view reason) {
  return std::unexpected<EmReadError>(E::BadSoundLayout{std::string(reason)});
}

// Big-endian read of n bytes, at most 8. No bounds check, so the caller must know that at + n
// fits.
std::uint64_t be_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

struct Prop {
  std::vector<ChannelId> ids;
  // Both stay empty when the chunk is missing or too short, which is not an error. A missing FS,
  // CHNL or CMPR is one.
  std::optional<std::uint32_t> abss_samples;
  std::optional<std::uint16_t> lsco;
  std::uint32_t rate = 0;
  bool dst = false;
};

// A DSTF frame as walked: its body offset and size.
struct Walked {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// State gathered during one walk. The optionals tell a chunk that was absent from one that held
// zeros, which finish relies on. The cursor is held by reference and must outlive this object.
struct Reading {
  explicit Reading(reader::Cursor& cursor) : c(cursor) {}
  reader::Cursor& c;
  EditMaster em;
  bool fver = false;
  std::optional<Prop> prop;
  std::optional<DsdLayout> dsd;
  // Absolute position of the DST chunk's body, in the same terms as the DSTI offsets it is
  // compared with.
  std::uint64_t dst_start = 0;
  std::uint64_t dst_size = 0;
  std::uint32_t frte_frames = 0;
  std::vector<Walked> walked;
  std::optional<std::vector<DstiEntry>> dsti;

  std::expected<Prop, EmReadError> parse_prop(std::uint64_t size) {
    READ(type, c.id("PROP propType"));
    if (!is_id(*type, "SND ")) return std::unexpected<EmReadError>(E::NotDsdiff{});
    if (size < 4) return std::unexpected<EmReadError>(E::Truncated{"PROP size"});
    if (size == 4) return std::unexpected<EmReadError>(E::MissingChunk{"FS  "});
    Prop p;
    bool fs = false, chnl = false, cmpr = false;
    // Bytes of PROP still unread after the 4-byte type. Each sub-chunk is charged in full before
    // its body is parsed.
    std::uint64_t remain = size - 4;
    while (remain > 0) {
      READ(id, c.id("PROP sub id"));
      READ(sub, c.u64("PROP sub size"));
      const std::uint64_t body = padded(*sub);
      // The saturating sum keeps a huge declared size from wrapping past the test, and the test
      // keeps remain from going below zero.
      if (sat_add(12, body) > remain) return std::unexpected<EmReadError>(E::Truncated{"PROP sub overrun"});
      remain -= 12 + body;
      if (is_id(*id, "FS  ")) {
        READ(rate, c.u32("FS"));
        // Guards the subtraction in the skip. body is padded, so a declared size of 3 counts as 4
        // and passes.
        if (body < 4) return std::unexpected<EmReadError>(E::Truncated{"FS pad"});
        TRY(c.skip(body - 4, "FS pad"));
        p.rate = *rate;
        fs = true;
      } else if (is_id(*id, "CHNL")) {
        READ(n, c.u16("CHNL numChannels"));
        // Two bytes for the count plus four per channel: 6 channels need 26. Comparing with the
        // unpadded size also keeps body - want from wrapping.
        const std::uint64_t want = 4 * std::uint64_t{*n} + 2;
        if (want > *sub) return bad_layout("CHNL numChannels exceeds the chunk size");
        std::vector<ChannelId> ids;
        for (std::uint16_t i = 0; i < *n; ++i) {
          READ(ch, c.id("CHNL chID"));
          ids.push_back(ChannelId::from_bytes(*ch));
        }
        TRY(c.skip(body - want, "CHNL pad"));
        // A repeated sub-chunk replaces the earlier one; ids from two CHNL chunks are not joined.
        p.ids = std::move(ids);
        chnl = true;
      } else if (is_id(*id, "CMPR")) {
        READ(t, c.id("CMPR type"));
        if (!is_id(*t, "DSD ") && !is_id(*t, "DST ")) return std::unexpected<EmReadError>(E::MissingChunk{"CMPR DSD/DST"});
        if (body < 4) return std::unexpected<EmReadError>(E::Truncated{"CMPR rest"});
        TRY(c.skip(body - 4, "CMPR rest"));
        p.dst = is_id(*t, "DST ");
        cmpr = true;
      } else if (is_id(*id, "ABSS")) {
        // The time needs 2 + 2 + 4 = 8 bytes. A shorter chunk is stepped over and leaves the value
        // unset.
        if (*sub <= 7) {
          TRY(c.skip(body, "ABSS short skip"));
        } else {
          // Hours, minutes and seconds are read to move the cursor forward; just the sample part
          // is kept.
          READ(hours, c.u16("ABSS hours"));
          std::array<std::uint8_t, 2> min_sec{};
          TRY(c.read(min_sec, "ABSS min/sec"));
          READ(samples, c.u32("ABSS samples"));
          TRY(c.skip(body - 8, "ABSS pad"));
          p.abss_samples = *samples;
        }
      } else if (is_id(*id, "LSCO")) {
        if (*sub <= 1) {
          TRY(c.skip(body, "LSCO short skip"));
        } else {
          READ(config, c.u16("LSCO lsConfig"));
          TRY(c.skip(body - 2, "LSCO pad"));
          p.lsco = *config;
        }
      } else {
        TRY(c.skip(body, "PROP sub skip"));
      }
    }
    // Tested after the loop, since sub-chunks may come in any order.
    if (!fs) return std::unexpected<EmReadError>(E::MissingChunk{"FS  "});
    if (!chnl) return std::unexpected<EmReadError>(E::MissingChunk{"CHNL"});
    if (!cmpr) return std::unexpected<EmReadError>(E::MissingChunk{"CMPR"});
    return p;
  }

  Result dst_chunk(std::uint64_t size) {
    dst_start = c.position();
    dst_size = size;
    READ(frte, c.id("FRTE id"));
    if (!is_id(*frte, "FRTE")) return std::unexpected<EmReadError>(E::MissingChunk{"FRTE"});
    READ(frte_size, c.u64("FRTE size"));
    READ(frames, c.u32("FRTE numFrames"));
    const std::uint64_t frte_body = padded(*frte_size);
    std::optional<std::uint16_t> rate;
    // The frame rate is optional: a 4-byte FRTE holds the frame count alone and leaves rate empty.
    // From 6 bytes on, the rate is read too.
    if (*frte_size < 6) {
      if (frte_body < 4) return std::unexpected<EmReadError>(E::Truncated{"FRTE rest"});
      TRY(c.skip(frte_body - 4, "FRTE rest"));
    } else {
      READ(r, c.u16("FRTE frameRate"));
      rate = *r;
      TRY(c.skip(frte_body - 6, "FRTE rest"));
    }
    const std::uint64_t consumed = c.position() - dst_start;
    const std::uint64_t whole = padded(size);
    // The FRTE size is not checked against the DST size beforehand, so this catches an overrun
    // before the subtraction below can wrap.
    if (consumed > whole) return std::unexpected<EmReadError>(E::Truncated{"DST body overrun"});
    std::vector<Walked> frames_walked;
    std::uint64_t remain = whole - consumed;
    // Fewer than 12 bytes cannot hold a sub-chunk header; such a rest is skipped as tail.
    while (remain >= 12) {
      READ(id, c.id("DST sub id"));
      READ(sub, c.u64("DST sub size"));
      const std::uint64_t body = padded(*sub);
      if (sat_add(12, body) > remain) return bad_layout("a DST sub-chunk overruns the DST sound chunk");
      remain -= 12 + body;
      // Recorded before the skip, while the cursor is at the frame's first data byte, and with the
      // unpadded size. Other sub-chunks are passed over.
      if (is_id(*id, "DSTF")) frames_walked.push_back(Walked{c.position(), *sub});
      TRY(c.skip(body, "skip DST sub-chunk"));
    }
    TRY(c.skip(remain, "DST body tail"));
    // Assigned whole, not appended, so after a second DST chunk the list holds the frames of the
    // last one.
    walked = std::move(frames_walked);
    frte_frames = *frames;
    em.frame_rate = rate;
    em.has_dst_chunk = true;
    return {};
  }

  Result dsti_chunk(std::uint64_t size) {
    READ(body, c.take(size, "DSTI body"));
    if (size % 2 == 1) TRY(c.skip(1, "DSTI pad"));
    // An entry is an 8-byte offset and a 4-byte length, so 24 bytes give two entries. A remainder
    // means the table is damaged.
    if (body->size() % 12 != 0) return bad_layout("DSTI body not a multiple of 12");
    std::vector<DstiEntry> entries;
    entries.reserve(body->size() / 12);
    for (std::size_t at = 0; at < body->size(); at += 12) {
      entries.push_back(DstiEntry{be_at(*body, at, 8), static_cast<std::uint32_t>(be_at(*body, at + 8, 4))});
    }
    dsti = std::move(entries);
    return {};
  }

  Result diin_chunk(std::uint64_t size) {
    READ(body, c.take(size, "DIIN body"));
    if (size % 2 == 1) TRY(c.skip(1, "DIIN pad"));
    // The first DIIN supplies the contents. Later ones are read past and counted, and their bodies
    // are not parsed.
    if (em.diin_count == 0) {
      auto d = diin_read::parse_diin(*body);
      if (!d) return std::unexpected<EmReadError>(E::Diin{d.error()});
      em.emid = std::move(d->emid);
      // An empty EMID chunk is treated like a missing one.
      em.has_emid = !em.emid.empty();
      em.markers = std::move(d->markers);
      em.artist = std::move(d->artist);
      em.title = std::move(d->title);
      em.skipped_marks = d->skipped_marks;
      // Counts kept and skipped marks together: 3 kept and 1 skipped give 4.
      em.mark_count = em.markers.size() + d->skipped_marks;
      em.max_mark_channel = d->max_mark_channel;
    }
    ++em.diin_count;
    em.has_diin = true;
    return {};
  }

  Result id3_chunk(std::uint64_t size) {
    READ(body, c.take(size, "ID3 body"));
    if (size % 2 == 1) TRY(c.skip(1, "ID3 pad"));
    // An empty ID3 chunk adds an empty tag, so em.tags keeps one entry per chunk in file order.
    if (body->empty()) {
      em.tags.emplace_back();
      return {};
    }
    auto tags = id3v2_read::parse_id3v2(*body);
    if (!tags) return std::unexpected<EmReadError>(E::Id3{tags.error()});
    em.tags.push_back(std::move(*tags));
    return {};
  }

  Result walk() {
    READ(frm8, c.id_or_eof("FRM8 id"));
    // An empty file yields no id and is reported as not being DSDIFF, not as cut short.
    if (!*frm8 || !is_id(**frm8, "FRM8")) return std::unexpected<EmReadError>(E::NotDsdiff{});
    // The FRM8 size is not used: the walk goes on to the end of the file.
    READ(frm8_size, c.u64("FRM8 size"));
    READ(form, c.id("FRM8 formType"));
    if (!is_id(*form, "DSD ")) return std::unexpected<EmReadError>(E::NotDsdiff{});
    for (;;) {
      READ(id, c.id_or_eof("top-level chunk id"));
      // The end of the file at a chunk boundary is the normal way out of the loop.
      if (!*id) return {};
      READ(size, c.u64("chunk size"));
      const auto& i = **id;
      if (is_id(i, "FVER")) {
        READ(v, c.u32("FVER version"));
        // The top byte is the major version: 0x01050000 passes, 0x02000000 is refused.
        if ((*v >> 24) != 1) return std::unexpected<EmReadError>(E::UnsupportedDffVersion{*v});
        if (padded(*size) < 4) return std::unexpected<EmReadError>(E::Truncated{"FVER pad"});
        TRY(c.skip(padded(*size) - 4, "FVER pad"));
        fver = true;
      } else if (is_id(i, "PROP")) {
        auto p = parse_prop(*size);
        if (!p) return std::unexpected(p.error());
        // A later PROP replaces the earlier one completely.
        prop = std::move(*p);
      } else if (is_id(i, "DSD ")) {
        // Notes where the sound starts and its unpadded length, before the skip moves the cursor
        // on.
        dsd = DsdLayout{c.position(), *size};
        TRY(c.skip(padded(*size), "skip DSD sound"));
      } else if (is_id(i, "DST ")) {
        TRY_EM(dst_chunk(*size));
      } else if (is_id(i, "DSTI")) {
        TRY_EM(dsti_chunk(*size));
      } else if (is_id(i, "DIIN")) {
        TRY_EM(diin_chunk(*size));
      } else if (is_id(i, "ID3 ")) {
        TRY_EM(id3_chunk(*size));
      } else {
        TRY(c.skip(padded(*size), "skip chunk"));
      }
    }
  }

  // Call once, after walk has succeeded: it moves the frame table and em out of this object.
  std::expected<EditMaster, EmReadError> finish() {
    if (!fver) return std::unexpected<EmReadError>(E::MissingChunk{"FVER"});
    if (!prop) return std::unexpected<EmReadError>(E::MissingChunk{"PROP"});
    if (prop->rate != 2822400) return std::unexpected<EmReadError>(E::UnsupportedSampleRate{prop->rate});
    const std::size_t n = prop->ids.size();
    if (n != 2 && n != 5 && n != 6) return std::unexpected<EmReadError>(E::BadChannels{static_cast<std::uint16_t>(n)});
    em.channels = prop->ids;
    em.channel_count = static_cast<std::uint8_t>(n);
    em.sample_rate = prop->rate;
    em.dst = prop->dst;
    em.abss_samples = prop->abss_samples;
    em.lsco = prop->lsco;
    // The compression type from PROP decides which sound chunk must be there. One of the other
    // kind is not looked at.
    if (prop->dst) {
      if (!dsti) return std::unexpected<EmReadError>(E::MissingChunk{"DSTI"});
      // Makes the narrowing cast in the next count comparison lossless.
      if (dsti->size() > std::numeric_limits<std::uint32_t>::max()) return bad_layout("too many DST frames");
      if (!em.has_dst_chunk) return std::unexpected<EmReadError>(E::MissingChunk{"FRTE"});
      if (frte_frames != static_cast<std::uint32_t>(dsti->size()))
        return bad_layout("FRTE numFrames disagrees with DSTI entry count");
      // Both sums are tested for overflow before they are formed; a wrapped end would let spans
      // outside the chunk pass.
      if (dst_start > std::numeric_limits<std::uint64_t>::max() - dst_size)
        return bad_layout("DST sound chunk span overflows");
      const std::uint64_t body_end = dst_start + dst_size;
      for (const auto& e : *dsti) {
        if (e.offset > std::numeric_limits<std::uint64_t>::max() - e.length)
          return bad_layout("DSTI frame span overflows");
        if (e.offset < dst_start || e.offset + e.length > body_end)
          return bad_layout("a DSTI entry points outside the DST sound chunk");
      }
      // Counts must match before the loop below, which indexes both lists with one i.
      if (walked.size() != dsti->size()) return bad_layout("DSTI entry count disagrees with the DSTF frame count");
      for (std::size_t i = 0; i < walked.size(); ++i) {
        // The n-th entry must describe the n-th frame met in the walk. Offsets point at the frame
        // data, past the 12-byte DSTF header: a header at 178 means an entry of 190.
        if (walked[i].offset != (*dsti)[i].offset || walked[i].size != (*dsti)[i].length)
          return bad_layout("a DSTI entry does not point at its own DSTF frame");
      }
      em.frames = frte_frames;
      em.layout = DstLayout{std::move(*dsti)};
    } else {
      if (!dsd) return std::unexpected<EmReadError>(E::MissingChunk{"DSD "});
      // One frame is 4704 bytes per channel, 9408 for stereo, so 94080 bytes make 10 frames. An
      // empty sound chunk passes with 0 frames.
      const std::uint64_t frame = n * std::uint64_t{4704};
      if (dsd->length % frame != 0) return bad_layout("DSD payload not a whole number of frames");
      const std::uint64_t frames = dsd->length / frame;
      if (frames > std::numeric_limits<std::uint32_t>::max()) return bad_layout("too many DSD frames");
      em.frames = static_cast<std::uint32_t>(frames);
      em.layout = *dsd;
    }
    // em is a member, not a local, so without the explicit move it would be copied, markers and
    // tags included.
    return std::move(em);
  }
};

}  // namespace

EmReadError EmReadError::from(const reader::ReadFail& f) {
  // A short read keeps the name of the step that failed, while other kinds carry the kind alone.
  if (f.kind == IoKind::Truncated) return Truncated{std::string(f.reading)};
  return Io{f.kind};
}

std::string EmReadError::debug() const {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        // Kinds that DffError can also hold are printed by DffError, so both error types give the
        // same text for them. Further kinds print their name, with fields where a branch below
        // adds them.
        if constexpr (std::is_constructible_v<DffError::Value, K>) {
          return DffError(k).debug();
        } else {
          debug_text::Fields f(K::kName);
          if constexpr (std::is_same_v<K, BadChannels>) {
            f.num("got", k.got);
          } else if constexpr (std::is_same_v<K, BadSoundLayout>) {
            f.text("reason", k.reason);
          } else if constexpr (std::is_same_v<K, FrameWindowOutOfRange>) {
            f.num("start_frame", k.start_frame).num("frame_count", k.frame_count).num("total_frames", k.total_frames);
          } else if constexpr (std::is_same_v<K, Dst> || std::is_same_v<K, Id3> || std::is_same_v<K, Diin>) {
            // Errors that carry another parser's error return early and show that error's text
            // inside their own name.
            return debug_text::wrapped(K::kName, k.error.debug());
          }
          return f.str();
        }
      },
      value_);
}

std::expected<EditMaster, EmReadError> read_edit_master(const std::filesystem::path& path) {
  auto r = reader::BufferedReader::open(path);
  if (!r) return std::unexpected<EmReadError>(E::Io{reader::io_kind(r.error())});
  // Chunk bodies are loaded at sizes the file declares, so running out of memory becomes an
  // ordinary read error for the caller.
  try {
    reader::Cursor c(*r);
    Reading reading(c);
    if (auto w = reading.walk(); !w) return std::unexpected(w.error());
    return reading.finish();
  } catch (const std::bad_alloc&) {
    return std::unexpected<EmReadError>(E::Io{IoKind::Other});
  }
}

// The move constructor below is noexcept. If moving Value could throw, such a throw would end the
// program, so this stops the build instead.
static_assert(std::is_nothrow_move_constructible_v<EmReadError::Value>);
EmReadError::EmReadError(const EmReadError&) = default;
EmReadError::EmReadError(EmReadError&&) noexcept = default;
EmReadError& EmReadError::operator=(const EmReadError&) = default;
EmReadError& EmReadError::operator=(EmReadError&&) noexcept = default;
EmReadError::~EmReadError() = default;
bool EmReadError::operator==(const EmReadError&) const = default;

}  // namespace sacd_core::audio::container::edit_master_read

#undef TRY
#undef TRY_EM
#undef READ
