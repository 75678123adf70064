#include "orvisk/sacd/trevane/extract/area.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extract/em_tags.hpp"
#include "orvisk/sacd/trevane/extract/encode.hpp"
#include "orvisk/sacd/trevane/extract/frames.hpp"
#include "orvisk/sacd/trevane/extract/output_file.hpp"
#include "orvisk/sacd/trevane/extract/parallel_decode.hpp"
#include "orvisk/sacd/trevane/extract/pauses.hpp"
#include "orvisk/sacd/trevane/extract/sacd_text.hpp"
#include "orvisk/sacd/trevane/extract/subset_bound.hpp"
#include "orvisk/sacd/trevane/extract/track_writer.hpp"
#include "orvisk/sacd/trevane/names.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/dsf.hpp"
#include "sacd_core/audio/container/edit_master.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "sacd_core/audio/segment.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_desktop/paths.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::sacd::trevane::extract {
namespace {

namespace c = ::sacd_core::audio::container;
namespace area = ::sacd_core::audio::area;
namespace seg = ::sacd_core::audio::segment;
namespace dst = ::sacd_core::audio::dst;
namespace io = ::sacd_core::io;
using ::sacd_core::timecode::TimeCode;
using ::sacd_desktop::paths::Fine;
using ::sacd_desktop::paths::length_verdict;
using i18n::t;
using i18n::t_args;
using Refusal = std::unexpected<std::string>;

constexpr std::uint32_t kSampleRate = 2822400;
constexpr std::uint32_t kChannelFrameBytes = 4704;

ContainerError cancelled_error() { return io_error("extract cancelled"); }

template <class T>
const T* first_of(const std::vector<::sacd_core::read::Region>& regions) {
  for (const auto& r : regions) {
    if (const T* p = r.get_if<T>()) return p;
  }
  return nullptr;
}

std::string shown(const std::filesystem::path& p) { return names::path_text(p); }

std::string num(std::uint64_t n) { return std::to_string(n); }

// Everything one call works with once the checks have passed.
struct Area {
  const ::sacd_core::read::DiscArea* source = nullptr;
  std::uint8_t frame_format = 0;
  std::uint8_t channels = 0;
  std::uint32_t track_offset = 0;
  std::uint32_t track_count = 0;
  std::uint32_t first_lsn = 0;
  bool plain = false;
  std::vector<std::uint32_t> start_lsns;
  std::vector<TimeCode> starts, durations;
};

// Calls the caller's progress with a FramesDone.
struct Reporter {
  const ProgressFn& progress;
  void frames(std::uint64_t done, std::uint64_t total) const { progress(event::FramesDone{done, total}); }
};

// The frame sources the container writers pull from: one call per frame, a
// FramesDone before it and the cancel test after that.
struct SourceState {
  Reporter report;
  const CancelFn& cancel;
  std::span<const MultiplexedFrame> frames;
  FrameByteReader& reader;
  std::uint32_t total = 0;
  std::size_t counter = 0;
  PlainFrame buffer;

  std::expected<void, ContainerError> before_frame() {
    report.frames(counter, total);
    if (cancel()) return std::unexpected(cancelled_error());
    return {};
  }
  // `planes`: split into the two channels, else left as stored.
  std::expected<void, ContainerError> read_plain(bool planes) {
    if (counter >= frames.size()) {
      return std::unexpected(ContainerError::SourceEnded{total, static_cast<std::uint32_t>(counter)});
    }
    const auto read = planes ? read_plain_dsd_frame : read_plain_dsd_bytes;
    if (auto r = read(frames[counter].slices, reader, buffer); !r) return r;
    ++counter;
    return {};
  }
};

// The writer's frame and the reader's planes trade places each call, so
// both keep their buffers and no frame allocates.
c::dsf::FrameFill planar_plain_source(SourceState& s) {
  return [&s](c::dsf::Frame& into) -> std::expected<void, ContainerError> {
    if (auto r = s.before_frame(); !r) return r;
    if (auto r = s.read_plain(true); !r) return r;
    std::swap(into, s.buffer.frame.planes);
    return {};
  };
}

c::dff::FrameFill interleaved_plain_source(SourceState& s) {
  return [&s](std::vector<std::uint8_t>& into) -> std::expected<void, ContainerError> {
    if (auto r = s.before_frame(); !r) return r;
    if (auto r = s.read_plain(false); !r) return r;
    // As stored, a plain frame is already byte-interleaved by channel.
    std::swap(into, s.buffer.joined);
    return {};
  };
}

c::dff::FrameSource dst_source(SourceState& s) {
  return [&s]() -> std::expected<std::vector<std::uint8_t>, ContainerError> {
    if (auto r = s.before_frame(); !r) return std::unexpected(r.error());
    return read_frame_dst(s.frames, s.counter, s.reader, s.total);
  };
}

DecodeSettings decode_settings(const AreaExtractRequest& r, std::uint8_t channels) {
  return r.decode ? *r.decode : DecodeSettings::for_machine(channels);
}

std::vector<std::uint32_t> dst_lengths(std::span<const MultiplexedFrame> frames) {
  std::vector<std::uint32_t> out;
  out.reserve(frames.size());
  for (const auto& f : frames) out.push_back(static_cast<std::uint32_t>(f.byte_len()));
  return out;
}

// The time code `frames` frames from the start.
TimeCode time_code_at(std::uint64_t frames) {
  const std::uint64_t minutes = std::min<std::uint64_t>(frames / 4500, 255);
  const std::uint64_t rest = frames - minutes * 4500;
  return TimeCode{static_cast<std::uint8_t>(minutes), static_cast<std::uint8_t>(std::min<std::uint64_t>(rest / 75, 255)),
                  static_cast<std::uint8_t>(rest % 75)};
}

std::uint32_t music_frames(const Area& a, std::uint32_t n) {
  if (n == 0 || n > a.durations.size()) return 0;
  return a.durations[n - 1].frame_number().value_or(0);
}

const TrackExtra* extra_of(const ExtractTags& tags, std::uint32_t n) {
  return n >= 1 && n - 1 < tags.tracks.size() ? &tags.tracks[n - 1] : nullptr;
}

c::TrackMeta track_meta(const AreaExtractRequest& r, const Area& a, std::uint32_t n) {
  const TrackExtra* x = extra_of(r.tags, n);
  const OptText title = n - 1 < r.titles.size() ? r.titles[n - 1] : std::nullopt;
  c::TrackMeta m;
  m.extra_txxx = sacd_extra_txxx(r.tags, x, title);
  m.title = title;
  m.artist = x != nullptr && x->performer ? x->performer : r.album.tags.album_artist;
  m.album = r.album.album_title;
  m.genre = x != nullptr && x->genre ? x->genre : r.tags.genre;
  if (x != nullptr) {
    m.composer = x->composer;
    m.isrc = x->isrc;
    m.songwriter = x->songwriter;
    m.performer = x->performer;
  }
  m.publisher = r.tags.album_publisher;
  m.copyright = r.tags.album_copyright;
  m.catalog_number = r.tags.album_catalog;
  m.album_artist = r.tags.album_artist;
  m.track = a.track_offset + n;
  if (r.tags.track_total) m.track_total = a.track_offset + *r.tags.track_total;
  m.year = r.album.year;
  m.disc = r.tags.disc_number;
  m.disc_total = r.tags.disc_total;
  m.channel_count = a.channels;
  m.sample_rate = kSampleRate;
  return m;
}

// Whether no lost span overlaps the track's window.
bool intact(const Area& a, std::uint32_t n, bool keep_pause, std::span<const area::LostSpan> lost) {
  if (lost.empty()) return true;
  if (n == 0 || n > a.starts.size() || n > a.durations.size()) return false;
  const auto start = a.starts[n - 1].frame_number();
  const auto length = a.durations[n - 1].frame_number();
  if (!start || !length) return false;
  std::uint64_t lo = *start;
  std::optional<std::uint64_t> hi = std::uint64_t{*start} + *length;
  if (keep_pause) {
    lo = 0;
    if (n >= 2) {
      const auto ps = a.starts[n - 2].frame_number();
      const auto pl = a.durations[n - 2].frame_number();
      if (!ps || !pl) return false;
      lo = std::uint64_t{*ps} + *pl;
    }
    if (n == a.track_count) hi.reset();
  }
  if (hi && lo >= *hi) return true;
  for (const auto& span : lost) {
    const bool before = span.end_frame && *span.end_frame <= lo;
    const bool after = hi && span.frame >= *hi;
    if (!before && !after) return false;
  }
  return true;
}

// The checks every call makes before it reads audio (steps 1 to 6).
std::expected<Area, std::string> check_area(const ::sacd_core::read::Disc& disc, const AreaExtractRequest& r) {
  if (r.area_index >= disc.areas.size()) return Refusal(t_args("extract.no_area_with_index", {{"index", num(r.area_index)}}));
  const auto& src = disc.areas[r.area_index];
  const auto* atoc = area_toc_of(src);
  if (atoc == nullptr) {
    const ::sacd_core::edit_types::EditError missing{
        ::sacd_core::edit_types::EditError::RequiredRegionMissing{"AreaToc (TOC-1)"}};
    return Refusal(t_args("extract.area_not_typed", {{"err", missing.display()}}));
  }
  Area a;
  a.source = &src;
  a.frame_format = atoc->area_flags & 0x0F;
  a.channels = atoc->channel_count;
  a.track_offset = atoc->track_offset;
  a.track_count = atoc->track_count;
  a.first_lsn = atoc->track_start;
  // Plain DSD (formats 2 and 3) is extracted when it is stereo; DST
  // (format 0) always; nothing else.
  a.plain = plain_dsd_area(*atoc);
  if (a.plain && a.channels != 2) {
    return Refusal(t_args("extract.plain_dsd_must_be_stereo", {{"channels", num(a.channels)}}));
  }
  if (!a.plain && a.frame_format != 0) {
    return Refusal(t_args("extract.unsupported_frame_format", {{"format", num(a.frame_format)}}));
  }
  if (r.format == ExtractFormat::Dsf && r.keep_pause) return Refusal(t("extract.pause_needs_dsdiff"));
  const auto* trl1 = first_of<::sacd_core::trl1::Trl1>(src.toc_1);
  if (trl1 == nullptr) return Refusal(t("extract.no_track_list_1"));
  const auto* trl2 = first_of<::sacd_core::trl2::Trl2>(src.toc_1);
  if (trl2 == nullptr) return Refusal(t("extract.no_track_list_2"));
  a.start_lsns = trl1->track_start_address;
  for (const auto& s : trl2->starts) a.starts.push_back(s.time_code);
  for (const auto& d : trl2->durations) a.durations.push_back(d.time_code);
  if (src.audio.offset / 2048 + src.audio.len / 2048 > 0xFFFFFFFFull) return Refusal(t("extract.audio_range_exceeds_lsn"));
  return a;
}

// The cancel-aware end of one file: the sentence of a failed finalize, or
// "extraction cancelled" when the user asked to stop.
std::expected<void, std::string> finish(WriteResult written, std::unique_ptr<OutputFile> out,
                                        const std::filesystem::path& temp, const std::filesystem::path& final_path,
                                        const CancelFn& cancel, std::optional<std::uint32_t> track) {
  auto done = finalize(std::move(written), std::move(out), temp, final_path);
  if (done) return {};
  if (cancel()) return Refusal(t("extract.extraction_cancelled"));
  if (track) return Refusal(t_args("extract.track_error", {{"n", num(*track)}, {"err", done.error()}}));
  return Refusal(done.error());
}

std::expected<std::unique_ptr<OutputFile>, std::string> open_temp(const std::filesystem::path& temp) {
  auto out = OutputFile::create(temp);
  if (!out) return Refusal(t_args("extract.could_not_create", {{"path", shown(temp)}, {"err", out.error().message()}}));
  return std::move(*out);
}

struct Job {
  const ::sacd_core::read::Disc& disc;
  const ::sacd_core::fs::source::ByteSource& source;
  const AreaExtractRequest& r;
  const CancelFn& cancel;
  const ProgressFn& progress;
  const Area& a;
  SourceFrameReader reader;     // the DST decoder's chunk reads and the pause checks
  ReadAheadFrameReader ahead;   // plain frames and DST frames copied as they are, in disc order
};

// The per-track file of track n from `frames`.
WriteResult write_track(Job& job, std::span<const MultiplexedFrame> frames, OutputFile& out,
                        const c::TrackMeta& meta, const std::optional<c::markers::MarkerSet>& markers) {
  const Area& a = job.a;
  const auto count = static_cast<std::uint32_t>(frames.size());
  SourceState s{Reporter{job.progress}, job.cancel, frames, job.ahead, count, 0, {}};
  c::Sink& sink = out.sink();
  const std::uint32_t frame_size = std::uint32_t{a.channels} * kChannelFrameBytes;
  switch (job.r.format) {
    case ExtractFormat::Dsf:
      if (a.plain) return c::dsf::write_dsf(sink, meta, count, planar_plain_source(s));
      {
        // Decoded on the workers while a writer thread writes.
        ParallelDecoder<Planes> decoder(frames, job.reader, a.channels, count, decode_settings(job.r, a.channels),
                                        map_channels);
        return run_track_writer(decoder, count, job.progress, job.cancel, sink, meta);
      }
    case ExtractFormat::DffDsd:
      if (a.plain) return c::dff::write_dff_dsd_marked(sink, meta, markers, count, frame_size, interleaved_plain_source(s));
      {
        ParallelDecoder<std::vector<std::uint8_t>> decoder(frames, job.reader, a.channels, count,
                                                           decode_settings(job.r, a.channels),
                                                           [](DsdFrame&& f) { return map_interleave(std::move(f)); });
        return run_track_writer(decoder, count, job.progress, job.cancel, sink, meta, markers, frame_size);
      }
    case ExtractFormat::DffDst: {
      if (!a.plain) return c::dff::write_dff_dst_marked(sink, meta, markers, dst_lengths(frames), dst_source(s));
      if (frames.empty()) return std::unexpected(ContainerError::SourceEnded{1, 0});
      auto coded = encode_plain_dsd_track_chunked(
          frames, job.ahead, EncodeSettings{decode_threads(), job.r.level, std::max<std::size_t>(decode_threads(), 7133)},
          job.r.folder, [&](std::uint64_t d, std::uint64_t t) { s.report.frames(d, t); }, job.cancel);
      if (!coded) return std::unexpected(coded.error());
      std::size_t next = 0;
      return c::dff::write_dff_dst_marked(sink, meta, markers, coded->lengths(), [&] { return coded->read(next++); });
    }
    case ExtractFormat::EditMaster:
    case ExtractFormat::EditMasterDst:
      break;
  }
  return std::unexpected(io_error("not a per-track format"));
}

std::expected<std::uint64_t, std::string> extract_tracks(Job& job, const AreaNaming& naming,
                                                         std::span<const MultiplexedFrame> frames,
                                                         std::span<const area::LostSpan> lost) {
  const Area& a = job.a;
  const AreaExtractRequest& r = job.r;
  auto tracks = seg::segment(frames, r.keep_pause, a.start_lsns, a.first_lsn, a.starts, a.durations);
  if (!tracks) return Refusal(t_args("extract.segmentation_failed", {{"err", tracks.error().display()}}));

  if (r.selection) {
    std::set<std::uint32_t> numbers;
    for (const auto& tr : tracks->tracks) numbers.insert(tr.number);
    for (std::uint32_t n : *r.selection) {
      if (!numbers.contains(n)) {
        return Refusal(t_args("extract.track_not_in_area",
                              {{"n", num(a.track_offset + std::uint64_t{n})}, {"count", num(numbers.size())}}));
      }
    }
  }
  std::vector<const seg::TrackStream*> writes;
  std::vector<std::uint32_t> skipped;
  for (const auto& tr : tracks->tracks) {
    if (r.selection && std::ranges::find(*r.selection, tr.number) == r.selection->end()) continue;
    if (intact(a, tr.number, r.keep_pause, lost)) {
      writes.push_back(&tr);
    } else {
      skipped.push_back(tr.number);
    }
  }
  for (std::uint32_t n : skipped) job.progress(event::TrackSkipped{a.track_offset + std::uint64_t{n}});
  if (writes.empty()) {
    if (!lost.empty()) return Refusal(t_args("extract.corrupt_audio", {{"err", lost.front().error.display()}}));
    return Refusal(t("extract.no_track_selected"));
  }

  std::vector<std::pair<std::uint64_t, std::filesystem::path>> paths;
  for (const auto* tr : writes) paths.emplace_back(a.track_offset + std::uint64_t{tr->number}, naming.track_path(tr->number));
  if (auto dup = refuse_duplicate_paths(paths); !dup) return Refusal(dup.error());
  if (!r.overwrite) {
    for (const auto& [n, p] : paths) {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) {
        return Refusal(t_args("extract.file_already_exists", {{"path", shown(p)}}));
      }
    }
  }
  for (const auto& [n, p] : paths) {
    const auto verdict = length_verdict(p);
    if (!std::holds_alternative<Fine>(verdict)) return Refusal(names::too_long_message(p, verdict));
  }

  for (std::size_t i = 0; i < writes.size(); ++i) {
    const seg::TrackStream& tr = *writes[i];
    const std::uint32_t n = tr.number;
    const std::filesystem::path& final_path = paths[i].second;
    job.progress(event::TrackStarted{i + 1, a.track_offset + std::uint64_t{n}, writes.size()});
    const c::TrackMeta meta = track_meta(r, a, n);
    const std::filesystem::path temp = partial_path(final_path);
    auto out = open_temp(temp);
    if (!out) return Refusal(out.error());
    const auto drop = [&](std::string sentence) {
      out->reset();
      io::remove_quietly(temp);
      return Refusal(std::move(sentence));
    };
    const TrackExtra* x = extra_of(r.tags, n);
    const std::span<const std::uint32_t> index_marks =
        x != nullptr ? std::span<const std::uint32_t>(x->index_marks) : std::span<const std::uint32_t>{};
    std::optional<c::markers::MarkerSet> markers;
    const std::uint32_t music = music_frames(a, n);
    const auto count = static_cast<std::uint32_t>(tr.frames.size());
    if (r.keep_pause) {
      const std::uint32_t pause = pause_before_track(static_cast<std::uint8_t>(n), a.starts, a.durations);
      const std::uint64_t need = std::uint64_t{pause} + music;
      if (music == 0 || count < need) {
        return drop(t_args("extract.pause_marks_do_not_fit", {{"track", num(n)}, {"need", num(need)}, {"got", num(count)}}));
      }
      auto m = c::markers::track_file_markers_with_indexes(pause, music, index_marks);
      if (!m) return drop(t_args("extract.segmentation_failed", {{"err", m.error().display()}}));
      markers = std::move(*m);
    } else if (music > 0 && count >= music) {
      if (auto m = c::markers::track_file_markers_with_indexes(0, music, index_marks)) markers = std::move(*m);
    }
    if (markers && x != nullptr) {
      std::uint8_t flags = 0;
      for (std::size_t b = 0; b < 4; ++b) flags |= static_cast<std::uint8_t>((x->mute_flags[b] & 1) << b);
      if (auto set = markers->set_track_mute_flags(std::span(&flags, 1)); !set) {
        return drop(t_args("extract.segmentation_failed", {{"err", set.error().display()}}));
      }
    }
    WriteResult written = write_track(job, tr.frames, **out, meta, markers);
    if (auto done = finish(std::move(written), std::move(*out), temp, final_path, job.cancel, n); !done) {
      return Refusal(done.error());
    }
    job.progress(event::FileFinished{n});
  }

  if (!r.keep_pause) {
    const FrameLookup lookup = frame_lookup(frames);
    for (const auto* tr : writes) {
      if (job.cancel()) break;
      const std::uint32_t n = tr->number;
      const std::uint32_t pause = pause_before_track(static_cast<std::uint8_t>(n), a.starts, a.durations);
      if (pause == 0 || n > a.starts.size()) continue;
      const auto start = a.starts[n - 1].frame_number();
      if (!start) continue;
      const std::uint32_t first = *start > pause ? *start - pause : 0;
      if (pause_has_sound(frames, lookup, first, pause, job.reader, a.channels, a.plain)) {
        job.progress(event::PauseHasSound{a.track_offset + std::uint64_t{n}});
      }
    }
  }
  return writes.size();
}

std::expected<std::uint64_t, std::string> extract_edit_master(Job& job, const AreaNaming& naming,
                                                              std::span<const MultiplexedFrame> frames) {
  const Area& a = job.a;
  const AreaExtractRequest& r = job.r;
  const std::filesystem::path final_path = naming.edit_master_path();
  const auto verdict = length_verdict(final_path);
  if (!std::holds_alternative<Fine>(verdict)) return Refusal(names::too_long_message(final_path, verdict));
  std::error_code ec;
  if (!r.overwrite && std::filesystem::exists(std::filesystem::symlink_status(final_path, ec))) {
    return Refusal(t_args("extract.file_already_exists", {{"path", shown(final_path)}}));
  }

  std::vector<std::vector<TimeCode>> index_lists;
  std::vector<std::uint8_t> mute_flags;
  for (std::uint32_t n = 1; n <= a.starts.size(); ++n) {
    std::vector<TimeCode> list;
    const TrackExtra* x = extra_of(r.tags, n);
    const std::uint64_t start = a.starts[n - 1].frame_number().value_or(0);
    if (x != nullptr) {
      for (std::uint32_t mark : x->index_marks) list.push_back(time_code_at(start + mark));
    }
    index_lists.push_back(std::move(list));
    std::uint8_t flags = 0;
    if (x != nullptr) {
      for (std::size_t b = 0; b < 4; ++b) flags |= static_cast<std::uint8_t>((x->mute_flags[b] & 1) << b);
    }
    mute_flags.push_back(flags);
  }
  auto markers = c::markers::build_markers(a.starts, a.durations, index_lists);
  if (!markers) return Refusal(t_args("extract.building_markers_failed", {{"err", markers.error().display()}}));
  if (auto set = markers->set_track_mute_flags(mute_flags); !set) {
    return Refusal(t_args("extract.building_markers_failed", {{"err", set.error().display()}}));
  }

  std::string stem = "disc";
  const std::string image_stem = job.disc.source_iso.stem().string();
  if (!image_stem.empty() && ::sacd_desktop::unicode::is_valid_utf8(image_stem)) stem = image_stem;
  const std::string emid = fmt::format("SACD-EM {}-{}ch", stem, a.channels);
  const c::edit_master::EmTags em = build_em_tags(job.disc, r.area_index, a.track_count, job.source);

  job.progress(event::TrackStarted{1, 1, 1});
  const std::filesystem::path temp = partial_path(final_path);
  auto out = open_temp(temp);
  if (!out) return Refusal(out.error());
  const auto count = static_cast<std::uint32_t>(frames.size());
  SourceState s{Reporter{job.progress}, job.cancel, frames, job.ahead, count, 0, {}};
  c::Sink& sink = (*out)->sink();
  WriteResult written;
  if (a.plain && r.format == ExtractFormat::EditMaster) {
    written = c::edit_master::write_edit_master_dsd(sink, a.channels, markers->markers, em, count,
                                                    std::uint32_t{a.channels} * kChannelFrameBytes, emid,
                                                    interleaved_plain_source(s));
  } else if (a.plain) {
    auto coded = encode_plain_dsd_track_chunked(
        frames, job.ahead, EncodeSettings{decode_threads(), r.level, std::max<std::size_t>(decode_threads(), 7133)},
        r.folder, [&](std::uint64_t d, std::uint64_t t) { s.report.frames(d, t); }, job.cancel);
    if (!coded) {
      written = std::unexpected(coded.error());
    } else {
      std::size_t next = 0;
      written = c::edit_master::write_edit_master_dst(sink, a.channels, markers->markers, em, emid, coded->lengths(),
                                                      [&] { return coded->read(next++); });
    }
  } else {
    written = c::edit_master::write_edit_master_dst(sink, a.channels, markers->markers, em, emid, dst_lengths(frames),
                                                    dst_source(s));
  }
  if (auto done = finish(std::move(written), std::move(*out), temp, final_path, job.cancel, std::nullopt); !done) {
    return Refusal(done.error());
  }
  job.progress(event::FileFinished{1});
  return 1;
}

}  // namespace

const ::sacd_core::area_toc::AreaToc* area_toc_of(const ::sacd_core::read::DiscArea& area) {
  return first_of<::sacd_core::area_toc::AreaToc>(area.toc_1);
}

bool plain_dsd_area(const ::sacd_core::area_toc::AreaToc& toc) {
  const std::uint8_t frame_format = toc.area_flags & 0x0F;
  return frame_format == 2 || frame_format == 3;
}

std::string_view area_variant(const ::sacd_core::area_toc::AreaToc& toc) {
  return (toc.area_config & 0x1F) == 0 ? "Stereo" : "Multichannel";
}

AreaNaming naming_of(const AreaExtractRequest& r, const ::sacd_core::area_toc::AreaToc& toc) {
  AreaNaming naming;
  naming.folder = r.folder;
  naming.masks = r.masks;
  naming.album = r.album;
  naming.tags = r.tags;
  naming.titles = r.titles;
  naming.area_name = std::string(area_variant(toc));
  naming.format_name = std::string(format_label(r.format, plain_dsd_area(toc)));
  naming.track_count = toc.track_count;
  naming.track_offset = toc.track_offset;
  naming.format = static_cast<std::uint8_t>(r.format);
  return naming;
}

std::string_view format_label(ExtractFormat format, bool plain_area) {
  switch (format) {
    case ExtractFormat::Dsf: return "DSF";
    case ExtractFormat::DffDsd: return "DFF-DSD";
    case ExtractFormat::DffDst: return "DFF-DST";
    case ExtractFormat::EditMaster: return plain_area ? "Edit Master DSD" : "Edit Master DST";
    case ExtractFormat::EditMasterDst: return "Edit Master DST";
  }
  return "DSF";
}

std::expected<void, std::string> refuse_duplicate_paths(
    const std::vector<std::pair<std::uint64_t, std::filesystem::path>>& files) {
  std::map<std::string, std::uint64_t> seen;
  for (const auto& [n, p] : files) {
    auto [it, fresh] = seen.emplace(::sacd_desktop::unicode::fold_case(p.lexically_normal().string()), n);
    if (!fresh) {
      return Refusal(t_args("extract.duplicate_file_name",
                            {{"first", num(it->second)}, {"second", num(n)}, {"name", shown(p.filename())}}));
    }
  }
  return {};
}

std::expected<std::uint64_t, std::string> extract_area(const ::sacd_core::read::Disc& disc,
                                                       const ::sacd_core::fs::source::ByteSource& source,
                                                       const AreaExtractRequest& r, const CancelFn& cancel,
                                                       const ProgressFn& progress) {
  auto checked = check_area(disc, r);
  if (!checked) return Refusal(checked.error());
  const Area& a = *checked;
  const bool per_track = is_per_track(r.format);

  const auto bound = subset_stop_bound(per_track, r.keep_pause, r.selection, a.track_count, a.starts, a.durations);

  // A failed read reaches the reassembly as a header that ran short.
  const area::ReadFn read = [&source](std::uint64_t offset, std::size_t len)
      -> std::expected<std::vector<std::uint8_t>, area::AudioError> {
    auto bytes = source.read_at(offset, len);
    if (!bytes) return std::unexpected(area::AudioError::Truncated{8 * len, 0});
    return std::move(*bytes);
  };
  const area::AreaSpan span{a.source->audio.offset, a.source->audio.len, a.frame_format, a.channels};
  std::vector<MultiplexedFrame> frames;
  std::vector<area::LostSpan> lost;
  if (auto strict = area::extract_frames_until(span, bound, read)) {
    frames = std::move(*strict);
  } else if (!per_track) {
    return Refusal(t_args("extract.corrupt_audio", {{"err", strict.error().display()}}));
  } else {
    area::TolerantScan scan = area::extract_frames_tolerant(span, read);
    if (scan.frames.empty()) return Refusal(t_args("extract.corrupt_audio", {{"err", strict.error().display()}}));
    frames = std::move(scan.frames);
    lost = std::move(scan.lost);
  }

  const auto folder_verdict = length_verdict(r.folder);
  if (!std::holds_alternative<Fine>(folder_verdict)) return Refusal(names::too_long_message(r.folder, folder_verdict));
  if (auto made = io::create_folders(r.folder, 0777); !made) {
    return Refusal(t_args("extract.could_not_create", {{"path", shown(r.folder)}, {"err", made.error().message()}}));
  }

  const AreaNaming naming = naming_of(r, *area_toc_of(*a.source));
  Job job{disc, source, r, cancel, progress, a, SourceFrameReader(source), ReadAheadFrameReader(source, frames_end(frames))};
  if (per_track) return extract_tracks(job, naming, frames, lost);
  return extract_edit_master(job, naming, frames);
}

}  // namespace orvisk::sacd::trevane::extract
