#include "orvisk/sacd/trevane/extract/area.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <variant>

#include "orvisk/i18n.hpp"
#include "orvisk/path_text.hpp"
#include "orvisk/sacd/trevane/extract/cutter.hpp"
#include "orvisk/sacd/trevane/extract/em_tags.hpp"
#include "orvisk/sacd/trevane/extract/encode.hpp"
#include "orvisk/sacd/trevane/extract/frames.hpp"
#include "orvisk/sacd/trevane/extract/output_file.hpp"
#include "orvisk/sacd/trevane/extract/parallel_decode.hpp"
#include "orvisk/sacd/trevane/extract/pauses.hpp"
#include "orvisk/sacd/trevane/extract/sacd_text.hpp"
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

// Track n's window: its music, or with `keep_pause` everything from the end
// of the previous track's music (from frame 0 for the first track) to the
// end of its own, the last track also taking what follows. The table of
// contents has passed the segmentation's checks, so no code is the
// sentinel and the ends do not fall.
TrackWindow window_of_track(const Area& a, std::uint32_t n, bool keep_pause) {
  const auto end_of = [&](std::uint32_t k) {
    return a.starts[k - 1].frame_number().value_or(0) + a.durations[k - 1].frame_number().value_or(0);
  };
  TrackWindow w;
  w.end = end_of(n);
  if (keep_pause) {
    w.first = n == 1 ? 0 : std::min(end_of(n - 1), w.end);
    w.open_ended = n == a.starts.size();
  } else {
    w.first = a.starts[n - 1].frame_number().value_or(0);
  }
  return w;
}

// What damaged a track (or an Edited Master's area) when the reassembly
// lost nothing that tells more.
constexpr std::string_view kBrokenRun = "frames missing, repeated or out of place by their Time_Codes";
constexpr std::string_view kWrongLength = "a plain DSD frame that is not 9408 bytes long";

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

std::unexpected<ExtractFailure> failed_with(std::string text, bool damaged_audio = false) {
  return std::unexpected(ExtractFailure{std::move(text), damaged_audio, false});
}

// A folder level the run made itself, and what it was when made.
struct MadeLevel {
  std::filesystem::path path;
  io::FileId id;
};

// What stands at `path` itself, a link not followed.
std::optional<struct stat> entry_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Removes again, innermost first, the levels a run made, each only while it
// is still the very folder that was made (so no link is ever followed to
// another one) and holds nothing; the first that stays ends the walk, as the
// ones around it then hold it.
void remove_made_levels(const std::vector<MadeLevel>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    const auto st = entry_at(it->path);
    if (!st || !S_ISDIR(st->st_mode)) return;
    if (io::FileId{static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino)} != it->id) return;
    if (::rmdir(it->path.c_str()) != 0) return;
  }
}

// The folder the files go into, held open from its making: every file is
// made, renamed and removed through it, so they land in it whatever becomes
// of `path` meanwhile. `path` names the folder to the person; they find the
// files there only while it still leads to the held folder, so it is looked
// at again around every file.
struct OutFolder {
  io::File held;
  std::filesystem::path path;
  std::vector<MadeLevel> made = {};  // the levels this run made, outermost first

  // Nothing while `path` still leads to the held folder; else why the run stops.
  std::optional<ExtractFailure> lost() {
    const auto now = io::file_id(path);
    const auto ours = io::file_id(held);
    if (now && ours && *now == *ours) return std::nullopt;
    return ExtractFailure{t_args("extract.folder_replaced", {{"path", path_text(path)}}), false, true};
  }
};

// The output folder and its missing parents; it stays whatever follows.
// The chosen folder is taken as the person named it; below it only real
// folders are entered, so a link planted under the album's name cannot send
// the files elsewhere.
std::expected<OutFolder, std::string> make_folder(const std::filesystem::path& chosen, const std::filesystem::path& folder) {
  const auto verdict = length_verdict(folder);
  if (!std::holds_alternative<Fine>(verdict)) return Refusal(names::too_long_message(folder, verdict));
  const std::filesystem::path& base = chosen.empty() ? folder : chosen;
  auto could_not = [&](const std::error_code& e) {
    return Refusal(t_args("extract.could_not_create", {{"path", path_text(folder)}, {"err", e.message()}}));
  };
  if (auto made = io::create_folders(base, 0777); !made) return could_not(made.error());
  const std::filesystem::path below = folder.lexically_normal().lexically_relative(base.lexically_normal());
  // The levels missing now are the ones this run makes.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = base;
  for (const auto& part : below) {
    if (part.empty() || part == ".") continue;
    at /= part;
    if (!missing.empty() || !entry_at(at)) missing.push_back(at);
  }
  auto made = io::create_folders_inside(base, below, 0777);
  if (!made) {
    if (made.error().error == std::errc::too_many_symbolic_link_levels) {
      return Refusal(t_args("extract.folder_is_link", {{"path", path_text(made.error().level)}}));
    }
    return could_not(made.error().error);
  }
  std::vector<MadeLevel> levels;
  for (const auto& level : missing) {
    const auto st = entry_at(level);
    if (!st || !S_ISDIR(st->st_mode)) break;
    levels.push_back({level, {static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino)}});
  }
  return OutFolder{std::move(*made), folder, std::move(levels)};
}

// Why the frames of a whole area cannot make one file, if they cannot: a
// frame whose Time_Code is not the one after the previous frame's, or a
// plain frame of another length than 9408 bytes.
std::optional<area::AudioError> broken_run(std::span<const MultiplexedFrame> frames, bool plain) {
  std::optional<std::uint32_t> previous;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto number = frames[i].time_code.frame_number();
    if (!number || (i > 0 && *number != *previous + 1)) return area::AudioError::Unmappable{kBrokenRun};
    if (plain && frames[i].byte_len() != kPlainFrameBytes) return area::AudioError::Unmappable{kWrongLength};
    previous = number;
  }
  return std::nullopt;
}

// The cancel-aware end of one file: the sentence of a failed finalize, or
// "extraction cancelled" when the user asked to stop; a file finished into
// a folder its path no longer leads to stops the run too.
std::expected<void, ExtractFailure> finish(WriteResult written, std::unique_ptr<OutputFile> out, OutFolder& folder,
                                           const std::filesystem::path& temp, const std::filesystem::path& final_path,
                                           bool overwrite, const CancelFn& cancel, std::optional<std::uint32_t> track) {
  auto done = finalize(std::move(written), std::move(out), folder.held, temp, final_path, overwrite);
  if (done) {
    if (auto lost = folder.lost()) return std::unexpected(std::move(*lost));
    return {};
  }
  if (cancel()) return failed_with(t("extract.extraction_cancelled"));
  if (track) return failed_with(t_args("extract.track_error", {{"n", num(*track)}, {"err", done.error()}}));
  return failed_with(done.error());
}

// A new file in the folder, made only while its path still leads there.
std::expected<std::unique_ptr<OutputFile>, ExtractFailure> open_temp(OutFolder& folder,
                                                                     const std::filesystem::path& temp) {
  if (auto lost = folder.lost()) return std::unexpected(std::move(*lost));
  auto out = OutputFile::create(folder.held, temp);
  if (!out) return failed_with(t_args("extract.could_not_create", {{"path", path_text(temp)}, {"err", out.error().message()}}));
  return std::move(*out);
}

struct Job {
  const ::sacd_core::read::Disc& disc;
  const ::sacd_core::fs::source::ByteSource& source;
  const AreaExtractRequest& r;
  const CancelFn& cancel;
  const ProgressFn& progress;
  const Area& a;
  SourceFrameReader reader;  // the DST decoder's chunk reads and the pause checks
  OutFolder folder;          // once made
};

// The per-track file of a track whose frames were collected; `ahead` reads
// plain frames and DST frames copied as they are, in disc order.
WriteResult write_track(Job& job, std::span<const MultiplexedFrame> frames, FrameByteReader& ahead, OutputFile& out,
                        const c::TrackMeta& meta, const std::optional<c::markers::MarkerSet>& markers) {
  const Area& a = job.a;
  const auto count = static_cast<std::uint32_t>(frames.size());
  SourceState s{Reporter{job.progress}, job.cancel, frames, ahead, count, 0, {}};
  c::Sink& sink = out.sink();
  const std::uint32_t frame_size = std::uint32_t{a.channels} * kChannelFrameBytes;
  switch (job.r.format) {
    case ExtractFormat::Dsf: {
      // Decoded on the workers while a writer thread writes. (Plain DSD
      // never gets here: its DSF and DSDIFF files are written as the area
      // is read.)
      ParallelDecoder<Planes> decoder(frames, job.reader, a.channels, count, decode_settings(job.r, a.channels),
                                      map_channels);
      return run_track_writer(decoder, count, job.progress, job.cancel, sink, meta);
    }
    case ExtractFormat::DffDsd: {
      ParallelDecoder<std::vector<std::uint8_t>> decoder(frames, job.reader, a.channels, count,
                                                         decode_settings(job.r, a.channels),
                                                         [](DsdFrame&& f) { return map_interleave(std::move(f)); });
      return run_track_writer(decoder, count, job.progress, job.cancel, sink, meta, markers, frame_size);
    }
    case ExtractFormat::DffDst: {
      if (!a.plain) return c::dff::write_dff_dst_marked(sink, meta, markers, dst_lengths(frames), dst_source(s));
      if (frames.empty()) return std::unexpected(ContainerError::SourceEnded{1, 0});
      auto coded = encode_plain_dsd_track_chunked(
          frames, ahead, EncodeSettings{decode_threads(), job.r.level, std::max<std::size_t>(decode_threads(), 7133)},
          job.folder.held, [&](std::uint64_t d, std::uint64_t t) { s.report.frames(d, t); }, job.cancel);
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

// The track files of one call, written while the area streams past: the
// reassembly hands every frame here, the cutter places it, and the frame
// goes into its track's file at once (plain DSD into DSF, or into DSDIFF
// for a track whose length the table of contents fixes) or into the
// track's list, written when the track is over.
class TrackFiles final : public TrackCuts, public area::FrameStream {
 public:
  struct Planned {
    std::uint32_t number = 0;  // within the area
    std::filesystem::path path;
    TrackWindow window;
    bool wanted = false;
    std::uint64_t position = 0;  // among the wanted tracks, from 1
  };

  TrackFiles(Job& job, AreaWindow& window, std::vector<Planned> tracks, std::uint64_t wanted)
      : job_(job), window_(window), tracks_(std::move(tracks)), wanted_(wanted), cutter_(windows(tracks_), *this) {}

  // Reads the area; the files written, or the first refusal.
  std::expected<std::uint64_t, ExtractFailure> run() {
    const Area& a = job_.a;
    const area::AreaSpan span{a.source->audio.offset, a.source->audio.len, a.frame_format, a.channels};
    const area::ChunkFn chunks = [this](std::uint64_t offset, std::size_t len) { return window_.chunk(offset, len); };
    area::stream_frames_tolerant(span, chunks, *this);
    if (!failure_) cutter_.end();
    if (failure_) {
      drop_open();
      return std::unexpected(*failure_);
    }
    if (written_ == 0) {
      const area::AudioError why =
          first_loss_ ? *first_loss_ : area::AudioError::Unmappable{wrong_length_ ? kWrongLength : kBrokenRun};
      const std::string err = why.display();
      // Every track asked for was damaged: there is no intact one left to
      // extract on its own.
      return std::unexpected(ExtractFailure{t_args("extract.no_intact_track", {{"err", err}}), true, false});
    }
    if (!job_.r.keep_pause) check_pauses();
    return written_;
  }

  // --- what the reassembly hands over --------------------------------------
  bool frame(const MultiplexedFrame& f) override {
    if (job_.cancel()) return stop(t("extract.extraction_cancelled"));
    frame_ = &f;
    cutter_.frame(f.time_code.frame_number());
    frame_ = nullptr;
    return !failure_ && closed_ < wanted_;
  }
  void lost(const area::LostSpan& span) override {
    if (!first_loss_) first_loss_ = span.error;
    cutter_.loss();
  }

  // --- what the cutter decides ----------------------------------------------
  void open(std::size_t index) override {
    const Planned& p = tracks_[index];
    if (!p.wanted || failure_) return;
    const Area& a = job_.a;
    const AreaExtractRequest& r = job_.r;
    const std::uint32_t n = p.number;
    job_.progress(event::TrackStarted{p.position, a.track_offset + std::uint64_t{n}, wanted_});
    Open& o = open_.emplace(Open{});
    o.index = index;
    o.count = p.window.end - p.window.first;
    o.meta = track_meta(r, a, n);
    const TrackExtra* x = extra_of(r.tags, n);
    const std::span<const std::uint32_t> index_marks =
        x != nullptr ? std::span<const std::uint32_t>(x->index_marks) : std::span<const std::uint32_t>{};
    const std::uint32_t music = music_frames(a, n);
    if (r.keep_pause) {
      const std::uint32_t pause = pause_before_track(static_cast<std::uint8_t>(n), a.starts, a.durations);
      const std::uint64_t need = std::uint64_t{pause} + music;
      if (music == 0 || o.count < need) {
        stop(t_args("extract.pause_marks_do_not_fit", {{"track", num(n)}, {"need", num(need)}, {"got", num(o.count)}}));
        return;
      }
      auto m = c::markers::track_file_markers_with_indexes(pause, music, index_marks);
      if (!m) {
        stop(t_args("extract.segmentation_failed", {{"err", m.error().display()}}));
        return;
      }
      o.markers = std::move(*m);
    } else if (music > 0 && o.count >= music) {
      if (auto m = c::markers::track_file_markers_with_indexes(0, music, index_marks)) o.markers = std::move(*m);
    }
    if (o.markers && x != nullptr) {
      std::uint8_t flags = 0;
      for (std::size_t b = 0; b < 4; ++b) flags |= static_cast<std::uint8_t>((x->mute_flags[b] & 1) << b);
      if (auto set = o.markers->set_track_mute_flags(std::span(&flags, 1)); !set) {
        stop(t_args("extract.segmentation_failed", {{"err", set.error().display()}}));
        return;
      }
    }
    // Plain DSD goes straight from the area into the file unless it must be
    // coded first.
    o.streamed = a.plain && (r.format == ExtractFormat::Dsf || r.format == ExtractFormat::DffDsd);
    if (o.streamed) begin_file(o, p);
  }

  bool take(std::size_t index) override {
    if (!tracks_[index].wanted || failure_ || !open_ || open_->index != index) return true;
    const MultiplexedFrame& f = *frame_;
    // A plain frame of another length lost or gained bytes: the track is damaged.
    if (job_.a.plain && f.byte_len() != kPlainFrameBytes) {
      wrong_length_ = true;
      return false;
    }
    Open& o = *open_;
    if (!o.streamed) {
      o.frames.push_back(f);
      return true;
    }
    // The last track taken with its pause runs to the area's end.
    job_.progress(event::FramesDone{o.done, std::max<std::uint64_t>(o.count, o.done + 1)});
    if (job_.cancel()) {
      stop(t("extract.extraction_cancelled"));
      return true;
    }
    if (auto r = add_frame(o, f); !r) {
      write_failed(tracks_[index].number, r.error());
      return true;
    }
    ++o.done;
    return true;
  }

  void close(std::size_t index, bool whole) override {
    const Planned& p = tracks_[index];
    if (!p.wanted || failure_) return;
    ++closed_;
    if (!whole) {
      if (open_ && open_->index == index) drop_open();
      job_.progress(event::TrackSkipped{job_.a.track_offset + std::uint64_t{p.number}});
      return;
    }
    if (!open_ || open_->index != index) return;  // opening it was refused
    Open& o = *open_;
    // The bar of a finished track stands at its end.
    const std::uint64_t frames_written = o.streamed ? o.done : o.frames.size();
    WriteResult written;
    if (o.streamed) {
      auto* dff = std::get_if<c::dff::DsdWriter>(&*o.writer);
      if (dff != nullptr && o.done != o.count) written = rewrite_head(o, *dff);
      if (written) written = std::visit([](auto& w) { return w.finish(); }, *o.writer);
    } else {
      if (!begin_file(o, p)) return;
      ReadAheadFrameReader ahead(job_.source, frames_end(o.frames));
      written = write_track(job_, o.frames, ahead, *o.out, o.meta, o.markers);
    }
    o.writer.reset();
    auto done = finish(std::move(written), std::move(o.out), job_.folder, o.temp, p.path, job_.r.overwrite, job_.cancel,
                       p.number);
    open_.reset();
    if (!done) {
      stop(done.error());
      return;
    }
    ++written_;
    finished_.insert(p.number);
    job_.progress(event::FramesDone{frames_written, frames_written});
    job_.progress(event::FileFinished{p.number});
  }

  void pause_frame() override {
    if (!job_.r.keep_pause) pauses_.push_back(*frame_);
  }

 private:
  using Writer = std::variant<c::dsf::DsfWriter, c::dff::DsdWriter>;
  // The wanted track being filled.
  struct Open {
    std::size_t index = 0;
    std::uint32_t count = 0;  // frames its window holds
    c::TrackMeta meta;
    std::optional<c::markers::MarkerSet> markers;
    bool streamed = false;
    std::filesystem::path temp;
    std::unique_ptr<OutputFile> out;
    std::optional<Writer> writer;
    std::uint64_t done = 0;
    std::vector<MultiplexedFrame> frames;  // when not streamed
  };

  static std::vector<TrackWindow> windows(const std::vector<Planned>& tracks) {
    std::vector<TrackWindow> out;
    for (const Planned& p : tracks) out.push_back(p.window);
    return out;
  }

  // Ends the call with `sentence` (the scan stops at the next frame).
  bool stop(std::string sentence) { return stop(ExtractFailure{std::move(sentence), false, false}); }
  bool stop(ExtractFailure why) {
    if (!failure_) failure_ = std::move(why);
    drop_open();
    return false;
  }

  // Ends the call as finalize words a failed write of track n.
  bool write_failed(std::uint32_t n, const ContainerError& e) {
    const std::string err = t_args("extract.write_failed", {{"err", e.display()}});
    return stop(t_args("extract.track_error", {{"n", num(n)}, {"err", err}}));
  }

  void drop_open() {
    if (!open_) return;
    open_->writer.reset();
    if (open_->out) {
      open_->out.reset();
      io::remove_quietly_at(job_.folder.held, open_->temp.filename());
    }
    open_.reset();
  }

  // Creates the temporary file and, for a streamed track, its writer.
  bool begin_file(Open& o, const Planned& p) {
    o.temp = partial_path(p.path);
    auto out = open_temp(job_.folder, o.temp);
    if (!out) return stop(out.error());
    o.out = std::move(*out);
    if (!o.streamed) return true;
    c::Sink& sink = o.out->sink();
    if (job_.r.format == ExtractFormat::Dsf) {
      auto writer = c::dsf::DsfWriter::begin(sink, o.meta, o.count);
      if (!writer) return write_failed(p.number, writer.error());
      o.writer.emplace(std::move(*writer));
    } else {
      auto writer = c::dff::DsdWriter::begin(sink, o.meta, o.markers, o.count, kPlainFrameBytes);
      if (!writer) return write_failed(p.number, writer.error());
      o.writer.emplace(std::move(*writer));
    }
    return true;
  }

  // A file whose frames outnumber its window (the last track with its
  // pause, and what follows it) gets the head that counts them all.
  WriteResult rewrite_head(Open& o, c::dff::DsdWriter& dff) {
    c::MemorySink head;
    if (auto r = dff.recount(head); !r) return r;
    if (auto r = o.out->sink().flush(); !r) return std::unexpected(ContainerError::io(r.error()));
    if (auto r = io::pwrite_all(o.out->file(), 0, head.bytes()); !r) {
      return std::unexpected(ContainerError::io(r.error()));
    }
    return {};
  }

  // One plain frame from the window into the open file.
  WriteResult add_frame(Open& o, const MultiplexedFrame& f) {
    if (auto* dsf = std::get_if<c::dsf::DsfWriter>(&*o.writer)) {
      if (auto r = read_plain_dsd_bytes(f.slices, window_, plain_); !r) return r;
      return dsf->add_interleaved(plain_.joined);
    }
    auto& dff = std::get<c::dff::DsdWriter>(*o.writer);
    pieces_.clear();
    for (const PacketSlice& s : f.slices) {
      const auto held = window_.view(s.offset, s.len);
      if (!held) {
        // A frame the window no longer holds whole: read it as any other.
        if (auto r = read_plain_dsd_bytes(f.slices, window_, plain_); !r) return r;
        const std::span<const std::uint8_t> whole(plain_.joined);
        return dff.add(std::span(&whole, 1));
      }
      pieces_.push_back(*held);
    }
    return dff.add(pieces_);
  }

  // Tells which written tracks' pauses, left out of their files, hold sound.
  void check_pauses() {
    const Area& a = job_.a;
    const FrameLookup lookup = frame_lookup(pauses_);
    for (const Planned& p : tracks_) {
      if (!p.wanted || !finished_.contains(p.number)) continue;
      if (job_.cancel()) break;
      const std::uint32_t n = p.number;
      const std::uint32_t pause = pause_before_track(static_cast<std::uint8_t>(n), a.starts, a.durations);
      if (pause == 0 || n > a.starts.size()) continue;
      const auto start = a.starts[n - 1].frame_number();
      if (!start) continue;
      const std::uint32_t first = *start > pause ? *start - pause : 0;
      if (pause_has_sound(pauses_, lookup, first, pause, job_.reader, a.channels, a.plain)) {
        job_.progress(event::PauseHasSound{a.track_offset + std::uint64_t{n}});
      }
    }
  }

  Job& job_;
  AreaWindow& window_;
  std::vector<Planned> tracks_;
  std::uint64_t wanted_;
  TrackCutter cutter_;
  const MultiplexedFrame* frame_ = nullptr;  // the frame being cut
  std::optional<Open> open_;
  std::optional<ExtractFailure> failure_;
  std::optional<area::AudioError> first_loss_;
  bool wrong_length_ = false;
  std::uint64_t closed_ = 0;  // wanted tracks over
  std::uint64_t written_ = 0;
  std::set<std::uint32_t> finished_;
  std::vector<MultiplexedFrame> pauses_;
  PlainFrame plain_;
  std::vector<std::span<const std::uint8_t>> pieces_;
};

std::expected<std::uint64_t, ExtractFailure> extract_tracks(Job& job, AreaWindow& window, const AreaNaming& naming) {
  const Area& a = job.a;
  const AreaExtractRequest& r = job.r;
  // The table of contents is checked before anything is read.
  auto tracks = seg::segment({}, r.keep_pause, a.start_lsns, a.first_lsn, a.starts, a.durations);
  if (!tracks) return failed_with(t_args("extract.segmentation_failed", {{"err", tracks.error().display()}}));
  if (r.selection) {
    for (std::uint32_t n : *r.selection) {
      if (n == 0 || n > tracks->tracks.size()) {
        return failed_with(t_args("extract.track_not_in_area",
                             {{"n", num(a.track_offset + std::uint64_t{n})}, {"count", num(tracks->tracks.size())}}));
      }
    }
  }
  std::vector<TrackFiles::Planned> planned;
  std::vector<std::pair<std::uint64_t, std::filesystem::path>> paths;
  for (const auto& tr : tracks->tracks) {
    TrackFiles::Planned p;
    p.number = tr.number;
    p.window = window_of_track(a, tr.number, r.keep_pause);
    p.wanted = !r.selection || std::ranges::find(*r.selection, tr.number) != r.selection->end();
    if (p.wanted) {
      p.path = naming.track_path(tr.number);
      p.position = paths.size() + 1;
      paths.emplace_back(a.track_offset + std::uint64_t{tr.number}, p.path);
    }
    planned.push_back(std::move(p));
  }
  if (paths.empty()) return failed_with(t("extract.no_track_selected"));
  if (auto dup = refuse_duplicate_paths(paths); !dup) return failed_with(dup.error());
  if (!r.overwrite) {
    for (const auto& [n, p] : paths) {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) {
        return failed_with(t_args("extract.file_already_exists", {{"path", path_text(p)}}));
      }
    }
  }
  for (const auto& [n, p] : paths) {
    const auto verdict = length_verdict(p);
    if (!std::holds_alternative<Fine>(verdict)) return failed_with(names::too_long_message(p, verdict));
  }
  auto made = make_folder(r.chosen_folder, r.folder);
  if (!made) return failed_with(made.error());
  job.folder = std::move(*made);

  TrackFiles files(job, window, std::move(planned), paths.size());
  return files.run();
}

std::expected<std::uint64_t, ExtractFailure> extract_edit_master(Job& job, const AreaNaming& naming,
                                                                 std::span<const MultiplexedFrame> frames) {
  ReadAheadFrameReader ahead(job.source, frames_end(frames));
  const Area& a = job.a;
  const AreaExtractRequest& r = job.r;
  const std::filesystem::path final_path = naming.edit_master_path();
  const auto verdict = length_verdict(final_path);
  if (!std::holds_alternative<Fine>(verdict)) return failed_with(names::too_long_message(final_path, verdict));
  std::error_code ec;
  if (!r.overwrite && std::filesystem::exists(std::filesystem::symlink_status(final_path, ec))) {
    return failed_with(t_args("extract.file_already_exists", {{"path", path_text(final_path)}}));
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
  if (!markers) return failed_with(t_args("extract.building_markers_failed", {{"err", markers.error().display()}}));
  if (auto set = markers->set_track_mute_flags(mute_flags); !set) {
    return failed_with(t_args("extract.building_markers_failed", {{"err", set.error().display()}}));
  }

  std::string stem = "disc";
  const std::string image_stem = job.disc.source_iso.stem().string();
  if (!image_stem.empty() && ::sacd_desktop::unicode::is_valid_utf8(image_stem)) stem = image_stem;
  const std::string emid = fmt::format("SACD-EM {}-{}ch", stem, a.channels);
  const c::edit_master::EmTags em = build_em_tags(job.disc, r.area_index, a.track_count, job.source);

  const std::filesystem::path temp = partial_path(final_path);
  auto out = open_temp(job.folder, temp);
  if (!out) return std::unexpected(std::move(out.error()));
  const auto count = static_cast<std::uint32_t>(frames.size());
  SourceState s{Reporter{job.progress}, job.cancel, frames, ahead, count, 0, {}};
  c::Sink& sink = (*out)->sink();
  WriteResult written;
  if (a.plain && r.format == ExtractFormat::EditMaster) {
    written = c::edit_master::write_edit_master_dsd(sink, a.channels, markers->markers, em, count,
                                                    std::uint32_t{a.channels} * kChannelFrameBytes, emid,
                                                    interleaved_plain_source(s));
  } else if (a.plain) {
    auto coded = encode_plain_dsd_track_chunked(
        frames, ahead, EncodeSettings{decode_threads(), r.level, std::max<std::size_t>(decode_threads(), 7133)},
        job.folder.held, [&](std::uint64_t d, std::uint64_t t) { s.report.frames(d, t); }, job.cancel);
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
  if (auto done = finish(std::move(written), std::move(*out), job.folder, temp, final_path, r.overwrite, job.cancel,
                         std::nullopt);
      !done) {
    return std::unexpected(std::move(done.error()));
  }
  job.progress(event::FramesDone{count, count});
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
                            {{"first", num(it->second)}, {"second", num(n)}, {"name", path_text(p.filename())}}));
    }
  }
  return {};
}

namespace {

std::expected<std::uint64_t, ExtractFailure> extract_area_into(Job& job, const AreaNaming& naming) {
  const auto& source = job.source;
  const auto& r = job.r;
  const auto& cancel = job.cancel;
  const auto& progress = job.progress;
  const Area& a = job.a;
  if (is_per_track(r.format)) {
    AreaWindow window(source);
    return extract_tracks(job, window, naming);
  }

  // An Edited Master holds the whole area: it is rebuilt strictly first. A
  // failed read reaches the reassembly as a header that ran short; a cancel
  // ends it at the next chunk.
  // The read takes as long as the area is large, so it reports how far it
  // has come (the area's frames spread over its bytes) and stops on a cancel.
  progress(event::TrackStarted{1, 1, 1});
  std::uint64_t area_frames = 0;
  for (std::size_t i = 0; i < a.starts.size() && i < a.durations.size(); ++i) {
    area_frames = std::max<std::uint64_t>(
        area_frames, std::uint64_t{a.starts[i].frame_number().value_or(0)} + a.durations[i].frame_number().value_or(0));
  }
  const std::uint64_t area_start = a.source->audio.offset;
  const std::uint64_t area_len = std::max<std::uint64_t>(a.source->audio.len, 1);
  const area::ReadFn read = [&source, &cancel, &progress, area_frames, area_start, area_len](
                                std::uint64_t offset, std::size_t len)
      -> std::expected<std::vector<std::uint8_t>, area::AudioError> {
    const std::uint64_t into = offset > area_start ? std::min(offset - area_start, area_len) : 0;
    progress(event::FramesDone{area_frames * into / area_len, area_frames});
    if (cancel()) return std::unexpected(area::AudioError::Truncated{0, 0});
    auto bytes = source.read_at(offset, len);
    if (!bytes) return std::unexpected(area::AudioError::Truncated{8 * len, 0});
    return std::move(*bytes);
  };
  const area::AreaSpan span{a.source->audio.offset, a.source->audio.len, a.frame_format, a.channels};
  auto frames = area::extract_frames_until(span, std::nullopt, read);
  if (cancel()) return failed_with(t("extract.extraction_cancelled"));
  if (!frames) return failed_with(t_args("extract.corrupt_audio", {{"err", frames.error().display()}}), true);
  if (auto broken = broken_run(*frames, a.plain)) {
    return failed_with(t_args("extract.corrupt_audio", {{"err", broken->display()}}), true);
  }
  auto made = make_folder(r.chosen_folder, r.folder);
  if (!made) return failed_with(made.error());
  job.folder = std::move(*made);
  return extract_edit_master(job, naming, *frames);
}

}  // namespace

std::expected<std::uint64_t, ExtractFailure> extract_area(const ::sacd_core::read::Disc& disc,
                                                          const ::sacd_core::fs::source::ByteSource& source,
                                                          const AreaExtractRequest& r, const CancelFn& cancel,
                                                          const ProgressFn& progress) {
  auto checked = check_area(disc, r);
  if (!checked) return std::unexpected(ExtractFailure{checked.error(), false, false, true});
  const Area& a = *checked;
  const AreaNaming naming = naming_of(r, *area_toc_of(*a.source));
  Job job{disc, source, r, cancel, progress, a, SourceFrameReader(source), OutFolder{}};
  auto done = extract_area_into(job, naming);
  if (!done && !job.folder.held.is_open()) done.error().before_writing = true;
  // An area that wrote no file leaves no folder of its own behind: the ones
  // this run made go again while they are still empty.
  if (job.folder.held.is_open() && (!done || *done == 0)) {
    job.folder.held = io::File();
    remove_made_levels(job.folder.made);
  }
  return done;
}

}  // namespace orvisk::sacd::trevane::extract
