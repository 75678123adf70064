/*
 * Writes DSDIFF files, made of big-endian chunks, for plain DSD audio and for DST-compressed
 * audio. Chunk sizes stand ahead of their bodies, so both whole-file writers work out the sizes
 * first and then stream to a Sink without going back. The DSD path runs through DsdWriter: begin
 * writes the head, add takes one frame per call, and finish writes the pad byte and the tags. The
 * DST path needs the frame lengths up front, from which it plans the sound size and the index. A
 * rejected value or failed write is returned at once.
 */
#include "sacd_core/audio/container/dff.hpp"

#include <array>
#include <limits>

namespace sacd_core::audio::container::dff {
namespace {

using error::ContainerError;

// Big-endian bytes of a number, for the fields inside chunks.
template <class T>
std::array<std::uint8_t, sizeof(T)> be(T v) {
  std::array<std::uint8_t, sizeof(T)> out{};
  // The lowest byte goes to the last place: for the 16-bit value 0x0102, i = 0 stores 0x02 in
  // out[1] and i = 1 stores 0x01 in out[0].
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out[sizeof(T) - 1 - i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
  return out;
}

std::span<const std::uint8_t> ascii(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The width of a field comes from the type of the argument, so changing that type at a call site
// moves the bytes after it and breaks the chunk's size.
template <class T>
Written put_be(Sink& w, T v) {
  const auto b = be(v);
  return put(w, b);
}

// Ids are four bytes, so shorter ones are filled with spaces. The order is the one write_chnl
// stores, which in DSDIFF is also the order of the channels in the sound data.
constexpr std::string_view kMono[] = {"C   "};
constexpr std::string_view kStereo[] = {"SLFT", "SRGT"};
constexpr std::string_view kFive[] = {"MLFT", "MRGT", "C   ", "LS  ", "RS  "};
constexpr std::string_view kSix[] = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};

// Space a body takes on disk: 5 becomes 6, while 6 stays 6.
std::uint64_t padded(std::uint64_t n) { return n + (n % 2); }

// Sizing and writing both ask this, so an empty string counts as absent in both and the computed
// sizes match the bytes written.
bool filled(const std::optional<std::string>& s) { return s.has_value() && !s->empty(); }

// The DIIN body size, or nothing when no DIIN is written.
std::optional<std::uint64_t> diin_size(const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers) {
  // Only the absence of a marker set is tested: a set with no markers in it still gives a DIIN, of
  // size 0.
  if (!markers && !filled(meta.artist) && !filled(meta.title)) return std::nullopt;
  std::uint64_t size = 0;
  if (markers) {
    // 34 is the 12-byte header plus the 22 fixed bytes of write_mark. A marker with a 5-byte text
    // takes 34 + 6 = 40 bytes.
    for (const auto& m : markers->markers) size += 34 + padded(m.text.size());
  }
  // 16 is the 12-byte header plus the 4-byte text length. Each term of the sum is even, so DIIN
  // needs no pad byte of its own.
  if (filled(meta.artist)) size += 16 + padded(meta.artist->size());
  if (filled(meta.title)) size += 16 + padded(meta.title->size());
  return size;
}

// The do/while makes this a single statement, so it can be the body of an if or a for without
// braces. It returns the result of expr unchanged, which suits functions returning Written;
// DsdWriter::begin returns another type and wraps its errors by hand.
#define TRY(expr)                   \
  do {                              \
    if (auto r_ = (expr); !r_) return r_; \
  } while (false)

Written check_channels(std::uint8_t c) {
  if (!channel_ids(c)) return std::unexpected(ContainerError::UnsupportedChannels{c});
  return {};
}

}  // namespace

// The spans point at static tables and stay valid after the call. Counts without a layout, 0 among
// them, give nullopt.
std::optional<std::span<const std::string_view>> channel_ids(std::uint8_t channels) {
  switch (channels) {
    case 1: return std::span<const std::string_view>(kMono);
    case 2: return std::span<const std::string_view>(kStereo);
    case 5: return std::span<const std::string_view>(kFive);
    case 6: return std::span<const std::string_view>(kSix);
    default: return std::nullopt;
  }
}

// Writes 48 bytes and leaves PROP open: the caller must follow with FS, CHNL and CMPR so that they
// fill prop_size, which already counts the 4 bytes of "SND ".
Written write_form_head(Sink& w, std::uint64_t form_size, std::uint64_t prop_size) {
  TRY(write_chunk_header(w, "FRM8", form_size));
  TRY(put(w, ascii("DSD ")));
  TRY(write_fver(w));
  TRY(write_chunk_header(w, "PROP", prop_size));
  return put(w, ascii("SND "));
}

// The id must have four characters, which is not checked here; the size sums count on a 12-byte
// header. The size passed in leaves that header out.
Written write_chunk_header(Sink& w, std::string_view id, std::uint64_t size) {
  TRY(put(w, ascii(id)));
  return put_be(w, size);
}

// A caller may pass just part of the body if the rest is even: write_mark passes the text length,
// since its other 22 bytes do not change the parity.
Written write_pad_if_odd(Sink& w, std::uint64_t length) {
  if (length % 2 == 0) return {};
  const std::uint8_t zero = 0;
  return put(w, {&zero, 1});
}

Written write_fver(Sink& w) {
  TRY(write_chunk_header(w, "FVER", 4));
  const std::uint8_t v[] = {0x01, 0x05, 0x00, 0x00};
  return put(w, v);
}

Written write_fs(Sink& w, std::uint32_t rate) {
  if (rate != kSampleRate) return std::unexpected(ContainerError::UnsupportedSampleRate{rate});
  TRY(write_chunk_header(w, "FS  ", 4));
  return put_be(w, rate);
}

Written write_chnl(Sink& w, std::uint8_t channels) {
  TRY(check_channels(channels));
  // The check has to come first, because channel_ids gives an empty optional for an unsupported
  // count and dereferencing that is undefined.
  const auto ids = *channel_ids(channels);
  // Two bytes of count and four per channel, so stereo gives 10. The size is even for any count
  // and needs no pad.
  TRY(write_chunk_header(w, "CHNL", 2 + 4 * std::uint64_t{channels}));
  TRY(put_be(w, std::uint16_t{channels}));
  for (auto id : ids) TRY(put(w, ascii(id)));
  return {};
}

Written write_cmpr_dsd(Sink& w) {
  // 19 is 4 bytes of type, 1 of name length and 14 of name. The header keeps the odd 19, while the
  // chunk takes 12 + 20 = 32 bytes on disk, as the sums in write_head expect.
  TRY(write_chunk_header(w, "CMPR", 19));
  TRY(put(w, ascii("DSD ")));
  const std::uint8_t count = 14;
  TRY(put(w, {&count, 1}));
  TRY(put(w, ascii("not compressed")));
  return write_pad_if_odd(w, 19);
}

Written write_cmpr_dst(Sink& w) {
  // 4 + 1 + 11 is an even 16, so no pad follows. The chunk takes 28 bytes, 4 fewer than for plain
  // DSD, hence the PROP base of 62 for DST against 66 for DSD.
  TRY(write_chunk_header(w, "CMPR", 16));
  TRY(put(w, ascii("DST ")));
  const std::uint8_t count = 11;
  TRY(put(w, {&count, 1}));
  return put(w, ascii("DST Encoded"));
}

Written write_abss(Sink& w) {
  TRY(write_chunk_header(w, "ABSS", 8));
  const std::array<std::uint8_t, 8> zero{};
  return put(w, zero);
}

Written write_lsco(Sink& w, std::uint16_t configuration) {
  TRY(write_chunk_header(w, "LSCO", 2));
  return put_be(w, configuration);
}

Written write_frte(Sink& w, std::uint32_t frames) {
  TRY(write_chunk_header(w, "FRTE", 6));
  TRY(put_be(w, frames));
  return put_be(w, std::uint16_t{75});
}

Written write_dstf(Sink& w, std::span<const std::uint8_t> frame) {
  // The header holds the true frame length without the pad byte; plan_dst counts the pad
  // separately.
  TRY(write_chunk_header(w, "DSTF", frame.size()));
  TRY(put(w, frame));
  return write_pad_if_odd(w, frame.size());
}

Written write_dsti(Sink& w, std::span<const std::pair<std::uint64_t, std::uint32_t>> entries) {
  TRY(write_chunk_header(w, "DSTI", 12 * std::uint64_t{entries.size()}));
  for (const auto& [offset, length] : entries) {
    TRY(put_be(w, offset));
    TRY(put_be(w, length));
  }
  return {};
}

Written write_mark(Sink& w, const markers::Marker& m) {
  // 22 holds only while the field types keep their widths: offset, mark type, channel and text
  // length take 12 bytes, which leaves 10 for hours, minutes, seconds, samples and track_flags
  // together.
  TRY(write_chunk_header(w, "MARK", 22 + std::uint64_t{m.text.size()}));
  TRY(put_be(w, m.hours));
  TRY(put_be(w, m.minutes));
  TRY(put_be(w, m.seconds));
  TRY(put_be(w, m.samples));
  TRY(put_be(w, static_cast<std::uint32_t>(m.offset)));
  TRY(put_be(w, static_cast<std::uint16_t>(m.mark_type)));
  TRY(put_be(w, std::uint16_t{0}));  // markChannel: all channels
  TRY(put_be(w, m.track_flags));
  TRY(put_be(w, static_cast<std::uint32_t>(m.text.size())));
  TRY(put(w, ascii(m.text)));
  return write_pad_if_odd(w, m.text.size());
}

Written write_text_chunk(Sink& w, std::string_view id, std::string_view text) {
  // A 5-byte text gives 9 here and 5 in the length field, and the chunk takes 22 bytes on disk.
  TRY(write_chunk_header(w, id, 4 + std::uint64_t{text.size()}));
  TRY(put_be(w, static_cast<std::uint32_t>(text.size())));
  TRY(put(w, ascii(text)));
  return write_pad_if_odd(w, text.size());
}

Written write_comt(Sink& w, std::uint16_t year, std::uint8_t month, std::uint8_t day, bool file_history,
                   std::string_view text) {
  // The only chunk whose size counts its pad byte.
  const std::uint64_t n = text.size();
  // For a 5-byte text the header says 16 + 6 = 22, while the text length field below still says 5.
  TRY(write_chunk_header(w, "COMT", 16 + padded(n)));
  TRY(put_be(w, std::uint16_t{1}));
  TRY(put_be(w, year));
  TRY(put_be(w, month));
  TRY(put_be(w, day));
  TRY(put_be(w, std::uint8_t{0}));
  TRY(put_be(w, std::uint8_t{0}));
  TRY(put_be(w, std::uint16_t{file_history ? std::uint16_t{3} : std::uint16_t{0}}));
  TRY(put_be(w, std::uint16_t{0}));
  TRY(put_be(w, static_cast<std::uint32_t>(n)));
  TRY(put(w, ascii(text)));
  return write_pad_if_odd(w, n);
}

Written write_id3_chunk(Sink& w, std::span<const std::uint8_t> tag) {
  TRY(write_chunk_header(w, "ID3 ", tag.size()));
  TRY(put(w, tag));
  return write_pad_if_odd(w, tag.size());
}

DstPlan plan_dst(std::span<const std::uint32_t> frame_lengths, std::uint64_t first) {
  // Every DSTI entry points just past its DSTF header.
  DstPlan plan;
  plan.index.reserve(frame_lengths.size());
  std::uint64_t at = first;
  for (std::uint32_t len : frame_lengths) {
    // The index keeps the unpadded length. With first = 156 and lengths 5 and 8 the entries are
    // (156, 5) and (174, 8): 6 bytes of padded frame and the next 12-byte header lie between them.
    plan.index.emplace_back(at, len);
    const std::uint64_t chunk = 12 + padded(len);
    // The loop adds only the DSTF chunks. The total serves as the DST body size, which also holds
    // the 18-byte FRTE, so the starting value of plan.size matters.
    plan.size += chunk;
    at += chunk;
  }
  return plan;
}

FrameFill filling(const FrameSource& source) {
  // The returned function refers to source and must not outlive it.
  return [&source](std::vector<std::uint8_t>& into) -> Written {
    auto frame = source();
    if (!frame) return std::unexpected(std::move(frame.error()));
    into = std::move(*frame);
    return {};
  };
}

Written write_dsd_frames(Sink& w, std::uint32_t count, std::uint32_t frame_size, const FrameFill& fill) {
  std::vector<std::uint8_t> frame;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (auto r = fill(frame); !r) return r;
    // Checked before writing, because a sound size declared from count and frame_size would no
    // longer fit the data.
    if (frame.size() != frame_size)
      return std::unexpected(ContainerError::FrameLengthMismatch{i, frame_size, frame.size()});
    TRY(put(w, frame));
  }
  return {};
}

Written write_dstf_frames(Sink& w, std::span<const std::uint32_t> frame_lengths, const FrameSource& source) {
  for (std::size_t i = 0; i < frame_lengths.size(); ++i) {
    auto frame = source();
    if (!frame) return std::unexpected(std::move(frame.error()));
    const auto n = static_cast<std::uint32_t>(i);
    // The sizes and index offsets were computed from these lengths, so a frame of another length
    // is refused before any of it is written.
    if (frame->size() != frame_lengths[i])
      return std::unexpected(ContainerError::FrameLengthMismatch{n, frame_lengths[i], frame->size()});
    TRY(write_dstf(w, *frame));
  }
  return {};
}

// Must equal the byte count that write_track_tags produces, since it goes into the FRM8 size
// before the tags are written. A new tag chunk has to be added to both.
std::uint64_t track_tags_on_disk(const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers) {
  // This shortcut relies on has_tags() being true whenever write_track_tags would write something.
  if (!markers && !meta.has_tags()) return 0;
  std::uint64_t total = 0;
  if (auto diin = diin_size(meta, markers)) total += 12 + *diin;
  if (filled(meta.album)) total += 28 + padded(meta.album->size());
  const auto tag = meta.id3_v2();
  if (!tag.empty()) total += 12 + padded(tag.size());
  return total;
}

Written write_track_tags(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers) {
  if (auto diin = diin_size(meta, markers)) {
    TRY(write_chunk_header(w, "DIIN", *diin));
    if (markers) {
      for (const auto& m : markers->markers) TRY(write_mark(w, m));
    }
    if (filled(meta.artist)) TRY(write_text_chunk(w, "DIAR", *meta.artist));
    if (filled(meta.title)) TRY(write_text_chunk(w, "DITI", *meta.title));
  }
  if (filled(meta.album)) TRY(write_comt(w, 0, 0, 0, false, *meta.album));
  const auto tag = meta.id3_v2();
  if (!tag.empty()) TRY(write_id3_chunk(w, tag));
  return {};
}

Written write_dff_dsd_marked(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers,
                             std::uint32_t frame_count, std::uint32_t frame_size, const FrameSource& source) {
  return write_dff_dsd_marked(w, meta, markers, frame_count, frame_size, filling(source));
}

Written DsdWriter::write_head(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers,
                             std::uint32_t frame_count, std::uint32_t frame_size) {
  const std::uint8_t c = meta.channel_count;
  const std::uint64_t tags = track_tags_on_disk(meta, markers);
  // Widened before multiplying, because a 32-bit product would wrap once the audio reaches 4 GiB.
  const std::uint64_t d = std::uint64_t{frame_count} * frame_size;
  const std::uint64_t chnl = 4 * std::uint64_t{c};
  // 66 is "SND " 4, FS 16, the fixed part of CHNL 14 and CMPR 32. 110 adds the form type 4, FVER
  // 16, the PROP header 12 and the DSD header 12. The FRM8 header itself is not counted.
  TRY(write_form_head(w, 110 + chnl + padded(d) + tags, 66 + chnl));
  TRY(write_fs(w, meta.sample_rate));
  TRY(write_chnl(w, c));
  TRY(write_cmpr_dsd(w));
  return write_chunk_header(w, "DSD ", d);
}

std::expected<DsdWriter, ContainerError> DsdWriter::begin(Sink& w, const TrackMeta& meta,
                                                         const std::optional<markers::MarkerSet>& markers,
                                                         std::uint32_t frame_count, std::uint32_t frame_size) {
  const std::uint8_t c = meta.channel_count;
  // Must run before the remainder below, which would divide by zero for a count of 0.
  if (auto r = check_channels(c); !r) return std::unexpected(std::move(r.error()));
  if (frame_size % c != 0) return std::unexpected(ContainerError::FrameLengthMismatch{0, 0, frame_size});
  if (auto r = write_head(w, meta, markers, frame_count, frame_size); !r) return std::unexpected(std::move(r.error()));
  return DsdWriter(w, meta, markers, frame_count, frame_size);
}

Written DsdWriter::drain() {
  if (auto r = behind_->drain(); !r) return std::unexpected(ContainerError::io(r.error()));
  return {};
}

Written DsdWriter::recount(Sink& head) {
  TRY(drain());
  // Takes the frames added so far as the new count, so finish accepts them. The new head is as
  // long as the first, since the count changes only values in fixed-width fields, and can
  // therefore replace it in place.
  frame_count_ = frames_;
  return write_head(head, meta_, markers_, frame_count_, frame_size_);
}

Written DsdWriter::add(std::span<const std::span<const std::uint8_t>> pieces) {
  std::uint64_t size = 0;
  for (const auto& piece : pieces) size += piece.size();
  // The pieces together must make one whole frame. A wrong total is refused before any piece is
  // written, and the frame is counted only after the last piece.
  if (size != frame_size_) return std::unexpected(ContainerError::FrameLengthMismatch{frames_, frame_size_, size});
  for (const auto& piece : pieces) TRY(put(*behind_, piece));
  ++frames_;
  return {};
}

Written DsdWriter::finish() {
  // The head already declares frame_count_ frames, so a shortfall is an error unless recount has
  // rewritten the head first.
  if (frames_ != frame_count_) return std::unexpected(ContainerError::SourceEnded{frame_count_, frames_});
  // The pad closes the sound chunk and must come before the tags, whose first header has to start
  // at an even offset.
  TRY(write_pad_if_odd(*behind_, std::uint64_t{frame_count_} * frame_size_));
  TRY(write_track_tags(*behind_, meta_, markers_));
  return drain();
}

Written write_dff_dsd_marked(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers,
                             std::uint32_t frame_count, std::uint32_t frame_size, const FrameFill& fill) {
  auto writer = DsdWriter::begin(w, meta, markers, frame_count, frame_size);
  if (!writer) return std::unexpected(std::move(writer.error()));
  std::vector<std::uint8_t> frame;
  for (std::uint32_t i = 0; i < frame_count; ++i) {
    if (auto r = fill(frame); !r) return r;
    // Built anew for each frame, since fill may have moved the vector's storage.
    const std::span<const std::uint8_t> whole(frame);
    TRY(writer->add(std::span(&whole, 1)));
  }
  return writer->finish();
}

Written write_dff_dst_marked(Sink& w, const TrackMeta& meta, const std::optional<markers::MarkerSet>& markers,
                             std::span<const std::uint32_t> frame_lengths, const FrameSource& source) {
  const std::uint8_t c = meta.channel_count;
  TRY(check_channels(c));
  if (frame_lengths.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(ContainerError::TooManyFrames{frame_lengths.size()});
  const auto k = static_cast<std::uint32_t>(frame_lengths.size());
  const std::uint64_t chnl = 4 * std::uint64_t{c};

  // 148 + chnl is the file offset of the first frame's data: 118 + chnl bytes up to the DST body,
  // 18 for FRTE and 12 for the first DSTF header. Stereo gives 156.
  const DstPlan plan = plan_dst(frame_lengths, 148 + chnl);
  const std::uint64_t f = plan.size;
  const std::uint64_t tags = track_tags_on_disk(meta, markers);

  // 118 counts the form type, FVER, the PROP header and fixed PROP body (94), the DST header (12)
  // and the DSTI header (12).
  TRY(write_form_head(w, 118 + chnl + f + 12 * std::uint64_t{k} + tags, 62 + chnl));
  TRY(write_fs(w, meta.sample_rate));
  TRY(write_chnl(w, c));
  TRY(write_cmpr_dst(w));
  TRY(write_chunk_header(w, "DST ", f));
  TRY(write_frte(w, k));
  TRY(write_dstf_frames(w, frame_lengths, source));
  TRY(write_dsti(w, plan.index));
  return write_track_tags(w, meta, markers);
}

}  // namespace sacd_core::audio::container::dff

#undef TRY
