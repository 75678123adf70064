/*
 * Writes DSDIFF Edit Master files, with plain DSD or DST sound, in one forward pass. Chunk sizes
 * come before their contents, so measure_tail and the size formulas work out everything first, and
 * the writers must then produce exactly those bytes. Both layouts put the properties before the
 * sound and share write_tail for the DIIN, COMT and ID3 chunks after it; DST adds a frame index
 * between sound and tail. Changing what a chunk holds means changing its size formula too. The
 * first failed write ends the job.
 */
#include "sacd_core/audio/container/edit_master.hpp"

#include <limits>
#include <utility>

namespace sacd_core::audio::container::edit_master {
namespace {

using error::ContainerError;

// Hands the failed result back unchanged, so it fits expressions of the enclosing function's own
// return type. The expression is evaluated once.
#define TRY(expr)                         \
  do {                                    \
    if (auto r_ = (expr); !r_) return r_; \
  } while (false)

// Rounds up to even: 5 becomes 6. A chunk's own header holds the unpadded size, while the
// enclosing chunk counts the pad byte.
std::uint64_t padded(std::uint64_t n) { return n + (n % 2); }

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::uint64_t diin_size(std::span<const markers::Marker> markers, std::string_view emid,
                        const std::optional<std::string>& artist, const std::optional<std::string>& title) {
  // Must mirror write_diin. The 12 is the EMID header, counted even for an empty emid; a mark
  // takes 12 + 22 fixed bytes and a text chunk 12 + 4 for its length. A 5-byte emid and one mark
  // without text give 12 + 6 + 34 = 52.
  std::uint64_t size = 12 + padded(emid.size());
  for (const auto& m : markers) size += 34 + padded(m.text.size());
  if (artist) size += 16 + padded(artist->size());
  if (title) size += 16 + padded(title->size());
  return size;
}

// What follows the sound: DIIN, COMT and the ID3 chunks, measured up front.
struct Tail {
  std::uint64_t diin = 0;  // I
  // The rendered tags are kept, so the bytes measured are the very bytes written later.
  std::vector<std::vector<std::uint8_t>> id3;
  std::uint64_t bytes = 0;  // 12 + I + COMT + Y
};

Tail measure_tail(std::span<const markers::Marker> markers, const EmTags& tags, std::string_view emid) {
  Tail t;
  t.diin = diin_size(markers, emid, tags.artist, tags.title);
  // The leading 12 is the DIIN header. The 28 is the COMT header of 12 plus 16 fixed bytes ahead
  // of the comment text.
  t.bytes = 12 + t.diin + 28 + padded(tags.comment.size());
  for (const auto& b : tags.id3_tags) {
    t.id3.push_back(b.render());
    t.bytes += 12 + padded(t.id3.back().size());
  }
  return t;
}

Written write_tail(Sink& w, std::span<const markers::Marker> markers, const EmTags& tags, std::string_view emid,
                   const Tail& t) {
  // Takes the same arguments as measure_tail; other values here would break the FRM8 size already
  // written.
  TRY(write_diin(w, markers, emid, tags.artist, tags.title));
  TRY(dff::write_comt(w, tags.year, tags.month, tags.day, true, tags.comment));
  for (const auto& tag : t.id3) TRY(dff::write_id3_chunk(w, tag));
  return {};
}

Written check_channels(std::uint8_t c) {
  if (!dff::channel_ids(c)) return std::unexpected(ContainerError::UnsupportedChannels{c});
  return {};
}

// FS through ABSS, then LSCO: a count without a configuration stops after ABSS.
Written write_properties(Sink& w, std::uint8_t channels, bool dst) {
  TRY(dff::write_fs(w, dff::kSampleRate));
  TRY(dff::write_chnl(w, channels));
  // The two compression names differ in length, which makes the PROP chunk 4 bytes longer for DSD
  // than for DST.
  TRY(dst ? dff::write_cmpr_dst(w) : dff::write_cmpr_dsd(w));
  TRY(dff::write_abss(w));
  const auto config = loudspeaker_config(channels);
  if (!config) return std::unexpected(ContainerError::UnsupportedChannels{channels});
  return dff::write_lsco(w, *config);
}

Written check_dst(std::uint8_t c, std::span<const std::uint32_t> lengths) {
  TRY(check_channels(c));
  // The frame count is stored in 32 bits, so a longer list is refused before it is narrowed.
  if (lengths.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(ContainerError::TooManyFrames{lengths.size()});
  return {};
}

// The DST layout, frames taken from `source`.
Written write_dst(Sink& w, std::uint8_t c, std::span<const markers::Marker> markers, const EmTags& tags,
                  std::string_view emid, std::span<const std::uint32_t> lengths, const FrameSource& source) {
  TRY(check_dst(c, lengths));
  const auto k = static_cast<std::uint32_t>(lengths.size());
  const std::uint64_t chnl = 4 * std::uint64_t{c};
  // File offset of the first frame's data: 16 for the FRM8 head, 16 for FVER, 108 + chnl for PROP,
  // 12 for the DST header, 18 for FRTE and 12 for the first DSTF header. Stereo gives 190.
  const dff::DstPlan plan = dff::plan_dst(lengths, 182 + chnl);
  const Tail tail = measure_tail(markers, tags, emid);

  // FRM8 size without its own header: 4 form type + 16 FVER + 108 PROP + 12 DST header + 12 DSTI
  // header = 152. Each index entry adds 12 bytes.
  TRY(dff::write_chunk_header(w, "FRM8", 152 + chnl + plan.size + 12 * std::uint64_t{k} + tail.bytes));
  TRY(put(w, bytes_of("DSD ")));
  TRY(dff::write_fver(w));
  TRY(write_em_prop(w, c));
  TRY(dff::write_chunk_header(w, "DST ", plan.size));
  TRY(dff::write_frte(w, k));
  TRY(dff::write_dstf_frames(w, lengths, source));
  // The index was planned from the lengths before any frame was pulled, so it holds only if the
  // frames match those lengths.
  TRY(dff::write_dsti(w, plan.index));
  return write_tail(w, markers, tags, emid, tail);
}

}  // namespace

// Gives the LSCO value. Other counts have none, which makes write_properties fail after it has
// written ABSS.
std::optional<std::uint16_t> loudspeaker_config(std::uint8_t channels) {
  switch (channels) {
    case 2: return 0;
    case 5: return 3;
    case 6: return 4;
    default: return std::nullopt;
  }
}

Written write_em_prop(Sink& w, std::uint8_t channels) {
  TRY(check_channels(channels));
  // 96 fits the DST compression name, which is why this function always passes true for dst.
  // Stereo gives 96 + 8 = 104.
  TRY(dff::write_chunk_header(w, "PROP", 96 + 4 * std::uint64_t{channels}));
  TRY(put(w, bytes_of("SND ")));
  return write_properties(w, channels, true);
}

Written write_diin(Sink& w, std::span<const markers::Marker> markers, std::string_view emid,
                   const std::optional<std::string>& artist, const std::optional<std::string>& title) {
  TRY(dff::write_chunk_header(w, "DIIN", diin_size(markers, emid, artist, title)));
  // EMID is written even when empty, as diin_size assumes.
  TRY(dff::write_chunk_header(w, "EMID", emid.size()));
  TRY(put(w, bytes_of(emid)));
  TRY(dff::write_pad_if_odd(w, emid.size()));
  for (const auto& m : markers) TRY(dff::write_mark(w, m));
  // A present but empty text still gets a chunk; only nullopt leaves it out.
  if (artist) TRY(dff::write_text_chunk(w, "DIAR", *artist));
  if (title) TRY(dff::write_text_chunk(w, "DITI", *title));
  return {};
}

Written write_edit_master_dsd(Sink& w, std::uint8_t c, std::span<const markers::Marker> markers, const EmTags& tags,
                              std::uint32_t frame_count, std::uint32_t frame_size, std::string_view emid,
                              const FrameSource& source) {
  return write_edit_master_dsd(w, c, markers, tags, frame_count, frame_size, emid, dff::filling(source));
}

Written write_edit_master_dsd(Sink& w, std::uint8_t c, std::span<const markers::Marker> markers, const EmTags& tags,
                              std::uint32_t frame_count, std::uint32_t frame_size, std::string_view emid,
                              const dff::FrameFill& fill) {
  TRY(check_channels(c));
  if (frame_size % c != 0) return std::unexpected(ContainerError::FrameLengthMismatch{0, 0, frame_size});
  const Tail tail = measure_tail(markers, tags, emid);
  // Widened before multiplying: two hours of stereo, 540000 frames of 9408 bytes, make 5080320000,
  // more than 32 bits hold.
  const std::uint64_t d = std::uint64_t{frame_count} * frame_size;
  const std::uint64_t chnl = 4 * std::uint64_t{c};

  // 144 is 4 form type + 16 FVER + 12 PROP header + 100 PROP contents + 12 sound header; chnl
  // covers the channel ids.
  TRY(dff::write_form_head(w, 144 + chnl + padded(d) + tail.bytes, 100 + chnl));
  TRY(write_properties(w, c, false));
  TRY(dff::write_chunk_header(w, "DSD ", d));
  TRY(dff::write_dsd_frames(w, frame_count, frame_size, fill));
  TRY(dff::write_pad_if_odd(w, d));
  return write_tail(w, markers, tags, emid, tail);
}

Written write_edit_master_dst(Sink& w, std::uint8_t channels, std::span<const markers::Marker> markers,
                              const EmTags& tags, std::string_view emid, std::span<const std::uint32_t> frame_lengths,
                              std::vector<std::vector<std::uint8_t>> frames, std::uint32_t expected_frames) {
  // Runs here as well as in write_dst, because the length count is narrowed to 32 bits below.
  TRY(check_dst(channels, frame_lengths));
  // The count the caller announced and the lengths it listed must agree, or
  // the file would hold other frames than it was asked to.
  if (expected_frames != frame_lengths.size())
    return std::unexpected(
        ContainerError::SourceEnded{expected_frames, static_cast<std::uint32_t>(frame_lengths.size())});
  const auto k = static_cast<std::uint32_t>(frame_lengths.size());
  std::uint32_t i = 0;
  // Each frame is handed over and so freed as soon as it is written.
  const FrameSource next = [&]() -> std::expected<std::vector<std::uint8_t>, ContainerError> {
    // frames may be shorter than the list of lengths; this turns the gap into an error that tells
    // how many frames were delivered.
    if (i >= frames.size()) return std::unexpected(ContainerError::SourceEnded{k, i});
    return std::exchange(frames[i++], {});
  };
  return write_dst(w, channels, markers, tags, emid, frame_lengths, next);
}

Written write_edit_master_dst(Sink& w, std::uint8_t channels, std::span<const markers::Marker> markers,
                              const EmTags& tags, std::string_view emid, std::span<const std::uint32_t> frame_lengths,
                              const FrameSource& source) {
  return write_dst(w, channels, markers, tags, emid, frame_lengths, source);
}

}  // namespace sacd_core::audio::container::edit_master

#undef TRY
