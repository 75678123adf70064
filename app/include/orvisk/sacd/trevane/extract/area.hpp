#pragma once
// Extraction of one audio area into files: one file per track (DSF, or
// DSDIFF with plain DSD or DST sound data) or one Edited Master for the whole
// area. Track files are named and checked against what is already on disk
// and against each other first; then the area is read once, its frames
// rebuilt and cut into tracks as they come, and plain DSD written from the
// very bytes the reassembly read (other codings collect a track's frames
// and write it when the track is over). A track whose frames are not
// exactly the run its table of contents names is damaged: it is skipped and
// named, and no file of it is finished. Each file is written under a
// temporary name and takes its final name only when complete (and, without
// `overwrite`, only while that name is still free); progress goes to the
// caller's callback and the caller's cancel test is polled between frames.
// Every refusal is one sentence in the active language.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvisk/sacd/trevane/extract/naming.hpp"
#include "orvisk/sacd/trevane/extract/parallel_decode.hpp"
#include "orvisk/sacd/trevane/extract/tag_data.hpp"

namespace sacd_core::read {
struct Disc;
struct DiscArea;
}  // namespace sacd_core::read
namespace sacd_core::area_toc {
struct AreaToc;
}
namespace sacd_core::fs::source {
class ByteSource;
}

namespace orvisk::sacd::trevane::extract {

enum class ExtractFormat : std::uint8_t { Dsf = 0, DffDsd = 1, DffDst = 2, EditMaster = 3, EditMasterDst = 4 };

inline bool is_per_track(ExtractFormat f) { return f == ExtractFormat::Dsf || f == ExtractFormat::DffDsd || f == ExtractFormat::DffDst; }

// The `%format%` name of a format; an Edited Master in the area's own coding
// names that coding.
std::string_view format_label(ExtractFormat format, bool plain_area);

// The parsed Area TOC of an area; nothing when its table was not parsed.
const ::sacd_core::area_toc::AreaToc* area_toc_of(const ::sacd_core::read::DiscArea& area);

// Whether the area's sound is stored as plain DSD (frame formats 2 and 3)
// rather than DST.
bool plain_dsd_area(const ::sacd_core::area_toc::AreaToc& toc);

// "Stereo" for a two-channel loudspeaker setup, else "Multichannel".
std::string_view area_variant(const ::sacd_core::area_toc::AreaToc& toc);

namespace event {
struct TrackStarted {
  std::uint64_t position{};  // from 1 over the files of one call
  std::uint64_t track{};     // disc-wide track number
  std::uint64_t total{};     // files this call writes
  bool operator==(const TrackStarted&) const = default;
};
struct FramesDone {
  std::uint64_t done{};
  std::uint64_t total{};
  bool operator==(const FramesDone&) const = default;
};
struct TrackSkipped {
  std::uint64_t track{};  // disc-wide
  bool operator==(const TrackSkipped&) const = default;
};
struct PauseHasSound {
  std::uint64_t track{};  // disc-wide
  bool operator==(const PauseHasSound&) const = default;
};
struct FileFinished {
  std::uint64_t track{};  // within the area; 1 for an Edited Master
  bool operator==(const FileFinished&) const = default;
};
}  // namespace event

using ExtractEvent =
    std::variant<event::TrackStarted, event::FramesDone, event::TrackSkipped, event::PauseHasSound, event::FileFinished>;
using ProgressFn = std::function<void(const ExtractEvent&)>;
using CancelFn = std::function<bool()>;

// What to extract from one area and how.
struct AreaExtractRequest {
  std::size_t area_index = 0;
  ExtractFormat format = ExtractFormat::Dsf;
  std::optional<std::vector<std::uint32_t>> selection;  // track numbers within the area; none: all
  std::filesystem::path folder;                         // the area's output folder
  // The folder the person chose, which `folder` lies in: it is followed
  // through links like any path a person names, and created when missing;
  // the levels below it are the run's own and are never followed through a
  // link in the way. Empty: `folder` itself is the chosen one.
  std::filesystem::path chosen_folder;
  std::vector<OptText> titles;                          // entry n - 1 for track n
  AlbumExtractInfo album;
  ExtractTags tags;
  NameMasks masks;
  bool overwrite = false;
  std::uint8_t level = 0;  // DST compression when plain DSD is encoded: 0 max .. 3 turbo
  bool keep_pause = false;
  // How DST frames are decoded for plain-DSD outputs; none: this machine's
  // processors and chunk size.
  std::optional<DecodeSettings> decode;
};

// The files one run will write, in order, each with its disc-wide track
// number: refuses the first two whose paths are equal after simple case
// folding, so that neither a repeated title nor a case-blind file system
// makes one file replace another.
std::expected<void, std::string> refuse_duplicate_paths(
    const std::vector<std::pair<std::uint64_t, std::filesystem::path>>& files);

// How the request's files are named on an area with this table.
AreaNaming naming_of(const AreaExtractRequest& request, const ::sacd_core::area_toc::AreaToc& toc);

// Why a call did not write what it was asked: the sentence, whether damaged
// audio was the reason (every selected track damaged, or an area refused as
// an Edited Master for it), and whether the output folder's path stopped
// leading to the folder the files went into (it, or a folder above it, was
// moved or replaced meanwhile), so that path no longer names where the
// files finished before are.
struct ExtractFailure {
  std::string text;
  bool damaged_audio = false;
  bool folder_lost = false;
  // Refused before the area's folder was made: nothing of it was written.
  bool before_writing = false;
  bool operator==(const ExtractFailure&) const = default;
};

// Extracts the area; the number of files written, or why not. A damaged
// track is told by a TrackSkipped event and the others are still written.
// Files finished before a refusal stay; the file in progress leaves nothing.
// Every file goes into the output folder as it was made, held open: when its
// path stops leading there, the run stops rather than name a folder the
// files are not in.
std::expected<std::uint64_t, ExtractFailure> extract_area(const ::sacd_core::read::Disc& disc,
                                                       const ::sacd_core::fs::source::ByteSource& source,
                                                       const AreaExtractRequest& request, const CancelFn& cancel,
                                                       const ProgressFn& progress);

}  // namespace orvisk::sacd::trevane::extract
